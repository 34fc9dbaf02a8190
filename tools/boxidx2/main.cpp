// boxidx2: converts the index of the board folder in the current directory
// from the second record layout (432 bytes, version 0xDD01) to the third
// (652 bytes, version 0xDD02), numbers the messages from 1 in index order and
// records the next free number as "nextid" in the folder's "profile". The
// result is written to "index.tmp" (which exists only when the whole index
// was converted); "index" stays as it is.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "folderindex.h"
#include "pt.h"

namespace {

// The profile store of the folder in the current directory. The tool knows
// neither the box nor the folder's name, so its lock takes no lock file: the
// operator runs it on a folder at rest.
class herefolderpt : public folderpt {
public:
  herefolderpt() : folderpt(".") {}
  // dir = "./", path = "profile".
  void setfilename() override {
    textcopy(dir, "./");
    textcopy(path, "profile");
  }
  // Marks the store locked and reads the profile; returns 0.
  int lock() override {
    locked = 1;
    read();
    return 0;
  }
  // Marks the store unlocked; returns 0.
  int unlock() override {
    locked = 0;
    return 0;
  }
};

// Prints the one message of a failed run and returns the exit status.
int fail(const char* format, unsigned long n = 0, unsigned long m = 0) {
  fputs("boxidx2: ", stderr);
  fprintf(stderr, format, n, m);
  fputc('\n', stderr);
  return 1;
}

// Prints "boxidx2: " what " (" detail ")" as the one message of a failed run
// and returns the exit status.
int failwith(const char* what, const char* detail) {
  fprintf(stderr, "boxidx2: %s (%s)\n", what, detail);
  return 1;
}

// Reads up to size bytes from fd into buf, retrying short reads. Returns the
// byte count (less than size only at end of file) or -1 on a read error.
ssize_t readfull(int fd, char* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buf + got, size - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Writes size bytes of buf to fd. Returns 0, or 1 on a write error.
int writefull(int fd, const char* buf, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, buf, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    buf += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

constexpr size_t batch = 2048;  // records per read and write

// Why an open of an existing file failed, for the message.
const char* openerror(int error) {
  return error == ELOOP || error == EINVAL ? "keine regul\x84re Datei" : strerror(error);
}

}  // namespace

// Text of --help.
const char usagetext[] =
    "usage: boxidx2\n"
    "       boxidx2 --help | --version\n"
    "Converts \"index\" of the board folder in the current directory from the\n"
    "second record layout to the third, numbering the messages, and sets nextid\n"
    "in \"profile\"; the result is \"index.tmp\" (put it in place with:\n"
    "mv index.tmp index).\n";

int main(int argc, char** argv) {
  // The tool takes no arguments: --help and --version answer, anything
  // else is ignored, as it always was.
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("boxidx2 %s\n", TARN_VERSION);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(usagetext, stdout);
    return 0;
  }
  folderindext out;
  out.clear();

  // "index.tmp" exists only as the whole result of a run: one left by an
  // earlier run goes first, so that a failed run never leaves one behind
  // that "boxidx2 && mv index.tmp index" would put in place.
  if (unlink("index.tmp") != 0 && errno != ENOENT)
    return failwith("\"index.tmp\" kann nicht entfernt werden", strerror(errno));
  int in = openregular("index", O_RDONLY);
  if (in < 0) {
    if (errno == ENOENT) return 0;  // no index, nothing to convert
    return failwith("\"index\" kann nicht gelesen werden", openerror(errno));
  }
  // The records go to a file of this run's own, renamed to "index.tmp" once
  // it is complete and on disk.
  char tmpname[32];
  snprintf(tmpname, sizeof tmpname, "index.tmp.%d", static_cast<int>(getpid()));
  int tmp = createexclusive(tmpname, 0600);
  if (tmp < 0) {
    int error = errno;
    close(in);
    return failwith("\"index.tmp\" kann nicht angelegt werden", strerror(error));
  }
  std::unique_ptr<brettindext[]> inrecs(new brettindext[batch]);
  std::unique_ptr<folderindext[]> outrecs(new folderindext[batch]);
  unsigned long n = 1;
  int status = 0;
  for (;;) {
    ssize_t got = readfull(in, reinterpret_cast<char*>(inrecs.get()), batch * sizeof(brettindext));
    if (got < 0) {
      status = fail("Lesefehler in \"index\", Umwandlung abgebrochen; \"profile\" unver\x84ndert.");
      break;
    }
    size_t records = static_cast<size_t>(got) / sizeof(brettindext);  // a partial record is dropped
    size_t done = 0;
    for (; done < records; done++) {
      const brettindext& rec = inrecs[done];
      if (rec.version != brettindexversion) {
        status = fail("Satz %lu in \"index\" hat die Version 0x%lX statt 0xDD01; Umwandlung abgebrochen, "
                      "\"profile\" unver\x84ndert.",
                      n, static_cast<unsigned long>(rec.version));
        break;
      }
      out.fromsecond(rec, static_cast<uint32_t>(n));
      outrecs[done] = out;
      n++;
    }
    if (writefull(tmp, reinterpret_cast<const char*>(outrecs.get()), done * sizeof(folderindext)) != 0) {
      status = fail("Schreibfehler in \"index.tmp\", Umwandlung abgebrochen; \"profile\" unver\x84ndert.");
      break;
    }
    if (status != 0 || static_cast<size_t>(got) < batch * sizeof(brettindext)) break;
  }
  close(in);
  if (status == 0 && fsync(tmp) != 0)
    status = fail("Schreibfehler in \"index.tmp\", Umwandlung abgebrochen; \"profile\" unver\x84ndert.");
  if (close(tmp) != 0 && status == 0)
    status = fail("Schreibfehler in \"index.tmp\", Umwandlung abgebrochen; \"profile\" unver\x84ndert.");
  if (status == 0 && rename(tmpname, "index.tmp") != 0)
    status = fail("\"index.tmp\" kann nicht angelegt werden; \"profile\" unver\x84ndert.");
  if (status != 0) {
    unlink(tmpname);
    return status;
  }

  // nextid goes into the folder profile; every other line of it stays.
  herefolderpt profile;
  profile.lock();
  profile.set("nextid", n);
  int rc = profile.write();
  profile.unlock();
  if (rc != 0) return fail("\"profile\" konnte nicht geschrieben werden; nextid=%lu bitte von Hand eintragen.", n);
  return 0;
}
