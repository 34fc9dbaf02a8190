// The screen interface of every dialogue (screent) and its implementation
// for terminals that understand ANSI escape sequences (ansiscreent), which
// turns keys arriving as escape sequences into PC key codes.
#ifndef TARN_SCREEN_H
#define TARN_SCREEN_H

#include <cstdint>

#include "util.h"

// Key codes of readkey beyond plain bytes: PC scan codes times 256.
enum : int {
  key_enter = 10,
  key_backspace = 8,
  key_escape = 27,
  key_nul = 768,
  key_up = 18432,
  key_down = 20480,
  key_right = 19712,
  key_left = 19200,
  key_home = 18176,
  key_end = 20224,
  key_pageup = 18688,
  key_pagedown = 20736,
  key_f1 = 15104,
  key_f2 = 15360,
  key_f3 = 15616,
  key_f4 = 15872,
  key_f5 = 16128,
  key_f6 = 16384,
  key_f7 = 16640,
  key_f8 = 16896,
  key_f9 = 17152,
  key_f10 = 17408,
  key_f11 = 34048,
  key_f12 = 34304,
};

// Longest text one printf call writes; longer formatted text is cut.
constexpr int screenprintfmax = 1998;

class screent {
public:
  uint8_t width;      // columns, 80
  uint8_t height;     // lines, 24
  charsett app_in;    // set the application expects for input, 0
  charsett app_out;   // set the application writes in, 0
  charsett hw_in;     // set the line delivers, 0
  charsett hw_out;    // set the line displays, 0
  uint8_t usecolor;   // colours are used, 1
  uint8_t fg1, fg2, fg3;  // foreground colours of the attributes 1 to 3
  uint8_t bg1, bg2, bg3;  // background colours of the attributes 1 to 3

  screent();
  screent(const screent &) = delete;
  screent &operator=(const screent &) = delete;

  // Writes formatted text at the cursor; returns the number of bytes of
  // text. The base screen writes nothing and returns 0.
  virtual int printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // Writes one byte unconverted.
  virtual void putch(int c);
  // The next key (see the key codes above; bytes from 0x80 as 0xFF80 to
  // 0xFFFF), or 0 when none is waiting.
  virtual int readkey();
  // readkey; when no key is waiting, waitkey and readkey once more.
  virtual int doreadkey();
  // Reads and drops keys until none is waiting.
  virtual void flushkeys();
  // Reads one byte of input into *buffer: 1 = read, 0 = none waiting.
  virtual int readchar(char *buffer);
  // Waits until input can be read.
  virtual void waitkey();
  virtual void clrscr();
  // Chooses attribute attr (1 to 3, 10, 11 or 255), highlighted or not.
  virtual void setattr(uint8_t attr, int highlight);
  // Chooses foreground and background colour (0 to 15, 16 = leave).
  virtual void setcolor(uint8_t fg, uint8_t bg);
  // Cursor to column x, line y (both from 1).
  virtual void setcursor(unsigned x, unsigned y);
  virtual void setcursorx(unsigned x);
  virtual void movecursor(int dx, int dy);
  virtual void deleteline();
  virtual void insertline();
  virtual void cleareol();
  // Makes the screen ready; 0 = ready, 1 = failed.
  virtual int open();
  virtual void close();
  // Draws a single-line frame with the corners x1,y1 and x2,y2 (inclusive)
  // in code page 437 frame characters, through printf (so converted).
  virtual void box(unsigned x1, unsigned y1, unsigned x2, unsigned y2);
  virtual void set_app_out_charset(charsett set);
  // Sets the line's character set for input and output.
  virtual void set_hw_charset(charsett set);
  virtual void set_usecolor(int flag);
  // Stores the screen size; a width or height of 0 or beyond 255 is
  // refused (1) and changes nothing. 0 = stored.
  virtual int set_screensize(unsigned width, unsigned height);
  virtual ~screent();
};

class ansiscreent : public screent {
public:
  static constexpr int escbuffersize = 10;
  char escbuffer[escbuffersize];  // bytes of an unfinished or unknown sequence
  int escpos;                     // next byte of escbuffer to hand out
  int esccount;                   // bytes held in escbuffer

  ansiscreent();
  ~ansiscreent() override;

  int readkey() override;
  void clrscr() override;
  // Writes "\033[0m", then the attribute's colours or modes; an unknown
  // attribute is an internal error that ends the process.
  void setattr(uint8_t attr, int highlight) override;
  void setcolor(uint8_t fg, uint8_t bg) override;
  void setcursor(unsigned x, unsigned y) override;
  void setcursorx(unsigned x) override;
  void movecursor(int dx, int dy) override;
  void deleteline() override;
  void insertline() override;
  void cleareol() override;
  // 80 x 24, output in plain ASCII until the caller sets another set.
  int open() override;
  // Asks the terminal for the cursor position after placing it on line 100
  // and takes the line number of the answer ("\033[40;1R") as height.
  // Returns 0 when the terminal answered, 1 when not.
  virtual int getsize();
  // Waits up to one second for more input (the rest of an escape sequence).
  virtual void processescwait();

protected:
  // The escape decoding after an ESC: the key code of a known sequence, or
  // 27 with the bytes read kept for the following readkey calls.
  int decodeescape();
  // Reads the next byte of a sequence, waiting once when none is there;
  // 1 = got one, 0 = none came.
  int nextescbyte(char *c);
  // The key code of a plain byte: Enter, NUL, Backspace mappings and the
  // input conversion, bytes from 0x80 sign-extended into 16 bits.
  int plainkey(unsigned char c);
};

// The key table: sequence without the leading ESC (an "O" first counts as
// "["), and its code, in the order in which they are compared.
struct keymapt {
  const char *sequence;
  int code;
};
extern const keymapt keymaps[];
extern const int keymapcount;

#endif
