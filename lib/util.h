// Shared utilities of libtarn: bounded text copies, the configuration line
// reader, code page 437 case mapping, checksums, wildcard matching, address
// checks and small file helpers.
#ifndef TARN_UTIL_H
#define TARN_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <sys/types.h>

// Fixed text sizes: names and values hold 99 characters, paths 199; the
// buffers have one more byte for the terminating null.
constexpr size_t textmax = 99;
constexpr size_t pathmax = 199;
typedef char textt[textmax + 1];
typedef char patht[pathmax + 1];

// Character-set number of profiles, configuration and screens:
// 0 code page 437, 1 ISO 8859-1, 2 plain ASCII.
typedef uint32_t charsett;

// Copies at most max bytes of src into dst and terminates it (dst holds
// max + 1 bytes); a null src gives the empty text. Longer input is cut.
// Returns the number of bytes copied.
size_t textcopy(char *dst, const char *src, size_t max);

// textcopy into a fixed-size array, using its whole room (size - 1 bytes).
template <size_t n>
inline size_t textcopy(char (&dst)[n], const char *src) {
  return textcopy(dst, src, n - 1);
}

// Appends src to the text in dst so that dst holds at most max bytes
// (dst has room for max + 1); the rest of src is cut. Returns the new length.
size_t textappend(char *dst, const char *src, size_t max);

template <size_t n>
inline size_t textappend(char (&dst)[n], const char *src) {
  return textappend(dst, src, n - 1);
}

// Formats into dst like snprintf, cutting the result to max bytes (dst holds
// max + 1). Returns the length of the text in dst.
size_t textprintf(char *dst, size_t max, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Reads the next entry line "key=value" or "key:value" of a configuration or
// profile file. Lines are read in pieces of at most 899 bytes; comments
// (";" or "#" first), blank lines are skipped; blanks and tabs around key and
// value are dropped; key and value are cut to max bytes each (both buffers
// hold max + 1). Returns 0 with key/value set, 1 at end of file, 2 for a line
// without separator (key and value are then empty). The key may be empty
// (line starting with "=" or ":"); callers must not store such an entry.
int readconfigline(FILE *file, char *key, char *value, size_t max);

// Code page 437 case mapping of one byte. upcase maps a-z and the accented
// lower-case letters (umlauts to their capitals, others without accent as
// listed in the table); dncase maps only A-Z, Ä, Ö and Ü. Other bytes stay.
unsigned char upcase(unsigned char c);
unsigned char dncase(unsigned char c);
// Map a whole string in place; return s.
char *upstring(char *s);
char *dnstring(char *s);

// CRC-32 (zlib's crc32) of the bytes of s; 0 for the empty string.
uint32_t str2crc(const char *s);
// CRC-32 of s after dncase of every byte.
uint32_t str2icrc(const char *s);

// Writes the last width base-36 digits ("0"-"9", "A"-"Z") of value into buf,
// zero-padded, and terminates buf (width + 1 bytes). Returns buf.
char *num2str(unsigned long value, char *buf, int width);

// Value of one hex digit (either case), no validation.
int decodehex(char c);
// Byte value of two hex digits, no validation.
int decodehex(char hi, char lo);

// Wildcard match of text against pattern ("?" one character, "*" any run);
// with ignorecase both sides go through upcase. Returns 1 on a match, else 0.
int checkjoker(const char *pattern, const char *text, int ignorecase);

// Removes blanks and tabs at the end of s in place; returns s.
char *stripendingblanks(char *s);

// ASCII letter, digit or "-" (box and network names).
bool netzcharisok(unsigned char c);
// ASCII letter, digit or one of "/", "_", "-" (board names).
bool brettcharisok(unsigned char c);

// 0 when domain (one leading "." dropped) begins, ignoring case, with one of
// the entries of list (separated by blanks, tabs, ";" or ","; one leading "."
// of each entry dropped); 1 when no entry fits or the list is empty.
// Entries that are empty after dropping the "." are ignored.
int checkdomain(const char *domain, const char *list);

// Message id check: lax: 0 when not empty. Strict: 0 only if mid contains
// "@" and only bytes 33..127. Returns 1 otherwise.
int checkmid(const char *mid, int lax);

// Sender address check. lax: 1 when an ASCII control character occurs, else
// 0. Strict: 0 only for local@domain with an optional " (comment)" ending the
// text; local part bytes 33..126 without <>/\()[]" (split at the last "@"),
// domain of ASCII letters, digits, "." and "-", both non-empty; the comment
// holds anything but ")". Returns 1 otherwise.
int checkabscharset(const char *abs, int lax);

// Fill or copy count 16-bit words (no alignment needed).
void memsetw(void *dst, uint16_t word, size_t count);
void memcpyw(void *dst, const void *src, size_t count);

// One open stdio stream or none. Opening an open filet, or closing or asking
// eof of a closed one, is an internal error that ends the process. The
// destructor closes a stream that is still open.
class filet {
public:
  FILE *file;

  filet();
  ~filet();
  filet(const filet &) = delete;
  filet &operator=(const filet &) = delete;

  // Opens path with the fopen mode; 0 = opened, 1 = failed.
  int open(const char *path, const char *mode);
  // Closes the stream.
  void close();
  // Nonzero at end of file.
  int eof();
  // fread/fwrite of n bytes; return the byte count (0 when closed).
  size_t read(void *buf, size_t n);
  size_t write(const void *buf, size_t n);
};

// Size of an open file, position unchanged; -1 when it cannot be had.
long filelength(int fd);
// Size of the file at path; 0 when it does not exist.
long filelength(const char *path);

// Opens a file that may lie in a directory others can write (flags
// O_RDONLY, O_WRONLY or O_RDWR, plus e.g. O_APPEND): a symbolic link is not
// followed and opening never blocks (a FIFO or device is only looked at), and
// the descriptor is kept only when it names a regular file. Returns the
// descriptor (blocking, close-on-exec) or -1 with errno set (ELOOP for a
// link, EINVAL for a file that is not regular).
int openregular(const char *path, int flags);
// openregular for reading, as a stdio stream ("r"); nullptr with errno set.
FILE *fopenregular(const char *path);
// Creates path anew for writing: a stale file or link of that name is
// removed first, then the file is created exclusively without following
// links (O_CREAT|O_EXCL|O_NOFOLLOW) with mode (less the umask). Returns the
// descriptor (close-on-exec) or -1 with errno set.
int createexclusive(const char *path, mode_t mode);

// Reads a text file into one malloc'ed buffer: every line that is not empty
// and does not begin with "#", ";" or a blank, followed by a null byte, then
// one more null byte. Lines are read with at most 998 characters. Returns
// the buffer (caller frees it) or nullptr when the file cannot be opened.
char *readtextconfigfile(const char *path);
char *readtextconfigfile(FILE *file);

// Copies n bytes from in to out through a 64000-byte heap buffer. Returns 0
// when all n bytes were copied; 1 when the buffer cannot be had, the input
// ends early, reading fails or a write is short.
int filecopy(FILE *in, FILE *out, long n);
int filecopy(int in, int out, long n);

// 0 when limit is 0 or /proc/loadavg cannot be read; 1 when the whole part of
// the one-minute load is limit or more, else 0.
int checkload(int limit);

#endif
