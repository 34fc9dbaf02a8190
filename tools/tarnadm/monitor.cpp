// tarnadm monitor [--mirror port]: the port status file as a live full-screen
// display on the sysop's terminal, optionally mirrored to a viewer through a
// port's message pipe; tarnadm watch <port>: that viewer.
//
// Mirroring: the monitor's remote console sends its messages into the pipe
// of <port>, which the viewer owns. The monitor takes the pipe of port
// 96 + <port> for requests (outside the range of real ports, so it never
// takes a port process's messages); every message it sends names that port
// as its sender, and a viewer asks for the whole screen by sending "u"
// there.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "commands.h"
#include "charset.h"
#include "config.h"
#include "console.h"
#include "ipc.h"
#include "portinfo.h"
#include "remoteconsole.h"
#include "util.h"

namespace {

// The character set the user's terminal shows, from the locale settings:
// ISO 8859-1 for a Latin-1 locale, else plain ASCII (a UTF-8 terminal
// shows neither of the other sets correctly).
charsett terminalcharset() {
  const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  const char *value = nullptr;
  for (const char *n : names) {
    value = getenv(n);
    if (value && value[0]) break;
  }
  if (!value) return 2;
  textt low;
  textcopy(low, value);
  for (char *p = low; *p; ++p) *p = static_cast<char>(dncase(static_cast<unsigned char>(*p)));
  if (strstr(low, "utf")) return 2;
  if (strstr(low, "8859-1") || strstr(low, "8859_1") || strstr(low, "88591") || strstr(low, "latin1"))
    return 1;
  return 2;
}

// Reads a port number 0..95 from text; 0 = read, 1 = not a port.
int parseport(const char *text, unsigned *port) {
  if (!text || !text[0]) return 1;
  char *end;
  errno = 0;
  unsigned long v = strtoul(text, &end, 10);
  if (*end || errno || v >= portinfocount || text[0] == '-' || text[0] == '+') return 1;
  *port = static_cast<unsigned>(v);
  return 0;
}

// Replaces control bytes by blanks, so that texts from files and pipes
// cannot send their own escape sequences to the terminal.
void sanitize(char *s) {
  for (; *s; ++s)
    if (static_cast<unsigned char>(*s) < 32 || *s == 127) *s = ' ';
}

// One displayed port.
struct portrowt {
  unsigned port;
  uint32_t status;
  textt statustext;
  textt linename;
};

// The ports whose record holds a status, in port order.
std::vector<portrowt> readports() {
  std::vector<portrowt> rows;
  for (unsigned p = 0; p < portinfocount; ++p) {
    if (portinfo.read(p) != 0 || portinfo.readrecord.status == 0) continue;
    portrowt r;
    r.port = p;
    r.status = portinfo.readrecord.status;
    portinfo.getstatusstring(r.statustext);
    textcopy(r.linename, portinfo.readrecord.linename);
    sanitize(r.statustext);
    sanitize(r.linename);
    rows.push_back(r);
  }
  return rows;
}

// Colour of a port line by its status: free green, call yellow, error red,
// connected bright white, others white.
uint8_t statuscolor(uint32_t status) {
  switch (status) {
    case 2: return 10;
    case 3:
    case 4: return 11;
    case 5:
    case 6:
    case 7:
    case 8: return 15;
    case 9: return 9;
    default: return 7;
  }
}

// Columns the code page 437 byte c takes on a terminal showing the set
// shown (plain ASCII spells umlauts with two letters).
size_t columns(unsigned char c, charsett shown) {
  char in = static_cast<char>(c), out[8];
  return convert_out_str(0, shown, &in, 1, out, sizeof out);
}

// Copies as much of the code page 437 text src into dst as takes at most
// cols columns on a terminal showing shown, then blanks up to cols columns.
// dst holds size bytes.
void fitfield(char *dst, size_t size, const char *src, size_t cols, charsett shown) {
  size_t n = 0, used = 0;
  for (; src[n] && n + 1 < size; ++n) {
    size_t w = columns(static_cast<unsigned char>(src[n]), shown);
    if (used + w > cols) break;
    dst[n] = src[n];
    used += w;
  }
  for (; used < cols && n + 1 < size; ++used) dst[n++] = ' ';
  dst[n] = 0;
}

// Writes the code page 437 text on line y of s, cut and filled with blanks
// to the full width as the line shows it (one column less on the last line,
// so that the terminal never scrolls).
void putline(screent &s, unsigned y, const char *text) {
  unsigned w = s.width - (y == s.height ? 1u : 0u);
  char shown[1024];
  size_t n = convert_out_str(s.app_out, s.hw_out, text, strlen(text), shown, sizeof shown);
  if (n > w) n = w;
  memset(shown + n, ' ', w - n);
  shown[w] = 0;
  s.setcursor(1, y);
  // Already in the line's set: written without a second conversion.
  charsett app = s.app_out;
  s.app_out = s.hw_out;
  s.printf("%s", shown);
  s.app_out = app;
}

// Number of port lines a screen of s's height shows.
unsigned pagelines(const screent &s) { return s.height > 3 ? s.height - 3u : 1u; }

// Draws the whole picture: title, column heads, one line per port from
// top on, and the key help with the shown range. Columns are laid out for
// a terminal showing the set shown.
void drawmonitor(screent &s, const std::vector<portrowt> &rows, unsigned top, charsett shown) {
  char text[300];
  unsigned count = static_cast<unsigned>(rows.size());
  textprintf(text, sizeof text - 1, " tarnadm monitor  box %s  %u of %u ports with a status",
             config.boxname, count, portinfocount);
  s.setcolor(15, 4);
  putline(s, 1, text);
  s.setcolor(14, 0);
  putline(s, 2, " Port  Status                          Line");
  unsigned page = pagelines(s);
  for (unsigned i = 0; i < page; ++i) {
    unsigned y = 3 + i;
    if (y >= s.height) break;
    if (top + i < count) {
      const portrowt &r = rows[top + i];
      char status[128];
      fitfield(status, sizeof status, r.statustext, 30, shown);
      textprintf(text, sizeof text - 1, " %4u  %s  %s", r.port, status, r.linename);
      s.setcolor(statuscolor(r.status), 0);
    } else {
      text[0] = 0;
      s.setcolor(7, 0);
    }
    putline(s, y, text);
  }
  unsigned last = top + page < count ? top + page : count;
  if (count == 0)
    textprintf(text, sizeof text - 1, " q quit   no port has a status");
  else
    textprintf(text, sizeof text - 1, " q quit  Up/Down PgUp/PgDn Home/End scroll   ports %u-%u of %u",
               top + 1, last, count);
  s.setcolor(0, 7);
  putline(s, s.height, text);
  s.setcolor(7, 0);
}

// The monitor's mirror: a remote console whose messages go into the pipe of
// the viewer's port.
class mirrort : public remoteconsolet {
public:
  uint16_t viewerport = 0;
  uint32_t requester = 0;  // process id of the viewer whose request is handled

  // Sends one message into the viewer's pipe; without a viewer it is lost.
  void sendmsg(const char *message, size_t length) override {
    ipcmsgt msg;
    memset(&msg, 0, ipcheadersize);
    if (length > ipcmaxcontent) return;
    memcpy(msg.content, message, length);
    msg.length = static_cast<uint32_t>(length);
    ipc.send(viewerport, 0, msg);  // no viewer: the message is dropped
  }
  // "u": a viewer asks for the whole screen.
  void processmsg(const char *message, size_t length) override {
    if (length >= 1 && message[0] == 'u') start_update_screen(viewerport, requester);
  }
};

// Handles a key in the monitor; returns 1 when it ends the monitor.
int monitorkey(int key, unsigned *top, unsigned count, unsigned page) {
  unsigned maxtop = count > page ? count - page : 0;
  switch (key) {
    case 'q':
    case 'Q':
    case key_escape:
      return 1;
    case key_up: if (*top > 0) --*top; break;
    case key_down: ++*top; break;
    case key_pageup: *top = *top > page ? *top - page : 0; break;
    case key_pagedown: *top += page; break;
    case key_home: *top = 0; break;
    case key_end: *top = maxtop; break;
    default: break;
  }
  if (*top > maxtop) *top = maxtop;
  return 0;
}

// Opens the console on the own terminal for full-screen use; 0 = open.
int openconsole(consolet &con) {
  if (!isatty(STDOUT_FILENO)) {
    fprintf(stderr, "tarnadm: standard output is not a terminal\n");
    return 1;
  }
  if (con.assign("") != 0 || con.open() != 0) {
    fprintf(stderr, "tarnadm: the terminal cannot be opened\n");
    return 1;
  }
  con.set_app_out_charset(0);  // texts of the system are code page 437
  con.set_hw_charset(terminalcharset());
  con.set_usecolor(1);
  con.printf("\033[?25l");  // no cursor while the picture is live
  con.setcolor(7, 0);
  con.clrscr();
  return 0;
}

// Leaves the full-screen picture: plain attributes, empty screen, cursor
// shown and home, settings restored.
void closeconsole(consolet &con) {
  con.printf("\033[0m");
  con.clrscr();
  con.setcursor(1, 1);
  con.printf("\033[?25h");
  con.close();
}

}  // namespace

int cmd_monitor(cmdlinet &cl, int, char **) {
  unsigned mirrorport = 0;
  const char *mirrorarg = cl.getval("mirror");
  if (mirrorarg && parseport(mirrorarg, &mirrorport) != 0) {
    fprintf(stderr, "tarnadm: --mirror needs a port number from 0 to %u\n", portinfocount - 1);
    return 2;
  }
  mirrort mirror;
  if (mirrorarg) {
    mirror.viewerport = static_cast<uint16_t>(mirrorport);
    if (ipc.open(static_cast<uint16_t>(portinfocount + mirrorport)) != 0) {
      fprintf(stderr, "tarnadm: the request pipe of the mirror cannot be opened\n");
      return 1;
    }
  }
  consolet con;
  if (openconsole(con) != 0) return 1;
  if (mirrorarg) {
    mirror.width = con.width;
    mirror.height = con.height;
    mirror.open();
  }
  unsigned top = 0;
  for (;;) {
    if (con.updatesize()) {
      con.setcolor(7, 0);
      con.clrscr();
      if (mirrorarg) {
        mirror.close();
        mirror.width = con.width;
        mirror.height = con.height;
        mirror.open();
        mirror.start_update_screen(mirror.viewerport, mirror.requester);
      }
    }
    std::vector<portrowt> rows = readports();
    monitorkey(0, &top, static_cast<unsigned>(rows.size()), pagelines(con));
    drawmonitor(con, rows, top, con.hw_out);
    if (mirrorarg) drawmonitor(mirror, rows, top, con.hw_out);

    // Wait up to a second for a key or a viewer's request.
    struct pollfd fds[2] = {{con.infd, POLLIN, 0}, {mirrorarg ? ipc.fd : -1, POLLIN, 0}};
    if (poll(fds, 2, 1000) < 0 && errno != EINTR) break;
    if (mirrorarg) {
      ipcmsgt msg;
      while (ipc.receive(msg) == 0) {
        mirror.requester = msg.pid;
        mirror.processmsg(msg.content, msg.length);
      }
    }
    int quit = 0, key;
    while (!quit && (key = con.readkey()) != 0)
      quit = monitorkey(key, &top, static_cast<unsigned>(rows.size()), pagelines(con));
    if (quit || con.linegone) break;
  }
  if (mirrorarg) {
    mirror.clrscr();
    mirror.close();
    ipc.close();
  }
  closeconsole(con);
  return 0;
}

namespace {

// The viewer's picture: applies the mirror's messages to the own console,
// clipped to its size.
class viewert {
public:
  consolet &con;
  unsigned cx = 1, cy = 1;  // the remote cursor

  // A viewer drawing on the open console c.
  explicit viewert(consolet &c) : con(c) {}

  // Width usable on line y (the last line one less, so nothing scrolls).
  unsigned room(unsigned y) const { return con.width - (y == con.height ? 1u : 0u); }

  // Writes len bytes of code page 437 text at the remote cursor, as far as
  // they show on the own terminal.
  void text(const char *s, size_t len) {
    if (cy >= 1 && cy <= con.height && cx >= 1 && cx <= room(cy)) {
      char clean[256];
      size_t n = len < sizeof clean ? len : sizeof clean - 1;
      for (size_t i = 0; i < n; ++i)
        clean[i] = static_cast<unsigned char>(s[i]) < 32 || s[i] == 127 ? ' ' : s[i];
      char shown[1024];
      size_t w = convert_out_str(con.app_out, con.hw_out, clean, n, shown, sizeof shown);
      size_t fit = room(cy) - cx + 1;
      if (w > fit) w = fit;
      shown[w] = 0;
      con.setcursor(cx, cy);
      charsett app = con.app_out;
      con.app_out = con.hw_out;
      con.printf("%s", shown);
      con.app_out = app;
    }
    cx += static_cast<unsigned>(len);
  }

  // Draws one message of the mirror (type byte first) on the own terminal.
  void apply(const char *m, size_t len) {
    if (len == 0) return;
    const unsigned char *u = reinterpret_cast<const unsigned char *>(m);
    switch (m[0]) {
      case 'c':
        con.setcolor(7, 0);
        con.clrscr();
        cx = cy = 1;
        break;
      case 'l':
        if (len >= 2) {
          unsigned y = u[1] + 1u;
          size_t cells = (len - 2) / 2;
          char line[256];
          size_t n = cells < 255 ? cells : 255;
          for (size_t i = 0; i < n; ++i) line[i] = m[2 + 2 * i];
          unsigned sx = cx, sy = cy;
          cx = 1;
          cy = y;
          text(line, n);
          cx = sx;
          cy = sy;
        }
        break;
      case 'a':
        con.setcolor(7, 0);
        break;
      case 's':
        if (len >= 3) {
          cx = u[1];
          cy = u[2];
        }
        break;
      case 'p':
        if (len >= 2) text(m + 1, 1);
        break;
      case 'r':
        text(m + 1, len - 1);
        break;
      case 'e':
        if (cy >= 1 && cy <= con.height) {
          con.setcursor(1, cy);
          con.deleteline();
        }
        break;
      case 'i':
        if (cy >= 1 && cy <= con.height) {
          con.setcursor(1, cy);
          con.insertline();
        }
        break;
      default:
        break;
    }
  }
};

}  // namespace

int cmd_watch(cmdlinet &, int, char **argv) {
  unsigned port;
  if (parseport(argv[0], &port) != 0) {
    fprintf(stderr, "tarnadm: \"%s\" is not a port number from 0 to %u\n", argv[0],
            portinfocount - 1);
    return 2;
  }
  if (ipc.open(static_cast<uint16_t>(port)) != 0) {
    fprintf(stderr, "tarnadm: the pipe of port %u cannot be opened\n", port);
    return 1;
  }
  consolet con;
  if (openconsole(con) != 0) {
    ipc.close();
    return 1;
  }
  viewert view(con);
  char waiting[120];
  textprintf(waiting, sizeof waiting - 1, "Waiting for a monitor mirroring port %u (q quits)", port);
  con.setcursor(1, 1);
  con.printf("%s", waiting);
  uint32_t monitorpid = 0;
  for (;;) {
    struct pollfd fds[2] = {{con.infd, POLLIN, 0}, {ipc.fd, POLLIN, 0}};
    if (poll(fds, 2, 1000) < 0 && errno != EINTR) break;
    ipcmsgt msg;
    while (ipc.receive(msg) == 0) {
      if (msg.pid != monitorpid) {
        // A monitor we have not asked yet: ask it for the whole screen.
        monitorpid = msg.pid;
        ipcmsgt ask;
        memset(&ask, 0, ipcheadersize);
        ask.content[0] = 'u';
        ask.length = 1;
        ipc.send(msg.port, 0, ask);
      }
      view.apply(msg.content, msg.length);
    }
    int quit = 0, key;
    while (!quit && (key = con.readkey()) != 0) quit = key == 'q' || key == 'Q' || key == key_escape;
    if (quit || con.linegone) break;
    con.updatesize();
  }
  closeconsole(con);
  ipc.close();
  return 0;
}
