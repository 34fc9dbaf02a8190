// The local console.
#include "console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

consolet::consolet() : linuxconsole(0) {}

consolet::~consolet() {
  // Calls consolet's own close by name, so the character map goes back to ISO 8859-1 before the
  // device is released.
  if (isopen) consolet::close();
}

int consolet::assign(const char *name) {
  if (name == nullptr) name = "";
  // With the prefix dropped, "/dev/3" is handled as "3", "/dev/ttyS1" as "ttyS1" and "/dev/tty" as
  // "tty".
  if (strncmp(name, "/dev/", 5) == 0) name += 5;
  patht path;
  // Reset so that a second assign does not keep the flag from the first.
  linuxconsole = 0;
  if (name[0] == 0 || strcmp(name, "tty") == 0) {
    const char *term = getenv("TERM");
    linuxconsole = term && strcmp(term, "linux") == 0;
    // The empty path makes assign_to_file use standard output, with keys from standard input.
    path[0] = 0;
  } else if (isdigit(static_cast<unsigned char>(name[0]))) {
    textprintf(path, pathmax, "/dev/tty%d", atoi(name));
    linuxconsole = 1;
  } else if (name[0] != '/') {
    textprintf(path, pathmax, "/dev/%s", name);
  } else {
    textcopy(path, name);
  }
  return assign_to_file(path);
}

int consolet::open() {
  int r = devterminalt::open();
  if (r != 0) return r;
  hw_in = hw_out = 1;
  // Code page 437 is selected here; because hw_out was just set to 1, this sends ESC "(U".
  if (linuxconsole) set_app_out_charset(0);
  // These defaults stay when updatesize cannot read the size, since it then returns without
  // storing anything.
  width = 80;
  height = 25;
  updatesize();
  return 0;
}

int consolet::updatesize() {
  struct winsize ws;
  // For standard output the size is asked of standard input first, then of fd.
  int sizefd = fd == STDOUT_FILENO ? STDIN_FILENO : fd;
  if (ioctl(sizefd, TIOCGWINSZ, &ws) != 0 && ioctl(fd, TIOCGWINSZ, &ws) != 0) return 0;
  unsigned w = ws.ws_col, h = ws.ws_row;
  // For example, 300 x 10 becomes 80 x 24, and 201 x 60 becomes 80 x 60.
  if (w < 80 || w > 200) w = 80;
  if (h < 24 || h > 200) h = 24;
  int changed = w != width || h != height;
  width = static_cast<uint8_t>(w);
  height = static_cast<uint8_t>(h);
  return changed;
}

void consolet::close() {
  // Never opened: only the descriptor is released.
  if (!isopen) {
    devterminalt::close();
    return;
  }
  set_app_out_charset(1);
  // written is cleared so the drain runs once here; the drain waits for the output queue, bounded
  // by the guard time.
  if (!linegone) {
    written = 0;
    drain();
  }
  devterminalt::close();
}

int consolet::printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = vprintfsource("consolet::printf", format, args);
  va_end(args);
  return n;
}

void consolet::set_app_out_charset(charsett set) {
  app_out = set;
  if (!linuxconsole) return;
  // The escape is sent only when the map changes, so repeating a set writes nothing.
  if (set == 0 && hw_out != 0) {
    writeraw("\033(U", 3);
    hw_out = 0;
  } else if (set == 1 && hw_out != 1) {
    writeraw("\033(B", 3);
    hw_out = 1;
  }
}

void consolet::set_hw_charset(charsett set) {
  if (linuxconsole) return;
  devterminalt::set_hw_charset(set);
}
