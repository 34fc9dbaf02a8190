// Port message pipes: the own FIFO, sending into another port's FIFO, and a
// reader that never trusts what it finds in its pipe.
#include "ipc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "config.h"
#include "util.h"

ipct ipc;

// The reader gives up looking for the next header after skipping this many
// bytes of garbage in one call, so a writer flooding the pipe with rubbish
// cannot hold it forever.
static const size_t ipcscanlimit = 1 << 20;

static const unsigned char magicbytes[4] = {0x78, 0x56, 0x34, 0x12};

void ipcpipepath(char *dst, unsigned port) {
  textprintf(dst, pathmax, "%schat/r%u", config.tarndir, port);
}

ipct::ipct() : fd(-1), port(0) {}

ipct::~ipct() { close(); }

void ipct::initialize() { fd = -1; }

int ipct::open(uint16_t ownport) {
  close();
  port = ownport;
  patht dir;
  textprintf(dir, pathmax, "%schat", config.tarndir);
  if (mkdir(dir, 0700) != 0 && errno != EEXIST) return 1;
  struct stat st;
  if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return 1;
  patht path;
  ipcpipepath(path, ownport);
  if (mkfifo(path, 0600) != 0 && errno != EEXIST) return 1;
  // Look before opening: opening a device planted under the name could
  // already have effects.
  if (lstat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) return 1;
  int f = ::open(path, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (f < 0) return 1;
  if (fstat(f, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != geteuid() ||
      ((st.st_mode & 07777) != 0600 && fchmod(f, 0600) != 0)) {
    ::close(f);
    return 1;
  }
  fd = f;
  return 0;
}

int ipct::send(uint16_t target, int kind, ipcmsgt &message) {
  (void)kind;
  if (message.length > ipcmaxcontent) {
    errno = EMSGSIZE;
    return 1;
  }
  message.magic = ipcmagic;
  message.port = port;
  message.zero = 0;
  message.pid = static_cast<uint32_t>(getpid());
  patht path;
  ipcpipepath(path, target);
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    errno = ENOENT;
    return 1;
  }
  // Write-only and non-blocking: a pipe that no process reads gives ENXIO,
  // so a message is never reported sent into a pipe that would discard it.
  int f = ::open(path, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (f < 0) return 1;
  if (fstat(f, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    ::close(f);
    errno = ENOENT;
    return 1;
  }
  size_t n = ipcheadersize + message.length;
  // A reader that goes away between open and write must not kill us.
  struct sigaction ignore, old;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old);
  ssize_t written;
  do {
    written = ::write(f, &message, n);
  } while (written < 0 && errno == EINTR);
  int reason = written < 0 ? errno : EAGAIN;
  sigaction(SIGPIPE, &old, nullptr);
  ::close(f);
  if (written == static_cast<ssize_t>(n)) return 0;
  errno = reason;
  return 1;
}

// Reads up to n bytes from fd without blocking; returns the count read
// (less than n when the pipe has no more).
static size_t readsome(int fd, void *buf, size_t n) {
  size_t have = 0;
  while (have < n) {
    ssize_t r = ::read(fd, static_cast<char *>(buf) + have, n - have);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    have += static_cast<size_t>(r);
  }
  return have;
}

// Offset of the first position after 0 in head[0..have) where the magic (or,
// near the end, a beginning of it) starts; have when there is none.
static size_t nextmagic(const unsigned char *head, size_t have) {
  for (size_t k = 1; k < have; k++) {
    size_t m = have - k < 4 ? have - k : 4;
    if (memcmp(head + k, magicbytes, m) == 0) return k;
  }
  return have;
}

int ipct::receive(ipcmsgt &message) {
  if (fd < 0) return 1;
  unsigned char head[ipcheadersize];
  size_t have = 0;
  size_t skipped = 0;
  for (;;) {
    have += readsome(fd, head + have, ipcheadersize - have);
    if (have < ipcheadersize) return 1;
    uint32_t length;
    memcpy(&length, head + 16, 4);
    if (memcmp(head, magicbytes, 4) == 0 && length <= ipcmaxcontent) {
      memcpy(&message, head, ipcheadersize);
      size_t got = readsome(fd, message.content, length);
      message.content[got] = 0;
      if (got == length) return 0;
      // Fewer bytes than stated: the pipe is empty now and this was no
      // message of a well-behaved sender.
      return 1;
    }
    // Broken header: drop bytes up to the next possible header start.
    size_t k = nextmagic(head, have);
    memmove(head, head + k, have - k);
    have -= k;
    skipped += k;
    if (skipped > ipcscanlimit) return 1;
  }
}

void ipct::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}
