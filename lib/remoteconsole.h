// A screen that writes to no terminal of its own: it keeps a shadow copy of
// the picture and turns every screen operation into a short message for a
// remote viewer. How messages travel is up to a derived class (sendmsg and
// processmsg are empty here).
//
// Messages (first byte the type, numbers single bytes):
//   "d" width height        screen dimensions
//   "c"                     clear the screen, cursor to 1,1
//   "l" line {char attr}*   one whole screen line (line counted from 0)
//   "a" attribute           current attribute
//   "s" column line         cursor position (from 1)
//   "p" char                one character at the cursor
//   "r" text                text at the cursor
//   "e" / "i"               delete / insert a line at the cursor
#ifndef TARN_REMOTECONSOLE_H
#define TARN_REMOTECONSOLE_H

#include <cstddef>
#include <cstdint>

#include "screen.h"

// Longest text of one remote printf.
constexpr int remoteprintfmax = 1999;
// Number of viewers the viewer table holds.
constexpr int remoteviewers = 96;

class remoteconsolet : public screent {
public:
  uint8_t *shadow;      // width x height cells of character and attribute byte
  uint8_t attribute;    // stored with written characters; 255 until setattr/setcolor
  uint8_t cursorx;      // column of the next character, from 1
  uint8_t cursory;      // line of the next character, from 1
  uint32_t viewers[remoteviewers];  // value recorded per viewer
  uint16_t currentviewer;           // viewer being updated, 0 otherwise

  remoteconsolet();
  ~remoteconsolet() override;

  // Allocates the shadow screen for width x height (an allocation failure
  // ends the process: "malloc failed"), clears the viewer table and the
  // screen. A size of 0 is refused (1). 0 = open.
  int open() override;
  // Frees the shadow screen.
  void close() override;
  // Blanks every cell with the current attribute, cursor to 1,1, sends "c".
  void clrscr() override;
  // Formats at most 1999 characters. Text that would run past the end of
  // the line, or a cursor outside the screen, writes and sends nothing and
  // returns 0; else the cells are written, the cursor advances and "r" is
  // sent. Returns the length written.
  int printf(const char *format, ...) override __attribute__((format(printf, 2, 3)));
  // Stores c at the cursor when the cursor is on the screen, advances and
  // sends "p".
  void putch(int c) override;
  // Both set the current attribute to 0 and send "a", 0.
  void setattr(uint8_t attr, int highlight) override;
  void setcolor(uint8_t fg, uint8_t bg) override;
  void setcursor(unsigned x, unsigned y) override;
  void setcursorx(unsigned x) override;
  // Moves the cursor, kept within the screen, and sends "s".
  void movecursor(int dx, int dy) override;
  // Send "e" or "i"; the shadow screen is not changed.
  void deleteline() override;
  void insertline() override;
  // No keyboard and no size change of its own: these do nothing.
  void cleareol() override;
  int readkey() override;
  int readchar(char *buffer) override;
  void waitkey() override;
  int set_screensize(unsigned width, unsigned height) override;

  // A message from a viewer (empty here).
  virtual void processmsg(const char *message, size_t length);
  // Records value for viewer (below remoteviewers) and sends it the whole
  // picture: "d", "c", one "l" per line, "a" and "s". 0 = sent, 1 = no
  // such viewer or the console is not open.
  virtual int start_update_screen(uint16_t viewer, uint32_t value);
  // Hands one message to the transport (empty here).
  virtual void sendmsg(const char *message, size_t length);

  // The cell of column x, line y (both from 1), or nullptr off the screen.
  uint8_t *cell(unsigned x, unsigned y);
};

#endif
