// The screen interface and the ANSI terminal: escape sequences written for
// the screen operations, the key table and the escape decoding of input.
#include "screen.h"

#include <cstdlib>
#include <cstring>

#include "charset.h"
#include "log.h"

// decodeescape compares the buffer with these entries in order after every byte, so a shorter
// entry answers before a longer one it begins. For example "[3" (Page Up) wins over "[3~" and "[2"
// over "[20~", and the longer sequence's remaining bytes come out as plain keys.
const keymapt keymaps[] = {
    {"[A", key_up},        {"[x", key_up},
    {"[B", key_down},      {"[r", key_down},
    {"[C", key_right},     {"[v", key_right},
    {"[D", key_left},      {"[t", key_left},
    {"[H", key_home},      {"[W", key_home},      {"[1~", key_home},   {"[2", key_home},
    {"[7~", key_home},     {"[w", key_home},
    {"[K", key_end},       {"[F", key_end},       {"[Q", key_end},     {"[4~", key_end},
    {"[8~", key_end},      {"[q", key_end},       {"[e", key_end},
    {"[Y", key_pageup},    {"[3", key_pageup},    {"[5~", key_pageup}, {"[5z", key_pageup},
    {"[y", key_pageup},
    {"[S", key_pagedown},  {"[6~", key_pagedown}, {"[6z", key_pagedown}, {"[s", key_pagedown},
    {"[[A", key_f1},       {"[11~", key_f1},
    {"[[B", key_f2},       {"[12~", key_f2},
    {"[[C", key_f3},       {"[13~", key_f3},
    {"[[D", key_f4},       {"[14~", key_f4},
    {"[[E", key_f5},       {"[15~", key_f5},
    {"[17~", key_f6},
    {"[18~", key_f7},
    {"[19~", key_f8},
    {"[20~", key_f9},
    {"[21~", key_f10},
    {"[23~", key_f11},
    {"[24~", key_f12},
    {"[3~", key_backspace}, {"[h", key_backspace},
    {"[M", key_enter},
};
const int keymapcount = sizeof(keymaps) / sizeof(keymaps[0]);

// ---- screent: the interface with its stored settings ----

screent::screent()
    : width(80), height(24), app_in(0), app_out(0), hw_in(0), hw_out(0), usecolor(1),
      fg1(0), fg2(0), fg3(0), bg1(0), bg2(0), bg3(0) {}

screent::~screent() {}

// The base screen has no line: output is dropped and readkey never yields a key, so on it
// doreadkey returns 0 and flushkeys returns at once.
int screent::printf(const char *, ...) { return 0; }
void screent::putch(int) {}
int screent::readkey() { return 0; }

int screent::doreadkey() {
  int key = readkey();
  if (key == 0) {
    waitkey();
    key = readkey();
  }
  return key;
}

// On ansiscreent readkey also hands out the bytes kept in escbuffer, so this drains them together
// with the waiting input.
void screent::flushkeys() {
  while (readkey() != 0) {
  }
}

int screent::readchar(char *) { return 0; }
void screent::waitkey() {}
void screent::clrscr() {}
void screent::setattr(uint8_t, int) {}
void screent::setcolor(uint8_t, uint8_t) {}
void screent::setcursor(unsigned, unsigned) {}
void screent::setcursorx(unsigned) {}
void screent::movecursor(int, int) {}
void screent::deleteline() {}
void screent::insertline() {}
void screent::cleareol() {}
int screent::open() { return 0; }
void screent::close() {}

void screent::box(unsigned x1, unsigned y1, unsigned x2, unsigned y2) {
  // Corners that are not strictly ordered, lie off the screen or sit at 0 draw nothing. Since x2
  // <= width <= 255, inner is at most 253 and fits line.
  if (x2 <= x1 || y2 <= y1 || x2 > width || y2 > height || x1 < 1 || y1 < 1) return;
  // Code page 437 frame characters; printf converts them for the line.
  char line[256 + 1];
  // Example box(2,1,5,3): inner = 2, top DA C4 C4 BF, one middle row with B3 at columns 2 and 5,
  // then C0 C4 C4 D9.
  unsigned inner = x2 - x1 - 1;
  line[0] = '\xDA';
  memset(line + 1, '\xC4', inner);
  line[inner + 1] = '\xBF';
  line[inner + 2] = 0;
  // printf converts from app_out, so set 0 is used while the frame bytes are written and the
  // caller's set is put back afterwards.
  charsett saved = app_out;
  app_out = 0;
  setcursor(x1, y1);
  printf("%s", line);
  for (unsigned y = y1 + 1; y < y2; ++y) {
    setcursor(x1, y);
    printf("\xB3");
    setcursor(x2, y);
    printf("\xB3");
  }
  line[0] = '\xC0';
  line[inner + 1] = '\xD9';
  setcursor(x1, y2);
  printf("%s", line);
  app_out = saved;
}

void screent::set_app_out_charset(charsett set) { app_out = set; }

void screent::set_hw_charset(charsett set) {
  hw_in = set;
  hw_out = set;
}

void screent::set_usecolor(int flag) { usecolor = flag ? 1 : 0; }

int screent::set_screensize(unsigned w, unsigned h) {
  if (w == 0 || h == 0 || w > 255 || h > 255) return 1;
  width = static_cast<uint8_t>(w);
  height = static_cast<uint8_t>(h);
  return 0;
}

// ---- ansiscreent: escape sequences out, key decoding in ----

ansiscreent::ansiscreent() : escpos(0), esccount(0) { memset(escbuffer, 0, sizeof escbuffer); }

ansiscreent::~ansiscreent() {}

// Clears the escape state so bytes kept from an earlier sequence are not handed out after opening.
int ansiscreent::open() {
  width = 80;
  height = 24;
  hw_out = 2;
  escpos = esccount = 0;
  return 0;
}

void ansiscreent::clrscr() { printf("\033[2J"); }

void ansiscreent::setcolor(uint8_t fg, uint8_t bg) {
  printf("\033[m");
  // fg % 8 picks 30 to 37 (bg gives 40 to 47), and bit 8 of fg adds bold while that bit of bg is
  // dropped. Example setcolor(15, 1): reset, 37, 41, bold.
  if (fg < 16) printf("\033[3%um", fg % 8u);
  if (bg < 16) printf("\033[4%um", bg % 8u);
  if (fg & 8) printf("\033[1m");
}

void ansiscreent::setattr(uint8_t attr, int highlight) {
  printf("\033[0m");
  switch (attr) {
    case 1:
    case 2:
    case 3: {
      uint8_t fg = attr == 1 ? fg1 : attr == 2 ? fg2 : fg3;
      uint8_t bg = attr == 1 ? bg1 : attr == 2 ? bg2 : bg3;
      // Highlight adds 8, which setcolor turns into bold: fg1 = 2, bg1 = 4 highlighted gives 32,
      // 44 and 1m.
      if (usecolor) setcolor(static_cast<uint8_t>(highlight ? fg + 8 : fg), bg);
      else if (highlight) printf("\033[1m");
      break;
    }
    case 10:
      // With colour: white on black, or on blue when highlighted. Without it, reverse video plus
      // underline when highlighted.
      if (usecolor) {
        setcolor(7, highlight ? 4 : 0);
      } else {
        printf("\033[7m");
        if (highlight) printf("\033[4m");
      }
      break;
    case 11:
      if (usecolor) {
        setcolor(6, highlight ? 4 : 0);
      } else {
        printf("\033[7m");
        printf("\033[4m");
      }
      break;
    case 255:
      if (highlight) printf("\033[1m");
      break;
    default:
      logf.internalerror("ansiscreent::setattr", "unbekanntes Attribut");
  }
}

// ANSI takes the line before the column: setcursor(5, 7) writes \033[7;5H.
void ansiscreent::setcursor(unsigned x, unsigned y) { printf("\033[%u;%uH", y, x); }

void ansiscreent::setcursorx(unsigned x) { printf("\033[;%uH", x); }

void ansiscreent::movecursor(int dx, int dy) {
  // The cast comes before the negation, so the unsigned result is the distance (dx = -3 gives 3).
  // A zero move writes nothing.
  if (dx < 0) printf("\033[%uD", -static_cast<unsigned>(dx));
  else if (dx > 0) printf("\033[%uC", static_cast<unsigned>(dx));
  if (dy < 0) printf("\033[%uA", -static_cast<unsigned>(dy));
  else if (dy > 0) printf("\033[%uB", static_cast<unsigned>(dy));
}

void ansiscreent::deleteline() { printf("\033[1M"); }
void ansiscreent::insertline() { printf("\033[1L"); }
void ansiscreent::cleareol() { printf("\033[K"); }

void ansiscreent::processescwait() {}

int ansiscreent::plainkey(unsigned char c) {
  if (c == 13) return key_enter;
  if (c == 0) return key_nul;
  if (c == 127) return key_backspace;
  // ESC, Backspace and LF keep their codes, and every other byte goes through convert_in_char from
  // hw_in to app_in.
  if (c != 27 && c != 8 && c != 10) c = convert_in_char(hw_in, app_in, c);
  if (c >= 0x80) return 0xFF00 | c;
  return c;
}

int ansiscreent::readkey() {
  // Bytes kept by decodeescape come first, one per call, each treated as a plain key. The buffer
  // is reset when its last byte is taken.
  if (escpos < esccount) {
    unsigned char c = static_cast<unsigned char>(escbuffer[escpos++]);
    if (escpos >= esccount) escpos = esccount = 0;
    return plainkey(c);
  }
  escpos = esccount = 0;
  char c;
  if (!readchar(&c)) return 0;
  if (c == 27) return decodeescape();
  return plainkey(static_cast<unsigned char>(c));
}

int ansiscreent::nextescbyte(char *c) {
  // At most one wait per byte, so a byte arriving later than processescwait's wait ends the
  // decoding with Escape.
  if (readchar(c)) return 1;
  processescwait();
  return readchar(c);
}

int ansiscreent::decodeescape() {
  escpos = esccount = 0;
  char c;
  if (!nextescbyte(&c)) return key_escape;
  // NUL becomes '*', which no table entry contains, and is later handed out as '*'.
  if (c == 0) c = '*';
  // Only the first byte is mapped, so ESC O A matches "[A" and ESC O [ A matches "[[A".
  if (c == 'O') c = '[';
  escbuffer[esccount++] = c;
  // Any other first byte gives Escape with that byte kept: ESC x yields 27, then 'x'.
  if (c != '[') return key_escape;
  for (;;) {
    if (!nextescbyte(&c)) return key_escape;
    if (c == 0) c = '*';
    escbuffer[esccount++] = c;
    for (int i = 0; i < keymapcount; ++i) {
      const char *seq = keymaps[i].sequence;
      if (static_cast<int>(strlen(seq)) == esccount && memcmp(seq, escbuffer, esccount) == 0) {
        escpos = esccount = 0;
        return keymaps[i].code;
      }
    }
    // More than 5 bytes without a match: an unknown sequence, handed out
    // byte by byte by the following readkey calls.
    if (esccount > 5) return key_escape;
  }
}

int ansiscreent::getsize() {
  setcursor(1, 100);
  printf("\033[6n");
  processescwait();
  char c;
  bool gotesc = false;
  // Only input already waiting after the one wait is scanned for ESC, and keys typed before the
  // answer are dropped.
  while (readchar(&c)) {
    if (c == 27) {
      gotesc = true;
      break;
    }
  }
  if (!gotesc) {
    printf("\r                   \r");
    return 1;
  }
  char answer[20];
  int n = 0;
  // The answer is read through 'R' (at most 19 bytes), so "[40;1R" is consumed whole and nothing
  // is left for readkey.
  while (n < 19 && nextescbyte(&c)) {
    answer[n++] = c;
    if (c == 'R') break;
  }
  answer[n] = 0;
  if (answer[0] == '[') {
    // strtol stops at ';'. A 0 or a non-number leaves height unchanged, and more than 255 is cut
    // to 255.
    long lines = strtol(answer + 1, nullptr, 10);
    if (lines > 255) lines = 255;
    if (lines > 0) height = static_cast<uint8_t>(lines);
  }
  return 0;
}
