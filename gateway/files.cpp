// Safe opening and creation of files (see files.h).
#include "files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Clears O_NONBLOCK again on a descriptor opened with it (the flag only
// kept the open from hanging on a FIFO).
void makeblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Closes fd and returns -1 with errno set to err.
int refuse(int fd, int err) {
  close(fd);
  errno = err;
  return -1;
}

// fdopen that closes the descriptor when the stream cannot be made.
FILE *streamof(int fd, const char *mode) {
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, mode);
  if (!f) {
    int err = errno;
    close(fd);
    errno = err;
  }
  return f;
}

}  // namespace

bool isregularfd(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int openforeign(const char *path) {
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!isregularfd(fd)) return refuse(fd, EINVAL);
  makeblocking(fd);
  return fd;
}

FILE *fopenforeign(const char *path) {
  return streamof(openforeign(path), "rb");
}

int openappend(const char *path, unsigned owner) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return refuse(fd, EINVAL);
  makeblocking(fd);
  fchownto(fd, owner);
  return fd;
}

FILE *fopenappend(const char *path, unsigned owner) {
  return streamof(openappend(path, owner), "ab");
}

int createexclusive(const char *path, mode_t mode, bool readtoo) {
  if (unlink(path) != 0 && errno != ENOENT) return -1;
  return open(path, (readtoo ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
              mode);
}

FILE *fcreateexclusive(const char *path, bool readtoo) {
  return streamof(createexclusive(path, 0666, readtoo), readtoo ? "w+b" : "wb");
}

void fchownto(int fd, unsigned uid) {
  if (fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(-1)) != 0) return;
}
