// An ANSI terminal on a device: a tty, a serial line, a socket or standard
// output. Raw mode while open, every wait bounded by 20 seconds, output
// drained every 1000 bytes, and a line-gone flag once the line has hung up.
#ifndef TARN_DEVTERMINAL_H
#define TARN_DEVTERMINAL_H

#include <termios.h>

#include <cstdarg>
#include <cstddef>

#include "screen.h"

// Longest a single write, read or drain may wait for the line, seconds.
constexpr int lineguardseconds = 20;

class devterminalt : public ansiscreent {
public:
  int fd;                   // the line; standard output when no device is named
  int infd;                 // where keys are read: fd, or standard input for standard output
  char device[pathmax + 1]; // device path given to assign_to_file ("" = standard output)
  struct termios saved;     // the line's settings when open began
  int savedvalid;           // saved holds settings to restore
  int savedflags;           // the descriptor's file status flags when open began
  int isopen;               // open done and close not yet
  int linegone;             // the line hung up: input and output do nothing
  unsigned long written;    // bytes written since the last drain
  unsigned long drainlimit; // drain after this many bytes (1000)
  int issocket;             // fd is a socket (written with send, no SIGPIPE)
  int openinfd;             // infd as it was when open began
  int guardseconds;         // longest wait of one write or drain (20)

  devterminalt();
  ~devterminalt() override;

  // Makes the descriptor non-blocking, saves its terminal settings and
  // switches it to raw mode, then ansiscreent::open. The settings and file
  // flags are restored by close, at process exit and when the process is
  // ended by SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGABRT. 0 = open.
  int open() override;
  // Restores the saved settings and flags and closes the descriptor unless
  // it is standard output.
  void close() override;
  // Formats at most 1998 characters (longer text is cut and the cut logged),
  // converts them from app_out to hw_out and writes them. Returns the
  // number of bytes of formatted text.
  int printf(const char *format, ...) override __attribute__((format(printf, 2, 3)));
  void putch(int c) override;
  int readchar(char *buffer) override;
  // Waits until input is readable (or the line is gone).
  void waitkey() override;
  void processescwait() override;
  // Discards output not yet sent.
  virtual void flush();
  // Opens the device path for reading and writing (standard output when
  // path is empty). Only character devices are taken. A failure is logged
  // ("Failed to open "%s"") and leaves fd at -1. Resets the byte count and
  // sets the drain threshold 1000. 0 = opened, 1 = failed.
  virtual int assign_to_file(const char *path);
  // Waits up to ms milliseconds (-1: without limit) for input; 1 = input
  // is readable, 0 = none (time-out, signal, or the line is gone).
  int waitinput(int ms);
  // Writes len bytes as they stand, waiting at most 20 seconds for the line;
  // a line that hangs up sets linegone. Returns the bytes written.
  size_t writeraw(const char *data, size_t len);
  // Waits until written output has left (at most 20 seconds).
  void drain();

protected:
  // printf's body: source names the caller in the overflow log line.
  int vprintfsource(const char *source, const char *format, va_list args);
};

#endif
