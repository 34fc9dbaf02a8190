// Reading and replacing small state files.
#include "statefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util.h"

FILE *openstatefile(const char *path, struct stat *st, int *missing) {
  *missing = 0;
  int fd = openregular(path, O_RDONLY);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return nullptr;
  }
  FILE *file = fstat(fd, st) == 0 ? fdopen(fd, "r") : nullptr;
  if (!file) close(fd);
  return file;
}

int writestatefile(const char *path, const char *tmp, const void *data, size_t len,
                   const struct stat *old, mode_t mode) {
  int fd = createexclusive(tmp, old ? 0600 : mode);
  if (fd < 0) return 1;
  if (old) {
    if (fchown(fd, old->st_uid, old->st_gid) != 0) {
      // Only root may give a file away; a file of our own stays ours.
    }
    fchmod(fd, old->st_mode & 07777);
  }
  bool ok = true;
  const char *p = static_cast<const char *>(data);
  while (ok && len > 0) {
    ssize_t w = write(fd, p, len);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    p += w;
    len -= static_cast<size_t>(w);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (!ok || rename(tmp, path) != 0) {
    unlink(tmp);
    return 1;
  }
  // The rename itself must survive a crash too, or the old content could
  // come back.
  patht dir;
  textcopy(dir, path);
  char *slash = strrchr(dir, '/');
  if (slash) slash[1] = 0;
  else textcopy(dir, ".");
  int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return 0;
}
