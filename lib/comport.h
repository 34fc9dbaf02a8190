// A modem line on a serial port, or a TCP connection taking a modem line's
// place; and helpers acting on any serial descriptor.
#ifndef TARN_COMPORT_H
#define TARN_COMPORT_H

#include <cstdint>

#include "devterminal.h"

class comportt : public devterminalt {
public:
  uint32_t peeraddr;  // socket peer, IPv4 in network order
  uint16_t peerport;  // socket peer's port
  int socketmode;     // the line is a TCP connection (chosen before opensocket)

  comportt();
  ~comportt() override;

  // Hangs the modem up by dropping DTR (serial mode only): speed 0, the
  // saved settings, speed 0 again, a pause of 1 to 4 seconds, the settings
  // restored. Bounded by 20 seconds in all.
  virtual void dtrtoggle();
  // 1 while the carrier is present: in socket mode while the connection is
  // established or being established, on a serial line when the carrier
  // detect line is set. A line whose state cannot be read has no carrier.
  virtual int dcd();
  // Serial parameters (serial mode only): speed (a standard rate from 50 to
  // 115200; 0 and others leave the speed), parity 'E' or 'O' (else none),
  // databits 5 to 8 (as number or digit character, else 8); raw mode with
  // hardware flow control, reads return after 1 byte or 0.5 s; then RTS is
  // raised. 0 = applied, 1 = the line refused them.
  virtual int setparms(long speed, int parity, int databits);
  // Chooses and opens the serial device: "2" /dev/cua2, "ttyS0" /dev/ttyS0,
  // "/path" as it stands; "" fails. Clears socket mode. 0 = opened.
  virtual int assign(const char *name);
  // Connects to peeraddr:peerport (waiting at most 20 seconds) and makes
  // the connection the line's descriptor, in socket mode. 0 = connected;
  // 1 = failed, logged as "socket failed!" or "connect failed!".
  virtual int opensocket();
};

// The settings setparms applies, made from the line's current settings t.
void makeparms(struct termios &t, long speed, int parity, int databits);

// Raises RTS on a serial descriptor. 0 = done, 1 = the modem lines cannot
// be read or set.
int m_setrts(int fd);
// Sets CLOCAL: the line ignores the modem status lines. 0 = done.
int m_nohang(int fd);
// Discards input and output not yet transferred. 0 = done.
int m_flush(int fd);

#endif
