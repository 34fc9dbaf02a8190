// The port status file: one fixed-size record per port, in which every port
// process records what its line is doing, for status displays.
//
// File root + "system/clients/localhost.tarn/portinfo", mode 0600, exactly
// portinfocount records of portinforecordsize bytes, record n for port n.
// A record, little-endian:
//   offset 0    4    status 1..9, 0 = none
//   offset 4    100  the line's name, such as "Console"
//   offset 104  100  a text
//   offset 204  100  a name or an address, shown with statuses 5 to 8
//   offset 304  300  zero
//   offset 604  4    a number
//   offset 608  4    a number
//   offset 612  8    zero
// Texts are null-terminated, at most 99 characters.
#ifndef TARN_PORTINFO_H
#define TARN_PORTINFO_H

#include <cstddef>
#include <cstdint>

#include "util.h"

constexpr unsigned portinfocount = 96;
constexpr size_t portinforecordsize = 620;
constexpr long portinfofilesize = static_cast<long>(portinfocount * portinforecordsize);

// One record in memory.
struct portrecordt {
  uint32_t status;
  char linename[textmax + 1];
  char text[textmax + 1];
  char partner[textmax + 1];  // name or address for statuses 5 to 8
  uint32_t number1;
  uint32_t number2;

  // Status 0, empty texts, numbers 0.
  void clear();
  // Writes the record in its file layout into buf (portinforecordsize).
  void encode(unsigned char *buf) const;
  // Takes the record from its file layout; texts are cut to 99 characters.
  void decode(const unsigned char *buf);
};

class portinfot {
public:
  portrecordt readrecord;   // the record last read
  portrecordt writerecord;  // the record that write stores
  char path[pathmax + 1];   // the file, empty until first use
  int fd;
  uint8_t opened;

  portinfot();
  ~portinfot();
  portinfot(const portinfot &) = delete;
  portinfot &operator=(const portinfot &) = delete;

  // Closes the file when open and forgets the path and both flags. Run at
  // start-up.
  void initialize();
  // Opens the file for reading and writing (creating it, mode 0600, and its
  // directory, 0700, when missing; a symbolic link or anything but a regular
  // file there is refused). A file that cannot be opened ends the process
  // with the internal error "FATAL: Portinfo %s konnte nicht geöffnet
  // werden!". A file that is not exactly portinfofilesize bytes long is
  // replaced, with the warning "Warnung: Erstelle neue Portinfo.", by one of
  // empty records built in a temporary file and renamed over it, so no
  // reader ever sees it half made. Then prepares writerecord: status 1, line
  // "Console", text empty, partner "TARN", numbers 0.
  void open();
  // Reads record port into readrecord (opening the file on first use).
  // 0 = read; 1 = port out of range or the record could not be read
  // (readrecord is then empty).
  int read(unsigned port);
  // Writes writerecord as record port with one positioned write, so port
  // processes writing their own records never disturb each other (opening
  // the file on first use). 0 = written; 1 = port out of range or the write
  // failed.
  int write(unsigned port);
  // Writes the display text of readrecord's status into dst (textmax + 1):
  // 1 "- TARN -", 2 "- frei -", 3 and 4 "- Anruf -", 5 and 6 the partner,
  // 7 "Box <partner>", 8 "IP <partner>", 9 "- Error -", others empty.
  void getstatusstring(char *dst);
  // Closes the file when open.
  void close();
};

extern portinfot portinfo;

#endif
