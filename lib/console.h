// A local text console: a Linux virtual console or another tty, with
// screen-size detection and the Linux console's character-map switch.
#ifndef TARN_CONSOLE_H
#define TARN_CONSOLE_H

#include "devterminal.h"

class consolet : public devterminalt {
public:
  int linuxconsole;  // the line is a Linux virtual console

  consolet();
  ~consolet() override;

  // Chooses and opens the console device: "" or "tty" the own terminal
  // (standard output; a Linux console when TERM is "linux"), "3" /dev/tty3
  // (a Linux console), "ttyS1" /dev/ttyS1, "/path" as it stands; a leading
  // "/dev/" is ignored. 0 = opened, 1 = failed (logged).
  virtual int assign(const char *name);
  // devterminalt::open, ISO 8859-1 both ways (code page 437 output on a
  // Linux console), and the terminal's window size, kept within 80..200
  // columns and 24..200 lines (else 80 x 24).
  int open() override;
  // ISO 8859-1 output again, the output sent (unless the line is gone),
  // then devterminalt::close.
  void close() override;
  int printf(const char *format, ...) override __attribute__((format(printf, 2, 3)));
  // Stores app_out; a Linux console switches its character map (ESC "(U"
  // for code page 437, ESC "(B" for ISO 8859-1) when the set changes.
  void set_app_out_charset(charsett set) override;
  // Ignored on a Linux console (its map follows app_out); else sets hw_in
  // and hw_out.
  void set_hw_charset(charsett set) override;
  // Reads the terminal's window size again (80..200 x 24..200, else 80 x
  // 24); returns 1 when width or height changed, else 0.
  int updatesize();
};

#endif
