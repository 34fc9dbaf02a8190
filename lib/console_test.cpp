/*
 * Tests consolet against pseudo-terminals: how assign maps names to devices and sets the
 * Linux-console flag, how open and updatesize keep the window size within bounds, and which
 * character-map escapes and conversions reach the line. As the expectations show, each
 * pty.output() call yields only the bytes written since the previous call. The charset tests
 * therefore check the output after every step, in order.
 */
#include "console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testpty.h"
#include "testroot.h"

namespace {

TEST(console_assign, device_names_and_linux_console) {
  testroot root;
  struct {
    const char *name;
    const char *device;
    int linuxconsole;
  } cases[] = {
      {"3", "/dev/tty3", 1},
      {"/dev/3", "/dev/tty3", 1},
      {"/dev/ttyS1", "/dev/ttyS1", 0},
      {"ttyS1", "/dev/ttyS1", 0},
      {"/srv/line", "/srv/line", 0},
  };
  for (auto &c : cases) {
    consolet con;
    con.assign(c.name);
    EXPECT_STREQ(con.device, c.device) << c.name;
    EXPECT_EQ(con.linuxconsole, c.linuxconsole) << c.name;
  }
  const char *term = getenv("TERM");
  std::string saved = term ? term : "";
  // TERM is set again before each assign, because assign reads it; "/dev/tty" is reduced to "tty".
  for (const char *name : {"", "tty", "/dev/tty"}) {
    setenv("TERM", "linux", 1);
    consolet con;
    EXPECT_EQ(con.assign(name), 0) << name;
    // The terminal itself is standard output, descriptor 1.
    EXPECT_EQ(con.fd, 1) << name;
    EXPECT_EQ(con.linuxconsole, 1) << name;
    setenv("TERM", "xterm", 1);
    consolet other;
    other.assign(name);
    EXPECT_EQ(other.linuxconsole, 0) << name;
  }
  if (term) setenv("TERM", saved.c_str(), 1);
  else unsetenv("TERM");
}

TEST(console_open, window_size_kept_within_bounds) {
  // Each case is columns, rows, then the expected width and height; 0 x 0 falls back to 80 x 24.
  struct {
    unsigned cols, rows, width, height;
  } cases[] = {
      {300, 10, 80, 24}, {100, 30, 100, 30}, {79, 24, 80, 24}, {200, 200, 200, 200},
      {201, 60, 80, 60}, {0, 0, 80, 24},
  };
  for (auto &c : cases) {
    testpty pty;
    pty.setsize(c.cols, c.rows);
    consolet con;
    ASSERT_EQ(con.assign(pty.path.c_str()), 0);
    ASSERT_EQ(con.open(), 0);
    EXPECT_EQ(con.width, c.width) << c.cols << "x" << c.rows;
    EXPECT_EQ(con.height, c.height) << c.cols << "x" << c.rows;
    EXPECT_EQ(con.hw_out, 1u);
    EXPECT_EQ(con.hw_in, 1u);
  }
}

TEST(console_open, size_follows_the_terminal) {
  testpty pty;
  pty.setsize(80, 24);
  consolet con;
  ASSERT_EQ(con.assign(pty.path.c_str()), 0);
  ASSERT_EQ(con.open(), 0);
  // The size did not change since open, so updatesize returns 0.
  EXPECT_EQ(con.updatesize(), 0);
  pty.setsize(120, 40);
  EXPECT_EQ(con.updatesize(), 1);
  EXPECT_EQ(con.width, 120);
  EXPECT_EQ(con.height, 40);
}

TEST(console_charset, linux_console_switches_its_map_once) {
  testpty pty;
  consolet con;
  ASSERT_EQ(con.assign(pty.path.c_str()), 0);
  // Forced, because a pty path is not a console number.
  con.linuxconsole = 1;
  ASSERT_EQ(con.open(), 0);
  // hw_out starts at 1 and open asks for set 0, so the switch escape is sent.
  EXPECT_EQ(pty.output(), "\033(U");  // code page 437 output on a Linux console
  EXPECT_EQ(con.hw_out, 0u);
  con.set_app_out_charset(1);
  EXPECT_EQ(pty.output(), "\033(B");
  con.set_app_out_charset(1);
  EXPECT_EQ(pty.output(), "");
  // hw_out keeps the 1 that the previous set_app_out_charset gave it.
  con.set_hw_charset(2);  // ignored on a Linux console
  EXPECT_EQ(con.hw_out, 1u);
  con.set_app_out_charset(0);
  con.printf("\x84");
  // The map switches first; the byte then passes unconverted, because hw_out equals app_out.
  EXPECT_EQ(pty.output(), "\033(U\x84");
  con.close();
  EXPECT_EQ(pty.output(), "\033(B");
}

TEST(console_charset, other_console_converts_to_iso) {
  testpty pty;
  consolet con;
  ASSERT_EQ(con.assign(pty.path.c_str()), 0);
  ASSERT_EQ(con.open(), 0);
  con.set_app_out_charset(0);
  con.printf("M\x81nchen");
  // Not a Linux console: hw_out stays ISO 8859-1, so the code page 437 byte 0x81 is converted to
  // 0xFC.
  EXPECT_EQ(pty.output(), "M\xFCnchen");
  con.set_hw_charset(2);
  con.printf("M\x81nchen");
  EXPECT_EQ(pty.output(), "Muenchen");
  con.close();
  // Off a Linux console, set_app_out_charset returns early, so close writes nothing.
  EXPECT_EQ(pty.output(), "");
}

}  // namespace
