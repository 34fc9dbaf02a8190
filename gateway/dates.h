// RFC 822 dates (Date, Expires) read into ZConnect dates.
#ifndef ZGATE_DATES_H
#define ZGATE_DATES_H

#include <ctime>

// Kinds of the words in zonetable.
enum { tok_month = 1, tok_zone = 5, tok_daylightzone = 6, tok_ignore = 7, tok_ampm = 8 };

// One word the zone position knows: name (<= 6 lower-case characters), kind,
// and for zones the offset in units of 30 minutes (bits 0-4) with bit 6 (0x40)
// set for zones west of UTC.
struct zonetokent {
  char name[7];
  unsigned char kind;
  unsigned char value;
};

constexpr int zonetablesize = 124;
// Sorted by name, for bisection.
extern const zonetokent zonetable[zonetablesize];

// Looks word up in zonetable: lower-cased (ASCII upper-case letters only),
// cut to 6 characters. Returns the entry or nullptr.
const zonetokent *findzonetoken(const char *word);

// Reads an RFC 822 date. Returns true with the instant as seconds since the
// epoch (UTC whatever the host zone) in instant and the sender's zone offset
// (minutes east of UTC, 0 outside -720..720) in offset; false with offset 0
// when the text is unreadable.
bool readrfcdate(const char *text, time_t &instant, int &offset);

// The instant of text, or -1 when it is unreadable (offset then 0).
time_t parsedate(const char *text, int *offset);

// Converts text into the ZConnect date "YYYYMMDDhhmmssW+h:mm" in result
// (>= 200 bytes; also the working copy of the text). An unreadable date is
// logged (tag "uucpdatetozc") and replaced by the current time with W+0:00.
// Returns 0 when the date was read, 1 when it was not.
int uucpdatetozc(const char *text, char *result);

#endif
