// ZConnect buffer readers: the streaming header readers that work on a stdio
// stream byte by byte, the line reader for key:value text files, and the
// in-memory line parser of the message classes.
#ifndef TARN_ZCREADER_H
#define TARN_ZCREADER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Status of the streaming readers.
enum {
  zcok = 0,      // a key, value or line was read
  zcend = 1,     // end of input where a header line could begin
  zcformat = 2,  // format error, including end of input inside a line
};

// Longest key of a ZConnect header line.
constexpr int zcmaxkey = 100;

// Reads the key of the next header line up to and including its colon into
// key (at least 101 bytes). At the empty line (CR LF) the key is empty and the
// stream stands on the first body byte. Returns zcok, zcend or zcformat.
int readkennung(FILE* f, char* key);

// Reads the rest of a header line behind the colon into value (at least
// max + 1 bytes): leading blanks skipped, at most max bytes kept, the line is
// read to its LF. Returns zcok (value terminated) or zcformat.
int readinhalt(FILE* f, char* value, uint16_t max);

// Passes over the rest of a header line through its CR LF. Returns zcok or
// zcformat.
int skipinhalt(FILE* f);

// Copies the rest of a header line through its CR to out, then writes LF and
// consumes the LF of the input. Returns zcok or zcformat.
int copyinhalt(FILE* in, FILE* out);

// Reads one text line of key, colon and value (LF or CR LF ended, at most
// 1998 bytes). key holds at least 100 bytes (99 characters are kept), value
// valuesize bytes. An empty or one-character line gives the empty key.
// Returns zcok, zcend at end of input, or zcformat for a line without colon.
int readpufferline(FILE* f, char* key, char* value, uint16_t valuesize);

// One header line found in memory. key/value point into the buffer; keylen
// runs to the colon, valuelen to the CR; next is the first byte behind the
// line's LF.
struct zclinet {
  const char* key;
  size_t keylen;
  const char* value;
  size_t valuelen;
  const char* next;
};

// Parses the header line that starts at pos in a buffer ending at end.
// Returns zcok with line filled, zcend for the empty line that ends the
// header (line.next behind its LF, key and value empty), or zcformat when
// the line is malformed or cut off by the buffer end.
int parsezcline(const char* pos, const char* end, zclinet& line);

// Extent of the message that starts at pos in a buffer ending at end:
// headerlen counts the header through the empty line, bodylen is the last
// LEN value. Returns 0, or 1 when the message is invalid (malformed header,
// no or negative LEN, or a body running past the buffer end).
int zcmessageextent(const char* pos, const char* end, size_t& headerlen, size_t& bodylen);

#endif
