// tarnadm import, list and show: filing incoming buffers into the box's
// folders and reading folders back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "commands.h"
#include "config.h"
#include "folderindex.h"
#include "mailimport.h"
#include "spool.h"
#include "util.h"

namespace {

// Opens the file name in the folder directory dir for reading: a regular
// file, links not followed. Returns the descriptor or -1.
int openinfolder(const char *dir, const char *name) {
  char path[pathmax + 1];
  if (snprintf(path, sizeof path, "%s%s", dir, name) >= static_cast<int>(sizeof path)) return -1;
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// The folder directory of the folder argument into dir; 1 (with a message)
// when the name is not a folder name or the folder does not exist.
int folderdirof(const char *folder, char *dir) {
  if (makefolderdir(dir, folder, config.boxdir) != 0) {
    fprintf(stderr, "tarnadm: \"%s\" is not a folder name\n", folder);
    return 1;
  }
  if (checkfolderdir(dir)) {
    fprintf(stderr, "tarnadm: folder %s does not exist\n", folder);
    return 1;
  }
  return 0;
}

// Reads the next whole index record; 0, or 1 at the end (a partial record
// at the end is not a record).
int nextrecord(FILE *f, folderindext &r) { return fread(&r, sizeof r, 1, f) == 1 ? 0 : 1; }

// Copies len bytes at offset of fd to standard output. Returns 0, or 1.
int copyout(int fd, off_t offset, size_t len) {
  char buf[65536];
  while (len > 0) {
    ssize_t n = pread(fd, buf, len < sizeof buf ? len : sizeof buf, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    if (fwrite(buf, 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) return 1;
    offset += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

// Copy of an index text field for a tab-separated line: tabs, line ends and
// other control bytes become blanks.
void fieldtext(char *dst, const char *field) {
  size_t i = 0;
  for (; i < textmax && field[i]; i++) {
    unsigned char c = static_cast<unsigned char>(field[i]);
    dst[i] = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
  }
  dst[i] = 0;
}

}  // namespace

int cmd_import(cmdlinet &, int argc, char **argv) {
  importt imp;
  if (imp.preparebox() != 0) {
    fprintf(stderr, "tarnadm: the spool directories of %s cannot be made (see the log)\n", config.boxdir);
    return 1;
  }
  int rc = 0;
  for (int i = 0; i < argc; i++) {
    char path[pathmax + 1];
    if (tarnadm_userpath(argv[i], path, sizeof path) != 0) {
      fprintf(stderr, "tarnadm: %s: path too long\n", argv[i]);
      rc = 1;
      continue;
    }
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
      fprintf(stderr, "tarnadm: %s: not a regular file\n", argv[i]);
      rc = 1;
      continue;
    }
    if (imp.importbuffer(path) != 0) {
      fprintf(stderr, "tarnadm: %s was not split whole (see the log; a damaged buffer is in %sbad/)\n", argv[i],
              config.boxdir);
      rc = 1;
    }
  }
  if (imp.importspool(stdout) != 0) {
    fprintf(stderr, "tarnadm: not every message could be filed; the rest waits in the spool for the next run\n");
    rc = 1;
  }
  return rc;
}

int cmd_list(cmdlinet &, int, char **argv) {
  char dir[pathmax + 1];
  if (folderdirof(argv[0], dir) != 0) return 1;
  int fd = openinfolder(dir, "index");
  if (fd < 0) {
    if (errno == ENOENT) return 0;  // no message filed yet
    fprintf(stderr, "tarnadm: %sindex cannot be read\n", dir);
    return 1;
  }
  FILE *f = fdopen(fd, "rb");
  folderindext r;
  while (nextrecord(f, r) == 0) {
    if (r.check_version()) continue;  // another layout: not ours to show
    char created[32] = "";
    time_t t = r.created;
    struct tm tmv;
    if (gmtime_r(&t, &tmv)) strftime(created, sizeof created, "%Y-%m-%d %H:%M:%S", &tmv);
    char sender[textmax + 1], subject[textmax + 1];
    fieldtext(sender, r.sender);
    fieldtext(subject, r.subject);
    printf("%u\t%s\t%s\t%s\t%u\n", r.id, created, sender, subject, r.bodylen);
  }
  fclose(f);
  return 0;
}

int cmd_show(cmdlinet &, int, char **argv) {
  char dir[pathmax + 1];
  if (folderdirof(argv[0], dir) != 0) return 1;
  char *end;
  errno = 0;
  unsigned long id = strtoul(argv[1], &end, 10);
  if (!argv[1][0] || *end || errno || id == 0 || id > 0xFFFFFFFFul) {
    fprintf(stderr, "tarnadm: \"%s\" is not a message number\n", argv[1]);
    return 2;
  }
  int fd = openinfolder(dir, "index");
  FILE *f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  folderindext r;
  bool found = false;
  while (f && !found && nextrecord(f, r) == 0) found = !r.check_version() && r.id == id;
  if (f) fclose(f);
  if (!found) {
    fprintf(stderr, "tarnadm: folder %s has no message %lu\n", argv[0], id);
    return 1;
  }
  int hfd = openinfolder(dir, "header");
  int rc = 0;
  if (hfd < 0 || copyout(hfd, r.offset, r.headerlen) != 0) rc = 1;
  if (rc == 0) {
    if (r.externbody) {
      char name[textmax + 1];
      textcopy(name, r.externname);
      // A body file is a plain name in the folder, never a path.
      int bfd = strchr(name, '/') || !name[0] || !strcmp(name, ".") || !strcmp(name, "..") ? -1
                                                                                            : openinfolder(dir, name);
      if (bfd < 0 || copyout(bfd, 0, r.bodylen) != 0) rc = 1;
      if (bfd >= 0) close(bfd);
    } else if (copyout(hfd, static_cast<off_t>(r.offset) + r.headerlen, r.bodylen) != 0) {
      rc = 1;
    }
  }
  if (hfd >= 0) close(hfd);
  if (rc != 0) fprintf(stderr, "tarnadm: message %lu of %s cannot be read whole\n", id, argv[0]);
  return rc;
}
