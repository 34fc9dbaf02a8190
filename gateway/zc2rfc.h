// ZConnect -> RFC conversion: one ZConnect message read from a buffer is
// written as an RFC 1036 news article or an RFC 822 mail with its UUCP
// envelope line.
#ifndef ZGATE_ZC2RFC_H
#define ZGATE_ZC2RFC_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "settings.h"

constexpr unsigned zcmaxitems = 1000;   // header lines kept per message
constexpr size_t zcnamesize = 101;      // header name: up to 100 characters
constexpr size_t zcvaluesize = 1000;    // stored value: up to 999 characters
constexpr size_t zcrcptsize = 1998;     // recipient text after "rmail "

// One stored header line.
struct zcitemt {
  char name[zcnamesize];
  char value[zcvaluesize];
};

// State of the message being converted; one per buffer run. The item table
// is allocated by the constructor (items is nullptr when that failed).
struct zcmessaget {
  FILE *input = nullptr;     // the ZConnect buffer; at the body after readzcheader
  FILE *output = nullptr;    // where the RFC text goes
  int64_t inputsize = -1;    // size of the input when known (see zcsetinput)
  unsigned long written = 0; // bytes written to output by the current conversion
  // Optional memory in front of output: while sink is set, output is
  // collected there; what does not fit is spilled to output (sink is then
  // reset to nullptr). sinkused counts the collected bytes.
  char *sink = nullptr;
  size_t sinksize = 0;
  size_t sinkused = 0;
  int32_t length = -1;       // LEN, -1 while not seen
  int32_t komlength = 0;     // KOM, 0 when absent
  char filename[100] = "";
  char boundary[100] = "";
  char charset[100] = "";
  bool eightbit = false;
  bool binary = false;
  bool convert = false;
  unsigned itemcount = 0;
  zcitemt *items = nullptr;
  mailogrecordt record{};

  zcmessaget();
  ~zcmessaget();
  zcmessaget(const zcmessaget &) = delete;
  zcmessaget &operator=(const zcmessaget &) = delete;
};

// One row of the extension -> MIME type table.
struct mimetypet {
  const char *extension;
  const char *type;
  const char *encoding;
  const char *category;
};
constexpr int mimetypecount = 97;
extern const mimetypet mimetypetable[mimetypecount];

// Sets the input of m and measures its size (left -1 when it cannot be
// measured), so that a body running past the end counts as damage.
void zcsetinput(zcmessaget &m, FILE *input);

// Reads the header of the next message from m.input; leaves the input at the
// first body byte. 0 read, 1 end of buffer, 2 buffer damaged, 3 out of memory.
int readzcheader(zcmessaget &m, bool &hasmail, bool &hasnews);

// Results of readzcline.
enum { zcline_read, zcline_empty, zcline_eof, zcline_cut, zcline_damaged };
// Reads one header line "name: value" CR LF from in by the buffer's line
// rules: name of printable ASCII without blanks (at most zcnamesize - 1),
// blanks after the colon skipped, the value up to CR LF (a bare LF belongs
// to it) cut to zcvaluesize - 1. name and value hold zcnamesize and
// zcvaluesize bytes. zcline_empty for the empty line that ends the header,
// zcline_eof at the end of input before the line, zcline_cut when the input
// ends inside it, zcline_damaged for any other broken line.
int readzcline(FILE *in, char *name, char *value);
// A decimal number as the header readers take it: leading blanks, a sign,
// digits up to the first other byte. false when it does not fit in 32 bits.
bool zcnumber(const char *s, int64_t &value);

// Value of the first stored header line called name (case ignored), or nullptr.
const char *zcheader(const zcmessaget &m, const char *name);

// Writes the header lines that news and mail share.
void zcheadertouucp(zcmessaget &m, bool mail);
// Writes the current message as a news article; consumes the body.
void zcnewstouucp(zcmessaget &m);
// Writes the current message as a mail with envelope (nothing without ABS or
// EDA); consumes the body; appends the RFC recipients, blank-separated, to
// rcpt (the text after "rmail ", at most zcrcptsize-1 characters) and writes
// one mail log line per mail recipient. Returns true when it wrote the mail.
bool zcmailtouucp(zcmessaget &m, char *rcpt);

// One mail recipient: its RFC address (empty when the EMP value gives none)
// and the index of its EMP line among the stored items.
struct zcrecipientt {
  std::string address;
  unsigned item;
};
// Writes the current message as zcmailtouucp does, but hands every mail
// recipient over in list (in the order of the EMP lines) and writes no mail
// log line: the caller logs each recipient with zclogrecipient once its job
// exists. Returns true when it wrote the mail.
bool zcmailtouucp(zcmessaget &m, std::vector<zcrecipientt> &list);
// Writes the mail log line of the mail recipient in item (sender, message
// id and size of the mail last written by zcmailtouucp).
void zclogrecipient(zcmessaget &m, unsigned item);
// Writes the body: text, or a MIME multipart with a uuencoded file part.
void zcbodytouucp(zcmessaget &m);
// Copies count body bytes as text (line ends to LF, controls dropped,
// cp437 -> ISO 8859-1 when m.convert is on); ends the output with LF.
void zctexttouucp(zcmessaget &m, long count);
// Uuencodes count body bytes under the message's file name.
void zcuuencode(zcmessaget &m, long count);

// ZConnect date -> RFC date "31 Dec 1999 23:59:59 GMT".
void zcdatetouucp(const char *eda, char *out, size_t outsize);
// ZConnect subject -> RFC subject ("Re^3: x" -> "Re: x"), transliterated.
void zcsubjecttouucp(const char *subject, char *out, size_t outsize);
// MIME type of a file-name extension (case ignored), or nullptr.
const char *zcmimetype(const char *extension);

// Source of the time stamp in the MIME boundary (replaceable for tests).
extern long (*zcboundaryclock)();

#endif
