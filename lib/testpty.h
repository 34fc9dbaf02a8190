// Test helper: a pseudo-terminal pair. The test drives the master side and
// hands the slave's path to the code under test.
#ifndef TARN_TESTPTY_H
#define TARN_TESTPTY_H

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

class testpty {
public:
  int master = -1;
  int slave = -1;  // kept open so that the pair outlives the code's own descriptor
  std::string path;

  testpty() {
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~testpty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  testpty(const testpty &) = delete;
  testpty &operator=(const testpty &) = delete;

  // Sends bytes as keyboard input.
  void type(const std::string &s) const {
    if (write(master, s.data(), s.size()) != static_cast<ssize_t>(s.size())) {
    }
  }
  // Everything the code wrote that arrives within ms milliseconds of quiet.
  std::string output(int ms = 100) const {
    std::string out;
    char buf[4096];
    struct pollfd p = {master, POLLIN, 0};
    while (poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // Reads output until it contains what, or ms milliseconds pass.
  std::string outputuntil(const std::string &what, int ms = 3000) const {
    std::string out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    while (out.find(what) == std::string::npos) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      end - std::chrono::steady_clock::now()).count());
      if (left <= 0) break;
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) break;
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  void setsize(unsigned cols, unsigned rows) const {
    struct winsize ws;
    memset(&ws, 0, sizeof ws);
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master, TIOCSWINSZ, &ws);
  }
  // The line's current settings (shared by both sides).
  struct termios settings() const {
    struct termios t;
    memset(&t, 0, sizeof t);
    tcgetattr(slave, &t);
    return t;
  }
};

#endif
