// Shared utilities: bounded copies, the configuration line reader, code page
// 437 case mapping, checksums, wildcard matching, address checks, files.
#include "util.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "log.h"

// Copies at most max bytes of src and always terminates dst, so dst needs max + 1 bytes. A null
// src gives an empty string, and memmove allows src and dst to overlap. For example, "Bonn" with
// max 2 gives "Bo" and returns 2.
size_t textcopy(char *dst, const char *src, size_t max) {
  size_t len = 0;
  if (src)
    while (len < max && src[len]) len++;
  memmove(dst, src ? src : "", len);
  dst[len] = 0;
  return len;
}

// max is the room for the whole string, so dst needs max + 1 bytes. src goes into what is left
// after dst's current length, and the result is the new total length.
size_t textappend(char *dst, const char *src, size_t max) {
  size_t len = strnlen(dst, max);
  return len + textcopy(dst + len, src, max - len);
}

// vsnprintf gets max + 1 so that max characters plus the terminator fit. The return value is
// capped at max, so a cut result reports its stored length rather than the length it would have
// had. On an output error dst is emptied and 0 is returned.
size_t textprintf(char *dst, size_t max, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int len = vsnprintf(dst, max + 1, format, args);
  va_end(args);
  if (len < 0) {
    dst[0] = 0;
    return 0;
  }
  return static_cast<size_t>(len) > max ? max : static_cast<size_t>(len);
}

static bool isblanktab(char c) { return c == ' ' || c == '\t'; }

// Cuts trailing blanks and tabs of the len bytes at s; returns the new length.
static size_t trimend(const char *s, size_t len) {
  while (len > 0 && isblanktab(s[len - 1])) len--;
  return len;
}

// Returns 0 with the next key and value, 1 at end of file, and 2 for a line with neither '=' nor
// ':'. Empty lines, and lines whose first non-blank is ';' or '#', are skipped. The first '=' or
// ':' separates, so "a:b=c" gives key a and value b=c. Key and value are each cut to max bytes and
// trimmed, so both buffers need max + 1.
int readconfigline(FILE *file, char *key, char *value, size_t max) {
  char line[900];
  key[0] = 0;
  value[0] = 0;
  for (;;) {
    if (!fgets(line, sizeof line, file)) return 1;
    // Cutting at '\n' and then at '\r' also removes a Windows line ending.
    line[strcspn(line, "\n")] = 0;
    line[strcspn(line, "\r")] = 0;
    const char *p = line;
    while (isblanktab(*p)) p++;
    if (!*p || *p == ';' || *p == '#') continue;
    const char *sep = strpbrk(p, "=:");
    if (!sep) return 2;
    size_t keylen = trimend(p, static_cast<size_t>(sep - p));
    if (keylen > max) keylen = max;
    memcpy(key, p, keylen);
    key[keylen] = 0;
    const char *v = sep + 1;
    while (isblanktab(*v)) v++;
    size_t valuelen = strlen(v);
    // The value is cut before trimming so that blanks exposed by the cut are removed too.
    if (valuelen > max) valuelen = max;
    valuelen = trimend(v, valuelen);
    memcpy(value, v, valuelen);
    value[valuelen] = 0;
    // A key cut to max may now end in blanks.
    key[trimend(key, keylen)] = 0;
    return 0;
  }
}

// Maps a code page 437 byte to upper case; accented letters that have no capital in that page fold
// to the plain ASCII capital.
unsigned char upcase(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  switch (c) {
    case 129: return 154;  // ü
    case 130: return 144;  // é
    case 131: case 133: case 160: return 'A';  // â à á
    case 132: return 142;  // ä
    case 134: return 143;  // å
    case 135: return 128;  // ç
    case 136: case 137: case 138: return 'E';  // ê ë è
    case 139: case 140: case 141: case 161: return 'I';  // ï î ì í
    case 145: return 146;  // æ
    case 147: case 149: case 162: return 'O';  // ô ò ó
    case 148: return 153;  // ö
    case 150: case 151: case 163: return 'U';  // û ù ú
    case 152: return 'Y';  // ÿ
    case 164: return 165;  // ñ
    default: return c;
  }
}

// Lowers only ASCII letters and the three umlauts, so dncase(upcase(c)) is not always c: 130
// becomes 144, and 144 stays 144.
unsigned char dncase(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
  switch (c) {
    case 142: return 132;  // Ä
    case 153: return 148;  // Ö
    case 154: return 129;  // Ü
    default: return c;
  }
}

char *upstring(char *s) {
  for (char *p = s; *p; p++) *p = static_cast<char>(upcase(static_cast<unsigned char>(*p)));
  return s;
}

char *dnstring(char *s) {
  for (char *p = s; *p; p++) *p = static_cast<char>(dncase(static_cast<unsigned char>(*p)));
  return s;
}

// CRC-32 over the bytes exactly as given, starting from zlib's initial value 0.
uint32_t str2crc(const char *s) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef *>(s), static_cast<uInt>(strlen(s))));
}

// Each byte is lowered with dncase before it enters the checksum, so keys that differ only in
// ASCII or umlaut case get the same value.
uint32_t str2icrc(const char *s) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
    Bytef c = dncase(*p);
    crc = crc32(crc, &c, 1);
  }
  return static_cast<uint32_t>(crc);
}

// Writes exactly width base-36 digits, most significant first, padded with '0', and drops any
// higher digits of value; buf needs width + 1 bytes. For example, 37 with width 3 is 1*36 + 1,
// giving "011".
char *num2str(unsigned long value, char *buf, int width) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (width < 0) width = 0;
  buf[width] = 0;
  for (int i = width - 1; i >= 0; i--) {
    buf[i] = digits[value % 36];
    value /= 36;
  }
  return buf;
}

// Any character that is not a hex digit counts as 0.
int decodehex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

int decodehex(char hi, char lo) { return (decodehex(hi) << 4) | decodehex(lo); }

namespace {

// One wildcard match in progress. Every "*" of the pattern retries the rest
// of the pattern at later text positions; the outcome of each (star, text
// position) pair is remembered, so that patterns full of "*" take time in
// proportion to pattern length times text length squared, not exponential.
struct jokermatcht {
  const char *pattern;
  const char *text;
  size_t tlen;
  int ignorecase;
  std::vector<uint8_t> memo;  // 0 not tried, 1 no match, 2 match

  // 1 when pattern from pi matches text from ti.
  int match(size_t pi, size_t ti) {
    while (pattern[pi] != '*') {
      if (pattern[pi] == '?') {
        if (!text[ti]) return 0;
      } else {
        unsigned char p = static_cast<unsigned char>(pattern[pi]);
        unsigned char t = static_cast<unsigned char>(text[ti]);
        if (ignorecase) {
          p = upcase(p);
          t = upcase(t);
        }
        if (p != t) return 0;
        if (!p) return 1;
      }
      pi++;
      ti++;
    }
    if (!pattern[pi + 1]) return 1;
    if (!text[ti]) return 0;
    // The memo is allocated only when a star is reached with text left, so patterns without one
    // use no memory for it.
    if (memo.empty()) memo.assign((strlen(pattern) + 1) * (tlen + 1), 0);
    uint8_t &known = memo[pi * (tlen + 1) + ti];
    if (known) return known - 1;
    int found = 0;
    for (size_t t = ti; text[t] && !found; t++) found = match(pi + 1, t);
    known = static_cast<uint8_t>(found + 1);
    return found;
  }
};

}  // namespace

// Returns 1 on a match and 0 otherwise; with ignorecase both sides are compared through upcase.
int checkjoker(const char *pattern, const char *text, int ignorecase) {
  jokermatcht m{pattern, text, strlen(text), ignorecase, {}};
  return m.match(0, 0);
}

char *stripendingblanks(char *s) {
  s[trimend(s, strlen(s))] = 0;
  return s;
}

// Only ASCII letters and digits pass here, so bytes above 127 are rejected by both checks below.
static bool asciialnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool netzcharisok(unsigned char c) { return asciialnum(c) || c == '-'; }

bool brettcharisok(unsigned char c) {
  return asciialnum(c) || c == '/' || c == '_' || c == '-';
}

// Returns 0 when some list entry is a prefix of domain, ignoring case and a leading dot on either
// side, and 1 otherwise. Entries are split at blanks, tabs, semicolons and commas. For domain
// ".example.org", the entry ".example.org" becomes example.org and matches; an empty list returns
// 1.
int checkdomain(const char *domain, const char *list) {
  if (*domain == '.') domain++;
  size_t domainlen = strlen(domain);
  const char *p = list;
  for (;;) {
    p += strspn(p, " \t;,");
    if (!*p) return 1;
    size_t len = strcspn(p, " \t;,");
    const char *entry = p;
    p += len;
    if (*entry == '.') {
      entry++;
      len--;
    }
    if (len > 0 && len <= domainlen && strncasecmp(domain, entry, len) == 0) return 0;
  }
}

// Returns 0 for acceptable. Lax mode needs only a nonempty id; strict mode also needs an '@' and
// every byte between 33 and 127.
int checkmid(const char *mid, int lax) {
  if (lax) return *mid ? 0 : 1;
  if (!strchr(mid, '@')) return 1;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(mid); *p; p++)
    if (*p < 33 || *p > 127) return 1;
  return 0;
}

int checkabscharset(const char *abs, int lax) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(abs);
  if (lax) {
    for (; *s; s++)
      if (*s < 32 || *s == 127) return 1;
    return 0;
  }
  // The address ends at the first blank; what follows must be " (comment)".
  size_t addrlen = strcspn(abs, " ");
  if (abs[addrlen]) {
    const char *c = abs + addrlen + 1;
    if (*c != '(') return 1;
    const char *close = strchr(c + 1, ')');
    if (!close || close[1]) return 1;
  }
  const unsigned char *at = nullptr;
  for (size_t i = 0; i < addrlen; i++)
    if (s[i] == '@') at = s + i;
  if (!at || at == s || at + 1 == s + addrlen) return 1;
  for (const unsigned char *p = s; p < at; p++)
    if (*p < 33 || *p > 126 || strchr("<>/\\()[]\"", *p)) return 1;
  for (const unsigned char *p = at + 1; p < s + addrlen; p++)
    if (!asciialnum(*p) && *p != '.' && *p != '-') return 1;
  return 0;
}

// Fills count 16-bit words in the machine's byte order; copying each word with memcpy makes no
// alignment demand on dst.
void memsetw(void *dst, uint16_t word, size_t count) {
  unsigned char *d = static_cast<unsigned char *>(dst);
  for (size_t i = 0; i < count; i++) memcpy(d + 2 * i, &word, 2);
}

// count is in words, and memmove allows the ranges to overlap.
void memcpyw(void *dst, const void *src, size_t count) { memmove(dst, src, 2 * count); }

filet::filet() : file(nullptr) {}

// A filet owns at most one stdio stream, and the destructor closes it if it is still open.
filet::~filet() {
  if (file) fclose(file);
}

// Returns 0 on success and 1 if fopen fails; a stream already held is reported as an internal
// error first.
int filet::open(const char *path, const char *mode) {
  if (file) logf.internalerror("filet::open", "file already open");
  file = fopen(path, mode);
  return file ? 0 : 1;
}

void filet::close() {
  if (!file) logf.internalerror("filet::close", "file not open");
  fclose(file);
  file = nullptr;
}

int filet::eof() {
  if (!file) logf.internalerror("filet::eof", "file not open");
  return feof(file);
}

// read and write report 0 bytes when no stream is open instead of passing a null stream to stdio.
size_t filet::read(void *buf, size_t n) { return file ? fread(buf, 1, n, file) : 0; }

size_t filet::write(const void *buf, size_t n) { return file ? fwrite(buf, 1, n, file) : 0; }

// The size comes from fstat, or -1 if fstat fails; the path form below returns 0 instead, so a
// missing file reads as empty.
long filelength(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

long filelength(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  return static_cast<long>(st.st_size);
}

// Opens path only if it is a regular file and returns the descriptor, or -1 with errno set.
// O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps open from waiting
// on a FIFO. Any other file type is closed again with errno set to EINVAL, and an fstat errno is
// preserved across close.
int openregular(const char *path, int flags) {
  int fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  int statrc = fstat(fd, &st);
  if (statrc != 0 || !S_ISREG(st.st_mode)) {
    int saved = statrc != 0 ? errno : EINVAL;
    close(fd);
    errno = saved;
    return -1;
  }
  // Regular files never block; clear the flag so later reads behave as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A read-only stdio stream over openregular; if fdopen fails, the descriptor is closed so that it
// does not leak.
FILE *fopenregular(const char *path) {
  int fd = openregular(path, O_RDONLY);
  if (fd < 0) return nullptr;
  FILE *file = fdopen(fd, "r");
  if (!file) close(fd);
  return file;
}

// Removes whatever is at path and then creates a new file there. With O_EXCL and O_NOFOLLOW the
// open fails if anything reappears at path in between, instead of reusing it. Returns -1 if the
// removal fails for any reason other than the entry being absent.
int createexclusive(const char *path, mode_t mode) {
  if (unlink(path) != 0 && errno != ENOENT) return -1;
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
}

// Packs the kept lines into one malloc buffer as consecutive NUL-terminated strings ended by an
// empty string, so lines a and b give "a\0b\0\0". Empty lines and lines starting with '#', ';' or
// a blank are skipped. The caller releases the buffer with free.
char *readtextconfigfile(FILE *file) {
  std::string text;
  char line[999];
  while (fgets(line, sizeof line, file)) {
    line[strcspn(line, "\n")] = 0;
    line[strcspn(line, "\r")] = 0;
    if (!line[0] || line[0] == '#' || line[0] == ';' || line[0] == ' ') continue;
    text.append(line);
    text.push_back(0);
  }
  text.push_back(0);
  char *buf = static_cast<char *>(malloc(text.size()));
  if (!buf) logf.internalerror("readtextconfigfile", "malloc failed!");
  memcpy(buf, text.data(), text.size());
  return buf;
}

// Returns nullptr when path cannot be opened as a regular file.
char *readtextconfigfile(const char *path) {
  FILE *file = fopenregular(path);
  if (!file) return nullptr;
  char *buf = readtextconfigfile(file);
  fclose(file);
  return buf;
}

static constexpr size_t copybuffersize = 64000;

// Copies exactly n bytes from in to out and returns 0. It returns 1 if allocation fails, a write
// falls short, or input ends before n bytes, in the last case after writing what was read. An n of
// 0 or less copies nothing and returns 0.
int filecopy(FILE *in, FILE *out, long n) {
  char *buf = static_cast<char *>(malloc(copybuffersize));
  if (!buf) return 1;
  int result = 0;
  while (n > 0) {
    size_t chunk = n < static_cast<long>(copybuffersize) ? static_cast<size_t>(n) : copybuffersize;
    size_t got = fread(buf, 1, chunk, in);
    if (got > 0 && fwrite(buf, 1, got, out) != got) {
      result = 1;
      break;
    }
    n -= static_cast<long>(got);
    if (got < chunk) {  // input ended or failed early
      result = 1;
      break;
    }
  }
  free(buf);
  return result;
}

// Descriptor form of the same contract: reads and writes interrupted by a signal are retried, and
// short writes are continued until the whole chunk is out.
int filecopy(int in, int out, long n) {
  char *buf = static_cast<char *>(malloc(copybuffersize));
  if (!buf) return 1;
  int result = 0;
  while (n > 0) {
    size_t chunk = n < static_cast<long>(copybuffersize) ? static_cast<size_t>(n) : copybuffersize;
    ssize_t got = ::read(in, buf, chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {  // input ended early or reading failed
      result = 1;
      break;
    }
    ssize_t done = 0;
    while (done < got) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(got - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += w;
    }
    if (done < got) {
      result = 1;
      break;
    }
    n -= got;
  }
  free(buf);
  return result;
}

// Returns 1 when the whole-number part of the one-minute load average in /proc/loadavg is at least
// limit, so 3.9 against limit 3 gives 1 and against 4 gives 0. A limit of 0 or an unreadable file
// gives 0.
int checkload(int limit) {
  if (limit == 0) return 0;
  FILE *file = fopen("/proc/loadavg", "r");
  if (!file) return 0;
  long whole = 0;
  int got = fscanf(file, "%ld", &whole);
  fclose(file);
  if (got != 1) return 0;
  return whole >= limit ? 1 : 0;
}
