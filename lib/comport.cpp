// Serial lines and TCP connections as modem lines.
#include "comport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "log.h"

namespace {

// Sleeps seconds, but not past deadline (CLOCK_MONOTONIC).
void sleepuntil(int seconds, const struct timespec &deadline) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  struct timespec until = now;
  until.tv_sec += seconds;
  if (until.tv_sec > deadline.tv_sec ||
      (until.tv_sec == deadline.tv_sec && until.tv_nsec > deadline.tv_nsec))
    until = deadline;
  // clock_nanosleep returns the error number itself rather than setting errno, hence the
  // comparison with EINTR; an absolute end time lets a repeat after a signal keep the original end
  // instead of starting the wait again.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

struct speedt {
  long rate;
  speed_t code;
};
// The rates makeparms accepts; any other speed, 0 included, leaves the line's speed unchanged.
const speedt speeds[] = {{50, B50},       {75, B75},       {300, B300},     {600, B600},
                         {1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                         {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

}  // namespace

int m_setrts(int fd) {
  int lines;
  if (ioctl(fd, TIOCMGET, &lines) != 0) return 1;
  // The current line state is read first so that raising RTS leaves the other modem lines as they
  // were.
  lines |= TIOCM_RTS;
  return ioctl(fd, TIOCMSET, &lines) == 0 ? 0 : 1;
}

int m_nohang(int fd) {
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return 1;
  t.c_cflag |= CLOCAL;
  return tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : 1;
}

int m_flush(int fd) { return tcflush(fd, TCIOFLUSH) == 0 ? 0 : 1; }

void makeparms(struct termios &t, long speed, int parity, int databits) {
  for (const speedt &s : speeds) {
    if (s.rate != speed) continue;
    cfsetispeed(&t, s.code);
    cfsetospeed(&t, s.code);
  }
  t.c_cflag &= ~CSIZE;
  switch (databits) {
    // Both 7 and '7' select seven bits, so a number and a digit character taken from text both
    // work.
    case 5: case '5': t.c_cflag |= CS5; break;
    case 6: case '6': t.c_cflag |= CS6; break;
    case 7: case '7': t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8;
  }
  // Raw input: no software flow control, no carriage return or newline translation and no
  // stripping to seven bits; a break is reported, and bytes with parity errors are ignored.
  t.c_iflag &= ~(IGNBRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXANY | IXOFF);
  t.c_iflag |= BRKINT | IGNPAR;
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL);
  t.c_cflag |= CREAD | CRTSCTS;
  t.c_cflag &= ~(PARENB | PARODD);
  if (parity == 'E' || parity == 'e') t.c_cflag |= PARENB;
  else if (parity == 'O' || parity == 'o') t.c_cflag |= PARENB | PARODD;
  t.c_cc[VMIN] = 1;
  // VTIME counts tenths of a second, so 5 is half a second.
  t.c_cc[VTIME] = 5;
}

comportt::comportt() : peeraddr(0), peerport(0), socketmode(0) {}

comportt::~comportt() {}

int comportt::assign(const char *name) {
  if (name == nullptr || name[0] == 0) return 1;
  patht path;
  // A leading digit picks a /dev/cua number by atoi: "2" gives /dev/cua2, and "12x" gives
  // /dev/cua12.
  if (isdigit(static_cast<unsigned char>(name[0])))
    textprintf(path, pathmax, "/dev/cua%d", atoi(name));
  else if (name[0] != '/')
    textprintf(path, pathmax, "/dev/%s", name);
  else
    textcopy(path, name);
  socketmode = 0;
  return assign_to_file(path);
}

int comportt::setparms(long speed, int parity, int databits) {
  // A TCP socket has no terminal settings, so socket mode reports success without touching it.
  if (socketmode) return 0;
  if (fd < 0) return 1;
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return 1;
  makeparms(t, speed, parity, databits);
  if (tcsetattr(fd, TCSANOW, &t) != 0) return 1;
  // RTS is raised after the settings apply; its result does not change the return value.
  m_setrts(fd);
  return 0;
}

int comportt::dcd() {
  if (fd < 0 || linegone) return 0;
  if (socketmode) {
    // The connection state of the socket: carrier while it is established
    // or being established.
    struct tcp_info info;
    socklen_t len = sizeof info;
    memset(&info, 0, sizeof info);
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return 0;
    // A connection that is still being set up counts as carrier, so a connect in progress is not
    // taken for a hangup.
    return info.tcpi_state == TCP_ESTABLISHED || info.tcpi_state == TCP_SYN_SENT ||
           info.tcpi_state == TCP_SYN_RECV;
  }
  int lines;
  if (ioctl(fd, TIOCMGET, &lines) != 0) return 0;
  return (lines & TIOCM_CAR) != 0;
}

void comportt::dtrtoggle() {
  if (socketmode || fd < 0 || linegone) return;
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  // One deadline for the whole hangup, so every pause below together stays within guardseconds.
  deadline.tv_sec += guardseconds;
  // The carrier state before the drop sets the waits. With carrier present it is 3 s with speed 0,
  // 1 s more if the carrier is still up, then 3 s after the settings are restored; without carrier
  // 1 s (plus 1 s if carrier appears), with no final wait.
  int carrier = dcd();
  struct termios keep, hang;
  if (tcgetattr(fd, &keep) != 0) return;
  hang = keep;
  cfsetispeed(&hang, B0);
  cfsetospeed(&hang, B0);
  tcsetattr(fd, TCSANOW, &hang);
  tcsetattr(fd, TCSANOW, &keep);
  tcsetattr(fd, TCSANOW, &hang);
  sleepuntil(carrier ? 3 : 1, deadline);
  if (dcd()) sleepuntil(1, deadline);
  tcsetattr(fd, TCSANOW, &keep);
  if (carrier) sleepuntil(3, deadline);
}

int comportt::opensocket() {
  // Non-blocking, so the connect below can be bounded by poll instead of the system's own timeout.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    logf.printf("comportt::opensocket", "socket failed!");
    return 1;
  }
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = peeraddr;
  sa.sin_port = htons(peerport);
  int r = connect(s, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa);
  if (r != 0 && errno == EINPROGRESS) {
    struct pollfd p = {s, POLLOUT, 0};
    // Starts as ETIMEDOUT, so a poll that times out or fails counts as a failed connect; when the
    // socket becomes writable, SO_ERROR supplies the connect's real result.
    int err = ETIMEDOUT;
    socklen_t len = sizeof err;
    if (poll(&p, 1, guardseconds * 1000) > 0)
      if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    r = err == 0 ? 0 : -1;
  }
  if (r != 0) {
    ::close(s);
    logf.printf("comportt::opensocket", "connect failed!");
    return 1;
  }
  // The old descriptor is replaced: through devterminalt when it is open, otherwise closed
  // directly but only above 2, so standard input, output and error stay open.
  if (isopen) devterminalt::close();
  else if (fd > 2) ::close(fd);
  // Reading and writing both use the one socket.
  fd = infd = s;
  device[0] = 0;
  issocket = 1;
  socketmode = 1;
  linegone = 0;
  written = 0;
  drainlimit = 1000;
  return 0;
}
