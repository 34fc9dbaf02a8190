// The remote console: a shadow screen and its messages.
#include "remoteconsole.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"

// The shadow does not exist until open; the cursor starts at 1,1.
remoteconsolet::remoteconsolet()
    : shadow(nullptr), attribute(255), cursorx(1), cursory(1), currentviewer(0) {
  memset(viewers, 0, sizeof viewers);
}

remoteconsolet::~remoteconsolet() { free(shadow); }

uint8_t *remoteconsolet::cell(unsigned x, unsigned y) {
  if (shadow == nullptr || x < 1 || y < 1 || x > width || y > height) return nullptr;
  return shadow + 2 * ((y - 1) * width + (x - 1));
}

// Any previous shadow is freed, so open can be called again after width or height change.
int remoteconsolet::open() {
  if (width == 0 || height == 0) return 1;
  free(shadow);
  shadow = static_cast<uint8_t *>(malloc(2u * width * height));
  if (shadow == nullptr) logf.internalerror("remoteconsolet::open", "malloc failed");
  memset(viewers, 0, sizeof viewers);
  currentviewer = 0;
  // clrscr fills the new cells and sends "c", so a successful open emits exactly that one message.
  clrscr();
  return 0;
}

// Resetting shadow makes cell and start_update_screen treat the console as closed.
void remoteconsolet::close() {
  free(shadow);
  shadow = nullptr;
}

void remoteconsolet::clrscr() {
  if (shadow)
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
      shadow[2 * i] = ' ';
      shadow[2 * i + 1] = attribute;
    }
  // The cursor reset and the "c" message happen even when no shadow exists.
  cursorx = cursory = 1;
  sendmsg("c", 1);
}

int remoteconsolet::printf(const char *format, ...) {
  // Byte 0 is kept for the "r" type, followed by up to remoteprintfmax characters and vsnprintf's
  // terminator.
  char msg[1 + remoteprintfmax + 1];
  va_list args;
  va_start(args, format);
  // len is the length of the full text, which can exceed what was stored; it is clamped below so
  // only stored characters are copied.
  int len = vsnprintf(msg + 1, remoteprintfmax + 1, format, args);
  va_end(args);
  if (len <= 0) return 0;
  if (len > remoteprintfmax) len = remoteprintfmax;
  // Refuses text whose last character would fall past column width. At cursor 75 on 80 columns, 6
  // characters end at column 80 and are accepted; 7 are not.
  if (cell(cursorx, cursory) == nullptr || cursorx + len > width + 1) return 0;
  uint8_t *c = cell(cursorx, cursory);
  for (int i = 0; i < len; ++i) {
    c[2 * i] = static_cast<uint8_t>(msg[1 + i]);
    c[2 * i + 1] = attribute;
  }
  // After text that reaches the last column, the cursor stands at width+1, off the screen, so cell
  // refuses later writes there.
  cursorx = static_cast<uint8_t>(cursorx + len);
  msg[0] = 'r';
  // The type byte plus len characters, without the terminator.
  sendmsg(msg, static_cast<size_t>(len) + 1);
  return len;
}

void remoteconsolet::putch(int ch) {
  uint8_t *c = cell(cursorx, cursory);
  if (c == nullptr) return;
  c[0] = static_cast<uint8_t>(ch);
  c[1] = attribute;
  // No wrap to the next line: the cursor simply moves one column.
  cursorx++;
  char msg[2] = {'p', static_cast<char>(ch)};
  sendmsg(msg, 2);
}

void remoteconsolet::setattr(uint8_t, int) {
  attribute = 0;
  char msg[2] = {'a', 0};
  sendmsg(msg, 2);
}

void remoteconsolet::setcolor(uint8_t, uint8_t) { setattr(0, 0); }

// Stored without checks and cut to a byte; printf and putch check the position through cell.
void remoteconsolet::setcursor(unsigned x, unsigned y) {
  cursorx = static_cast<uint8_t>(x);
  cursory = static_cast<uint8_t>(y);
  char msg[3] = {'s', static_cast<char>(cursorx), static_cast<char>(cursory)};
  sendmsg(msg, 3);
}

void remoteconsolet::setcursorx(unsigned x) { setcursor(x, cursory); }

// Clamping is done in int before the cast, so negative results become 1: x 3 moved by -5 gives 1.
void remoteconsolet::movecursor(int dx, int dy) {
  int x = cursorx + dx, y = cursory + dy;
  if (x > width) x = width;
  if (x < 1) x = 1;
  if (y > height) y = height;
  if (y < 1) y = 1;
  setcursor(static_cast<unsigned>(x), static_cast<unsigned>(y));
}

void remoteconsolet::deleteline() { sendmsg("e", 1); }
void remoteconsolet::insertline() { sendmsg("i", 1); }
void remoteconsolet::cleareol() {}
int remoteconsolet::readkey() { return 0; }
int remoteconsolet::readchar(char *) { return 0; }
void remoteconsolet::waitkey() {}
int remoteconsolet::set_screensize(unsigned, unsigned) { return 0; }
void remoteconsolet::processmsg(const char *, size_t) {}
void remoteconsolet::sendmsg(const char *, size_t) {}

// currentviewer names the viewer while the picture is sent and returns to 0 afterwards.
int remoteconsolet::start_update_screen(uint16_t viewer, uint32_t value) {
  if (viewer >= remoteviewers || shadow == nullptr) return 1;
  viewers[viewer] = value;
  currentviewer = viewer;
  // Room for the type, the line number and 255 two-byte cells.
  char msg[2 + 2 * 255];
  msg[0] = 'd';
  msg[1] = static_cast<char>(width);
  msg[2] = static_cast<char>(height);
  sendmsg(msg, 3);
  sendmsg("c", 1);
  // Lines are numbered from 0 in "l", unlike the cursor. Each message carries 2*width bytes copied
  // from the shadow.
  for (unsigned y = 0; y < height; ++y) {
    msg[0] = 'l';
    msg[1] = static_cast<char>(y);
    memcpy(msg + 2, shadow + 2 * y * width, 2u * width);
    sendmsg(msg, 2 + 2u * width);
  }
  msg[0] = 'a';
  msg[1] = static_cast<char>(attribute);
  sendmsg(msg, 2);
  msg[0] = 's';
  msg[1] = static_cast<char>(cursorx);
  msg[2] = static_cast<char>(cursory);
  sendmsg(msg, 3);
  currentviewer = 0;
  return 0;
}
