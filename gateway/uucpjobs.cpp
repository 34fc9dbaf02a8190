// Site lock, sequence counter and UUCP job files.
#include "uucpjobs.h"

#include "files.h"
#include "settings.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Formats a path into out (zgatetextsize bytes). 0 when it fits; otherwise
// logs with tag that the path is too long, empties out and returns 1, so that
// no file is ever made under a shortened name.
int buildpath(char *out, const char *tag, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int buildpath(char *out, const char *tag, const char *format, ...) {
  char full[1024];
  va_list args;
  va_start(args, format);
  int len = vsnprintf(full, sizeof full, format, args);
  va_end(args);
  if (len < 0 || static_cast<size_t>(len) >= zgatetextsize) {
    writelog(tag, "Fehler: Pfad \"%s\" ist laenger als %zu Zeichen!", full, zgatetextsize - 1);
    out[0] = '\0';
    return 1;
  }
  copytext(out, zgatetextsize, full);
  return 0;
}

// Path of the sequence file into out; 0 when it fits.
int seqfpath(char *out, const char *tag) {
  return buildpath(out, tag, "%ssystem/seqf", settings.homedir);
}

// Path of the execute file of the current job into out; 0 when it fits.
int executepath(char *out, const char *tag, const char *dir, char grade, const char *site) {
  char job[jobnamesize];
  return buildpath(out, tag, "%sD./D.%sX%s", dir, site, jobname(grade, job));
}

// Writes all of text to fd. 0 success, 1 failure.
int writeall(int fd, const char *text, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, text, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    text += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

// Creates path anew (never through a link), gives it owner uucpuid and writes the
// formatted text into it. 0 success; 1 when it could not be created or
// written completely.
int writejobfile(const char *path, const char *format, ...) __attribute__((format(printf, 2, 3)));
int writejobfile(const char *path, const char *format, ...) {
  // A file of that name (a stale job, or a planted link) is replaced.
  FILE *f = fcreateexclusive(path);
  if (f == nullptr) return 1;
  fchownto(fileno(f), settings.uucpuid);
  va_list args;
  va_start(args, format);
  bool ok = vfprintf(f, format, args) >= 0;
  va_end(args);
  ok = fclose(f) == 0 && ok;
  return ok ? 0 : 1;
}

}  // namespace

int locksite(const char *name, bool lock) {
  char path[zgatetextsize];
  if (buildpath(path, "locksite", "%sLCK..%s", settings.uucpspooldir, name) != 0) return 1;
  return lockfile(path, lock);
}

int locklocalspool(bool lock) {
  char path[zgatetextsize];
  if (buildpath(path, "locksite", "%sLCK.zgate.%s", settings.uucpspooldir, settings.shortsite) != 0)
    return 1;
  return lockfile(path, lock);
}

int lockfile(const char *path, bool lock) {
  if (!lock) return unlink(path) == 0 ? 0 : 1;

  // One exclusive creation: of two runs for the same site only one gets it.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno != EEXIST)
      writelog("locksite", "Fehler: Lockdatei \"%s\" konnte nicht erstellt werden (%s)!", path,
               strerror(errno));
    return 1;
  }
  char pid[16];
  int len = snprintf(pid, sizeof pid, "%10u", static_cast<unsigned>(getpid()));
  int failed = writeall(fd, pid, static_cast<size_t>(len));
  if (close(fd) != 0) failed = 1;
  if (failed) {
    writelog("locksite", "Fehler: Lockdatei \"%s\" konnte nicht geschrieben werden!", path);
    unlink(path);
    return 1;
  }
  return 0;
}

void readcount() {
  settings.seqcount = 0;
  char path[zgatetextsize];
  if (seqfpath(path, "readcount") != 0) return;
  FILE *f = fopenforeign(path);
  if (f == nullptr) {
    if (errno == ENOENT)
      writelog("readcount", "Warnung: Noch keine %s vorhanden!", path);
    else
      writelog("readcount", "Fehler: %s konnte nicht gelesen werden (%s)!", path, strerror(errno));
    return;
  }
  char line[100];
  bool haveline = fgets(line, sizeof line, f) != nullptr;
  fclose(f);
  if (!haveline) {
    writelog("readcount", "Warnung: %s ist leer!", path);
    return;
  }
  // strtoll saturates instead of overflowing; a negative number wraps like
  // an unsigned one and so lands above 0xffff as well.
  unsigned long long value = static_cast<unsigned long long>(strtoll(line, nullptr, 10));
  if (value > 0xffff) {
    writelog("readcount", "Warnung: SEQF groesser 0xffff!");
    value &= 0xffff;
  }
  settings.seqcount = static_cast<unsigned long>(value);
}

int writecount() {
  char path[zgatetextsize];
  if (seqfpath(path, "writecount") != 0) return 1;
  // The new counter goes to a temporary file beside the sequence file and
  // replaces it by rename, so a crash leaves the old or the new file whole.
  char temp[zgatetextsize + 32];
  snprintf(temp, sizeof temp, "%s.%u.tmp", path, static_cast<unsigned>(getpid()));
  char text[32];
  int len = snprintf(text, sizeof text, "%lu\n", settings.seqcount & 0xffff);
  int fd = createexclusive(temp, 0644);
  int failed = fd < 0;
  if (!failed) {
    fchownto(fd, settings.tarnuid);
    failed = writeall(fd, text, static_cast<size_t>(len)) != 0 || fsync(fd) != 0;
    if (close(fd) != 0) failed = 1;
  }
  if (!failed) failed = rename(temp, path) != 0;
  if (failed) {
    if (fd >= 0) unlink(temp);
    writelog("writecount", "Fehler: Datei \"%s\" konnte nicht erstellt werden!", path);
    return 1;
  }
  // Make the rename itself durable.
  char dir[zgatetextsize];
  copytext(dir, sizeof dir, path, strlen(path) - strlen("/seqf"));
  int dfd = open(dir, O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return 0;
}

void advancecount() {
  settings.seqcount = (settings.seqcount + 1) & 0xffff;
}

char *jobname(char grade, char *out) {
  unsigned long count = settings.seqcount & 0xffff;
  if (settings.usegrades)
    snprintf(out, jobnamesize, "%c%04lx", grade, count);
  else
    snprintf(out, jobnamesize, "%05lx", count);
  return out;
}

bool checkuucp(const char *dir, char grade, const char *site) {
  char path[zgatetextsize];
  if (executepath(path, "checkuucp", dir, grade, site) != 0) return false;
  if (access(path, F_OK) != 0) return false;
  writelog("checkuucp", "Warnung: Datei beinahe \x81" "berschrieben, SEQF warscheinlich defekt!");
  return true;
}

int findfreejob(const char *dir, char grade, const char *site) {
  // Every counter value is tried once; after 65536 advances the counter is
  // back at its start and the directory holds no free name of this grade.
  for (unsigned long tries = 0; tries <= 0xffff; tries++) {
    if (!checkuucp(dir, grade, site)) return 0;
    advancecount();
  }
  writelog("checkuucp", "Fehler: Alle 65536 Jobnamen in %s sind belegt!", dir);
  return 1;
}

int datafilepath(const char *dir, char grade, const char *site, char *out) {
  char job[jobnamesize];
  return buildpath(out, "createuucp", "%sD./D.%s%s", dir, site, jobname(grade, job));
}

int createuucp(const char *dir, char grade, const char *command, char *datapath, const char *site) {
  if (datapath != nullptr) datapath[0] = '\0';
  char job[jobnamesize];
  jobname(grade, job);
  char xpath[zgatetextsize], cpath[zgatetextsize], dpath[zgatetextsize];
  if (executepath(xpath, "createuucp", dir, grade, site) != 0 ||
      buildpath(cpath, "createuucp", "%sC./C.%s%s", dir, site, job) != 0 ||
      datafilepath(dir, grade, site, dpath) != 0)
    return 1;

  if (access(xpath, F_OK) == 0)
    writelog("createuucp", "FATAL: Datei \x81" "berschrieben, Filesystem Fehler!");

  const char *s = settings.site;
  const char *s7 = settings.shortsite;
  if (writejobfile(xpath,
                   "# created by ZGATE vom 25.09.2000\nU uucp %s\n# return status on failure\nZ\n"
                   "# return address for status or input return\nR SYSOP\nF D.%s%s\nI D.%s%s\n"
                   "C %s\n",
                   s, s7, job, s7, job, command) != 0) {
    writelog("createuucp", "Commandfile \"%s\" konnte nicht erstellt werden!", xpath);
    return 1;
  }
  if (writejobfile(cpath,
                   "S D.%s%s D.%s%s uucp - D.%s%s 0666\nS D.%sX%s X.%s%s uucp - D.%sX%s 0666\n",
                   site, job, s7, job, site, job, site, job, s7, job, site, job) != 0) {
    fprintf(stderr, "ZCTOUUCP: Commandfile %s konnte nicht erstellt werden!\n", cpath);
    // Without its command file the job is never sent; its execute file would
    // only hold the name and make later runs warn about a broken SEQF.
    unlink(xpath);
    return 1;
  }
  if (datapath != nullptr) copytext(datapath, zgatetextsize, dpath);
  return 0;
}
