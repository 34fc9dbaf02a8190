// The device terminal: raw mode with guaranteed restoration, bounded waits
// on the descriptor, periodic drains and the line-gone flag.
#include "devterminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charset.h"
#include "log.h"

namespace {

// Terminals in raw mode, restored at exit and by the fatal signals. The
// signal handler reads the table, so it is a fixed array of plain values.
constexpr int maxrestore = 16;
struct restoret {
  volatile sig_atomic_t used;
  int fd;
  int flags;
  int hassettings;
  struct termios settings;
};
restoret restoretable[maxrestore];

const int restoresignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
constexpr int restoresignalcount = sizeof(restoresignals) / sizeof(restoresignals[0]);
struct sigaction previousaction[restoresignalcount];
bool handlersinstalled = false;

// Puts every registered terminal back as it was. Async-signal-safe.
void restoreall() {
  for (restoret &r : restoretable) {
    if (!r.used) continue;
    if (r.hassettings) tcsetattr(r.fd, TCSANOW, &r.settings);
    fcntl(r.fd, F_SETFL, r.flags);
  }
}

// Restores the terminals, then lets the signal do what it did before: the
// earlier handler runs, or the default action ends the process.
void restoresignal(int sig) {
  int saved = errno;
  restoreall();
  for (int i = 0; i < restoresignalcount; ++i) {
    if (restoresignals[i] != sig) continue;
    struct sigaction &old = previousaction[i];
    if (old.sa_flags & SA_SIGINFO) {
      if (old.sa_sigaction) old.sa_sigaction(sig, nullptr, nullptr);
    } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
      old.sa_handler(sig);
    } else {
      // Blocked while this handler runs: delivered with the default action
      // as soon as it returns.
      sigaction(sig, &old, nullptr);
      raise(sig);
    }
  }
  errno = saved;
}

// The exit hook: terminals left open go back to their settings.
void restoreatexit() { restoreall(); }

// Installs the exit and signal hooks once. Signals the process ignores stay
// ignored.
void installhandlers() {
  if (handlersinstalled) return;
  handlersinstalled = true;
  atexit(restoreatexit);
  for (int i = 0; i < restoresignalcount; ++i) {
    struct sigaction old;
    if (sigaction(restoresignals[i], nullptr, &old) != 0) continue;
    previousaction[i] = old;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = restoresignal;
    sigemptyset(&sa.sa_mask);
    sigaction(restoresignals[i], &sa, nullptr);
  }
}

// Records fd's flags and settings for restoration; returns the slot or -1.
int registerrestore(int fd, int flags, const struct termios *settings) {
  installhandlers();
  for (int i = 0; i < maxrestore; ++i) {
    restoret &r = restoretable[i];
    if (r.used) continue;
    r.fd = fd;
    r.flags = flags;
    r.hassettings = settings != nullptr;
    if (settings) r.settings = *settings;
    r.used = 1;
    return i;
  }
  return -1;
}

// Milliseconds left until deadline (CLOCK_MONOTONIC), at least 0.
int msleft(const struct timespec &deadline) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long ms = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000;
  return ms < 0 ? 0 : static_cast<int>(ms);
}

// The CLOCK_MONOTONIC time seconds from now.
struct timespec deadlinein(int seconds) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += seconds;
  return t;
}

// Errors by which a line says that it is gone for good.
bool hangup(int err) {
  return err == EPIPE || err == EIO || err == ECONNRESET || err == ENXIO || err == ENOTCONN ||
         err == EBADF || err == ENODEV || err == ETIMEDOUT;
}

// write() without SIGPIPE: a closed pipe gives EPIPE instead of ending the
// process. A SIGPIPE that was pending before stays pending.
ssize_t writenosigpipe(int fd, const char *data, size_t len) {
  sigset_t pipeset, oldmask, pending;
  sigemptyset(&pipeset);
  sigaddset(&pipeset, SIGPIPE);
  sigpending(&pending);
  bool waspending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeset, &oldmask);
  ssize_t n = write(fd, data, len);
  int err = errno;
  if (n < 0 && err == EPIPE && !waspending) {
    struct timespec zero = {0, 0};
    while (sigtimedwait(&pipeset, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &oldmask, nullptr);
  errno = err;
  return n;
}

}  // namespace

devterminalt::devterminalt()
    : fd(-1), infd(-1), savedvalid(0), savedflags(0), isopen(0), linegone(0), written(0),
      drainlimit(1000), issocket(0), openinfd(-1),
      guardseconds(lineguardseconds) {
  device[0] = 0;
  memset(&saved, 0, sizeof saved);
}

devterminalt::~devterminalt() {
  if (isopen) devterminalt::close();
  else if (fd > 2) ::close(fd);
}

int devterminalt::assign_to_file(const char *path) {
  if (isopen) devterminalt::close();
  if (fd > 2) ::close(fd);
  fd = infd = -1;
  issocket = 0;
  linegone = 0;
  written = 0;
  drainlimit = 1000;
  textcopy(device, path ? path : "");
  if (device[0] == 0) {
    // Keys come from standard input, the terminal itself in the usual case.
    fd = STDOUT_FILENO;
    infd = fcntl(STDIN_FILENO, F_GETFL) >= 0 ? STDIN_FILENO : STDOUT_FILENO;
  } else {
    int d = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (d >= 0 && (fstat(d, &st) != 0 || !S_ISCHR(st.st_mode))) {
      ::close(d);
      d = -1;
    }
    if (d < 0) {
      logf.printf("devterminalt::assign_to_file", "Failed to open \"%s\"", device);
      return 1;
    }
    fd = infd = d;
  }
  struct stat st;
  issocket = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
  return 0;
}

int devterminalt::open() {
  if (fd < 0) return 1;
  if (isopen) devterminalt::close();
  linegone = 0;
  written = 0;
  int ttyfd = isatty(fd) ? fd : (infd >= 0 && isatty(infd) ? infd : -1);
  savedflags = fcntl(fd, F_GETFL);
  if (savedflags < 0) savedflags = 0;
  savedvalid = ttyfd >= 0 && tcgetattr(ttyfd, &saved) == 0;
  // The settings are restored on the terminal they were taken from.
  registerrestore(fd, savedflags, savedvalid && ttyfd == fd ? &saved : nullptr);
  if (infd >= 0 && infd != fd)
    registerrestore(infd, fcntl(infd, F_GETFL), savedvalid && ttyfd == infd ? &saved : nullptr);
  if (savedvalid) {
    struct termios raw = saved;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(ttyfd, TCSANOW, &raw);
  }
  fcntl(fd, F_SETFL, savedflags | O_NONBLOCK);
  if (infd >= 0 && infd != fd) fcntl(infd, F_SETFL, fcntl(infd, F_GETFL) | O_NONBLOCK);
  openinfd = infd;
  isopen = 1;
  return ansiscreent::open();
}

void devterminalt::close() {
  if (!isopen) {
    if (fd > 2) ::close(fd);
    fd = infd = -1;
    return;
  }
  isopen = 0;
  for (restoret &r : restoretable) {
    if (!r.used || (r.fd != fd && r.fd != openinfd)) continue;
    if (r.hassettings) tcsetattr(r.fd, TCSANOW, &r.settings);
    fcntl(r.fd, F_SETFL, r.flags);
    r.used = 0;
  }
  savedvalid = 0;
  if (fd > 2) ::close(fd);
  fd = infd = -1;
}

size_t devterminalt::writeraw(const char *data, size_t len) {
  if (linegone || fd < 0) return 0;
  struct timespec deadline = deadlinein(guardseconds);
  size_t done = 0;
  while (done < len) {
    ssize_t n = issocket ? send(fd, data + done, len - done, MSG_NOSIGNAL)
                         : writenosigpipe(fd, data + done, len - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (hangup(errno)) linegone = 1;
      break;
    }
    int ms = msleft(deadline);
    if (ms == 0) break;  // the line took nothing for 20 seconds: the rest is dropped
    struct pollfd p = {fd, POLLOUT, 0};
    int r = poll(&p, 1, ms);
    if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) {
      linegone = 1;
      break;
    }
  }
  written += done;
  if (written >= drainlimit) {
    written = 0;
    drain();
  }
  return done;
}

void devterminalt::drain() {
  if (linegone || fd < 0) return;
  struct timespec deadline = deadlinein(guardseconds);
  for (;;) {
    int pending = 0;
    if (ioctl(fd, TIOCOUTQ, &pending) != 0 || pending <= 0) return;
    int ms = msleft(deadline);
    if (ms == 0) return;
    struct timespec pause = {0, 10 * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

int devterminalt::vprintfsource(const char *source, const char *format, va_list args) {
  char text[screenprintfmax + 1];
  int len = vsnprintf(text, sizeof text, format, args);
  if (len < 0) return 0;
  if (len > screenprintfmax) {
    logf.printf(source, "Warnung: vsprintf Ueberlauf, Text auf %d Zeichen gekuerzt", screenprintfmax);
    len = screenprintfmax;
  }
  if (hw_out != app_out) {
    char converted[screenprintfmax * convertmaxgrowth + 1];
    size_t n = convert_out_str(app_out, hw_out, text, static_cast<size_t>(len), converted,
                               sizeof converted);
    writeraw(converted, n);
  } else {
    writeraw(text, static_cast<size_t>(len));
  }
  return len;
}

int devterminalt::printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = vprintfsource("devterminalt::printf", format, args);
  va_end(args);
  return n;
}

void devterminalt::putch(int c) {
  char b = static_cast<char>(c);
  writeraw(&b, 1);
}

int devterminalt::readchar(char *buffer) {
  if (linegone || infd < 0) return 0;
  for (;;) {
    ssize_t n = ::read(infd, buffer, 1);
    if (n == 1) return 1;
    if (n == 0) {
      // End of input: the line hung up (or the peer closed the connection).
      // Standard input ending beside a standard output only ends the keys.
      if (infd == fd) linegone = 1;
      else infd = -1;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK && hangup(errno)) linegone = 1;
    return 0;
  }
}

int devterminalt::waitinput(int ms) {
  if (linegone) return 0;
  if (infd < 0) {
    // No input any more: only the time passes.
    poll(nullptr, 0, ms);
    return 0;
  }
  struct pollfd p = {infd, POLLIN, 0};
  int r = poll(&p, 1, ms);
  if (r <= 0) return 0;
  if (p.revents & POLLIN) return 1;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    if (infd == fd) linegone = 1;
    else infd = -1;
  }
  return 0;
}

void devterminalt::waitkey() { waitinput(-1); }

void devterminalt::processescwait() { waitinput(1000); }

void devterminalt::flush() {
  if (fd >= 0 && !linegone) tcflush(fd, TCOFLUSH);
}
