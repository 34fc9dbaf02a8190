// The port status file.
#include "portinfo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config.h"
#include "log.h"

portinfot portinfo;

static const char source[] = "portinfot::open";

void portrecordt::clear() {
  status = 0;
  linename[0] = text[0] = partner[0] = 0;
  number1 = number2 = 0;
}

// Little-endian 32-bit value at p.
static void put32(unsigned char *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
static uint32_t get32(const unsigned char *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void portrecordt::encode(unsigned char *buf) const {
  memset(buf, 0, portinforecordsize);
  put32(buf, status);
  memcpy(buf + 4, linename, strnlen(linename, textmax));
  memcpy(buf + 104, text, strnlen(text, textmax));
  memcpy(buf + 204, partner, strnlen(partner, textmax));
  put32(buf + 604, number1);
  put32(buf + 608, number2);
}

void portrecordt::decode(const unsigned char *buf) {
  status = get32(buf);
  // The file may hold anything: each text is cut at its 100th byte.
  memcpy(linename, buf + 4, textmax);
  linename[textmax] = 0;
  memcpy(text, buf + 104, textmax);
  text[textmax] = 0;
  memcpy(partner, buf + 204, textmax);
  partner[textmax] = 0;
  number1 = get32(buf + 604);
  number2 = get32(buf + 608);
}

portinfot::portinfot() : fd(-1), opened(0) {
  readrecord.clear();
  writerecord.clear();
  path[0] = 0;
}

portinfot::~portinfot() { close(); }

void portinfot::initialize() {
  close();
  path[0] = 0;
}

[[noreturn]] static void cannotopen(const char *path) {
  char message[pathmax + 64];
  textprintf(message, sizeof message - 1, "FATAL: Portinfo %s konnte nicht ge\x94""ffnet werden!", path);
  logf.internalerror(source, message);
}

// Writes a file of empty records into a new temporary file next to path and
// puts it in place: over the old file when replace is set, else only when
// path still does not exist (a file another process made meanwhile stays).
// 0 = done or someone else's file is there now; 1 = failed.
static int buildfile(const char *path, bool replace) {
  char tmp[pathmax + 32];
  textprintf(tmp, sizeof tmp - 1, "%s.%ld.tmp", path, static_cast<long>(getpid()));
  int f = ::open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (f < 0 && errno == EEXIST) {
    // Left behind by an earlier process of the same number.
    unlink(tmp);
    f = ::open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (f < 0) return 1;
  static const unsigned char zero[portinforecordsize] = {};
  int failed = 0;
  for (unsigned i = 0; i < portinfocount && !failed; i++)
    failed = ::write(f, zero, sizeof zero) != static_cast<ssize_t>(sizeof zero);
  failed |= fsync(f) != 0;
  failed |= ::close(f) != 0;
  if (!failed) {
    if (replace) {
      failed = rename(tmp, path) != 0;
    } else if (link(tmp, path) != 0) {
      failed = errno != EEXIST;
    }
  }
  unlink(tmp);
  return failed;
}

void portinfot::open() {
  close();
  if (!path[0]) {
    patht dir;
    textprintf(dir, pathmax, "%ssystem/clients", config.tarndir);
    mkdir(dir, 0700);
    textappend(dir, "/localhost.tarn");
    mkdir(dir, 0700);
    textprintf(path, pathmax, "%s/portinfo", dir);
  }
  // A few rounds: another process may be rebuilding the file at the same time.
  for (int round = 0; round < 10 && !opened; round++) {
    struct stat st;
    if (lstat(path, &st) != 0) {
      if (errno != ENOENT) cannotopen(path);
      logf.printf(source, "Warnung: Erstelle neue Portinfo.");
      if (buildfile(path, false)) cannotopen(path);
      continue;
    }
    if (!S_ISREG(st.st_mode)) cannotopen(path);
    int f = ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (f < 0) {
      if (errno == ENOENT) continue;
      cannotopen(path);
    }
    // Under the lock: check that the name still means this file (it may
    // have been replaced meanwhile) and that it has the right size.
    struct stat now;
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode) || flock(f, LOCK_EX) != 0) {
      ::close(f);
      cannotopen(path);
    }
    if (lstat(path, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev ||
        fstat(f, &st) != 0) {
      ::close(f);
      continue;
    }
    if (st.st_size == portinfofilesize) {
      flock(f, LOCK_UN);
      fd = f;
      opened = 1;
      break;
    }
    logf.printf(source, "Warnung: Erstelle neue Portinfo.");
    int failed = buildfile(path, true);
    ::close(f);
    if (failed) cannotopen(path);
  }
  if (!opened) cannotopen(path);
  writerecord.clear();
  writerecord.status = 1;
  textcopy(writerecord.linename, "Console");
  textcopy(writerecord.partner, "TARN");
}

int portinfot::read(unsigned port) {
  if (!opened) open();
  unsigned char buf[portinforecordsize];
  if (port >= portinfocount ||
      pread(fd, buf, sizeof buf, static_cast<off_t>(port) * portinforecordsize) !=
          static_cast<ssize_t>(sizeof buf)) {
    readrecord.clear();
    return 1;
  }
  readrecord.decode(buf);
  return 0;
}

int portinfot::write(unsigned port) {
  if (!opened) open();
  if (port >= portinfocount) return 1;
  unsigned char buf[portinforecordsize];
  writerecord.encode(buf);
  return pwrite(fd, buf, sizeof buf, static_cast<off_t>(port) * portinforecordsize) ==
                 static_cast<ssize_t>(sizeof buf)
             ? 0
             : 1;
}

void portinfot::getstatusstring(char *dst) {
  const portrecordt &r = readrecord;
  switch (r.status) {
    case 1: textcopy(dst, "- TARN -", textmax); break;
    case 2: textcopy(dst, "- frei -", textmax); break;
    case 3: case 4: textcopy(dst, "- Anruf -", textmax); break;
    case 5: case 6: textcopy(dst, r.partner, textmax); break;
    case 7: textprintf(dst, textmax, "Box %s", r.partner); break;
    case 8: textprintf(dst, textmax, "IP %s", r.partner); break;
    case 9: textcopy(dst, "- Error -", textmax); break;
    default: dst[0] = 0; break;
  }
}

void portinfot::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  opened = 0;
}
