/*
 * Tests comportt on the two kinds of line it drives: a TCP connection to a loopback listener, and
 * a pseudo-terminal supplied by testpty. The socket tests connect comportt to a listener and
 * accept the far end with take. They then check data in both directions, key decoding, carrier,
 * and the line-gone state after the peer closes or resets. The serial tests check which termios
 * settings setparms and makeparms leave on the pty, the m_ helpers, device name expansion and the
 * DTR toggle. Every wait is bounded by poll or within5s, so a broken line fails a test instead of
 * hanging it.
 */
#include "comport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>

#include "testpty.h"
#include "testroot.h"

namespace {

// A TCP listener on 127.0.0.1 with a port of the system's choice.
struct listener {
  int fd = -1;
  uint16_t port = 0;
  listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    // The zeroed address leaves sin_port at 0, so bind lets the kernel pick a free port;
    // getsockname then reads the chosen port back into port.
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa);
    // A backlog of 1 is enough: each test connects once, and the kernel completes that connect
    // before take calls accept.
    listen(fd, 1);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<struct sockaddr *>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ~listener() { close(fd); }
  // Accepts one connection, waiting at most 5 seconds; -1 when none came.
  int take() const {
    // Polling first bounds the wait; accept on its own would block for good if comportt never
    // connected.
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return -1;
    return accept(fd, nullptr, nullptr);
  }
};

// Reads from fd until n bytes came or 3 seconds passed.
std::string readn(int fd, size_t n) {
  std::string out;
  char buf[256];
  // Stops early on 3 seconds of silence, end of file or a read error, so a caller comparing the
  // result sees a short string rather than a hang; one read may take up to 256 bytes, so more than
  // n can come back.
  while (out.size() < n) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 3000) <= 0) break;
    ssize_t got = read(fd, buf, sizeof buf);
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

// Polls cond every 10 ms for at most 5 seconds.
template <class F>
bool within5s(F cond) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // cond runs at least once, so a condition that already holds returns true at once; the deadline
  // is on the steady clock, so wall clock changes do not stretch or cut it.
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(comport_socket, data_both_ways_and_carrier_while_connected) {
  testroot root;
  listener l;
  comportt c;
  c.socketmode = 1;
  c.peeraddr = htonl(INADDR_LOOPBACK);
  c.peerport = l.port;
  // opensocket makes the connection that take then accepts, so it must come first; open runs on
  // the connected line afterwards.
  ASSERT_EQ(c.opensocket(), 0);
  int peer = l.take();
  ASSERT_GE(peer, 0);
  ASSERT_EQ(c.open(), 0);
  EXPECT_EQ(c.dcd(), 1);

  c.set_app_out_charset(0);
  c.hw_out = 1;
  // The bytes that reach the peer differ from the given ones in their two non-ASCII bytes, so
  // printf translates through out charset 0 before writing.
  c.printf("Gr\x81\xE1 dich\r\n");
  EXPECT_EQ(readn(peer, 12), "Gr\xFC\xDF dich\r\n");

  // An escape sequence followed by two plain bytes: readkey turns the three-byte sequence into the
  // single key_down, then returns 'o' and 'k' one by one.
  ASSERT_EQ(write(peer, "\033[Bok", 5), 5);
  c.waitinput(3000);
  EXPECT_EQ(c.readkey(), key_down);
  c.waitinput(3000);
  EXPECT_EQ(c.readkey(), 'o');
  EXPECT_EQ(c.readkey(), 'k');
  EXPECT_EQ(c.setparms(38400, 'O', 7), 0);  // nothing to set on a socket
  EXPECT_EQ(c.dcd(), 1);

  close(peer);
  // Carrier drops only once comportt has seen the connection end, so dcd is polled rather than
  // checked once.
  EXPECT_TRUE(within5s([&] { return c.dcd() == 0; }));
  char ch;
  // readchar returns 0 on the closed line and sets linegone.
  EXPECT_EQ(c.readchar(&ch), 0);
  EXPECT_EQ(c.linegone, 1);
  // Writing to the closed connection must neither block nor raise SIGPIPE.
  c.printf("bye");
  // The second write goes to a line already known to be gone; both writes must return, since the
  // default action of SIGPIPE would end the test process.
  c.printf("bye");
  EXPECT_EQ(c.dcd(), 0);
}

TEST(comport_socket, write_after_peer_reset_marks_line_gone_without_sigpipe) {
  testroot root;
  listener l;
  comportt c;
  c.peeraddr = htonl(INADDR_LOOPBACK);
  c.peerport = l.port;
  ASSERT_EQ(c.opensocket(), 0);
  // socketmode was left at its default, so opensocket sets it on success.
  EXPECT_EQ(c.socketmode, 1);
  int peer = l.take();
  ASSERT_GE(peer, 0);
  ASSERT_EQ(c.open(), 0);
  // Linger on with a timeout of 0 makes close send a TCP reset instead of a normal close.
  struct linger lg = {1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  close(peer);  // reset
  // A write made before the reset arrives can still succeed, so writes are repeated until one
  // fails and linegone is set.
  EXPECT_TRUE(within5s([&] {
    c.printf("x");
    return c.linegone == 1;
  }));
  EXPECT_EQ(c.dcd(), 0);
}

TEST(comport_socket, refused_connection_is_logged) {
  testroot root;
  uint16_t port;
  {
    // The listener closes at the end of this block, so its port is known but nothing listens there
    // and connect is refused.
    listener l;
    port = l.port;
  }
  comportt c;
  c.socketmode = 1;
  c.peeraddr = htonl(INADDR_LOOPBACK);
  c.peerport = port;
  EXPECT_EQ(c.opensocket(), 1);
  EXPECT_EQ(c.fd, -1);
  EXPECT_EQ(c.dcd(), 0);
  EXPECT_NE(root.logmessages().find("comportt::opensocket: connect failed!"), std::string::npos);
}

// What the kernel keeps of them: a pseudo-terminal holds speed, flow
// control, raw flags and timing, but always reports 8 bits without parity.
TEST(comport_serial, setparms_on_a_pty) {
  testpty pty;
  comportt c;
  ASSERT_EQ(c.assign(pty.path.c_str()), 0);
  ASSERT_EQ(c.setparms(38400, 'O', 7), 0);
  // settings reads the state back from the pty, so the checks see what the kernel kept rather than
  // what setparms asked for.
  struct termios t = pty.settings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B38400));
  EXPECT_TRUE(t.c_cflag & PARODD);
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_EQ(t.c_iflag & (IGNBRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXANY | IXOFF),
            0u);
  EXPECT_EQ(t.c_iflag & (BRKINT | IGNPAR), static_cast<tcflag_t>(BRKINT | IGNPAR));
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL), 0u);
  // A read waits for at least one byte, then returns once half a second passes without another,
  // since VTIME counts tenths of a second.
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 5);

  // A speed outside the list, or 0, leaves the speed.
  ASSERT_EQ(c.setparms(14400, 'E', '6'), 0);
  EXPECT_EQ(cfgetospeed(&(t = pty.settings())), static_cast<speed_t>(B38400));
  EXPECT_FALSE(t.c_cflag & PARODD);
  ASSERT_EQ(c.setparms(0, 'N', 8), 0);
  EXPECT_EQ(cfgetospeed(&(t = pty.settings())), static_cast<speed_t>(B38400));
  ASSERT_EQ(c.setparms(115200, 'N', 8), 0);
  EXPECT_EQ(cfgetospeed(&(t = pty.settings())), static_cast<speed_t>(B115200));
}

// Character size and parity as setparms hands them to the line.
TEST(comport_serial, parms_size_and_parity) {
  struct {
    int parity, databits;
    tcflag_t size, par;
  } cases[] = {
      {'O', 7, CS7, PARENB | PARODD}, {'E', '6', CS6, PARENB}, {'N', 5, CS5, 0},
      {'e', '7', CS7, PARENB},        {'X', 9, CS8, 0},        {0, 8, CS8, 0},
  };
  // Parity letters count in either case ('e') and data bits come as a number or a digit ('6'); any
  // other size (9) gives 8 bits, any other letter (X or 0) no parity, and RTS/CTS is set in every
  // case.
  for (auto &c : cases) {
    testpty pty;
    struct termios t = pty.settings();
    // Presetting both parity bits shows that makeparms clears them when no parity is asked for.
    t.c_cflag |= PARENB | PARODD;
    makeparms(t, 38400, c.parity, c.databits);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.parity << c.databits;
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.par) << c.parity << c.databits;
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
  }
}

TEST(comport_serial, helpers_on_a_pty) {
  testpty pty;
  // m_nohang returns 0 and sets CLOCAL, so the line ignores the modem status lines.
  EXPECT_EQ(m_nohang(pty.slave), 0);
  EXPECT_TRUE(pty.settings().c_cflag & CLOCAL);
  pty.type("waiting input");
  // Input typed into the pty is waiting; after m_flush a non-blocking read finds nothing, so the
  // pending input was discarded.
  EXPECT_EQ(m_flush(pty.slave), 0);
  char c;
  fcntl(pty.slave, F_SETFL, O_NONBLOCK);
  EXPECT_LT(read(pty.slave, &c, 1), 1);
  // An invalid descriptor makes both helpers return 1.
  EXPECT_EQ(m_flush(-1), 1);
  EXPECT_EQ(m_setrts(-1), 1);
}

TEST(comport_serial, device_names) {
  testroot root;
  struct {
    const char *name;
    const char *device;
  } cases[] = {
      {"2", "/dev/cua2"},
      {"ttyS7", "/dev/ttyS7"},
      {"/dev/ttyUSB9", "/dev/ttyUSB9"},
  };
  // Each case starts in socket mode and assign turns it off. A bare number becomes /dev/cua plus
  // the number, a name without "/" gets "/dev/" in front, and a full path is kept; only the name
  // and mode are checked, not whether the device opened.
  for (auto &c : cases) {
    comportt p;
    p.socketmode = 1;
    p.assign(c.name);
    EXPECT_STREQ(p.device, c.device) << c.name;
    EXPECT_EQ(p.socketmode, 0) << c.name;
  }
  comportt p;
  // An empty name is refused with 1 and leaves no descriptor.
  EXPECT_EQ(p.assign(""), 1);
  EXPECT_EQ(p.fd, -1);
}

TEST(comport_serial, carrier_of_a_line_without_modem_lines) {
  testpty pty;
  comportt c;
  ASSERT_EQ(c.assign(pty.path.c_str()), 0);
  EXPECT_EQ(c.dcd(), 0);  // a pty has no modem status lines
}

}  // namespace

namespace {

// Dropping DTR without a carrier: speed 0 for about a second, then the
// line's own settings again; a socket line is left alone.
TEST(comport_serial, dtrtoggle_restores_the_settings) {
  testpty pty;
  comportt c;
  ASSERT_EQ(c.assign(pty.path.c_str()), 0);
  ASSERT_EQ(c.setparms(19200, 'N', 8), 0);
  // The speed stays 0 for about a second, so the toggle takes at least 900 ms; 5000 ms allows for
  // a slow machine.
  auto start = std::chrono::steady_clock::now();
  c.dtrtoggle();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 900);
  EXPECT_LT(ms, 5000);
  // After the toggle the pty again has the speed and flow control that setparms gave it.
  struct termios t = pty.settings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_TRUE(t.c_cflag & CRTSCTS);

  comportt s;
  s.socketmode = 1;
  // On a socket line dtrtoggle returns at once, without the pause.
  start = std::chrono::steady_clock::now();
  s.dtrtoggle();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start).count(), 100);
}

}  // namespace
