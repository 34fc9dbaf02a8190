// ZConnect buffer readers.
#include "zcreader.h"

#include <cstring>

#include "util.h"

namespace {

// ASCII codes of CR and LF, the line end of ZConnect headers.
constexpr int cr = 13;
constexpr int lf = 10;

// True for a space or TAB.
bool isspacetab(int c) { return c == ' ' || c == '\t'; }

// True when c is the capital letter upper or its small form.
bool sameletter(char c, char upper) { return c == upper || c == upper + ('a' - 'A'); }

}  // namespace

// Collects printable ASCII bytes (0x21-0x7E) up to the colon. The colon is consumed, so the stream
// stands on the value for readinhalt, skipinhalt or copyinhalt. A CR is accepted only as the first
// byte, as the empty line ending the header.
int readkennung(FILE* f, char* key) {
  int count = 0;
  key[0] = 0;
  for (;;) {
    int c = getc(f);
    if (c == EOF) c = 0xFF;  // end of input and the byte 0xFF end the key alike
    // A CR after key bytes is a line without colon. A CR first must be followed by LF.
    if (c == cr) {
      if (count > 0) return zcformat;
      if (getc(f) != lf) return zcformat;
      key[0] = 0;
      return zcok;
    }
    if (c == ':') {
      if (count == 0) return zcformat;
      key[count] = 0;
      return zcok;
    }
    // End of input before any key byte is a clean end. After some bytes, the line is cut off.
    if (c == 0xFF) return count > 0 ? zcformat : zcend;
    if (c < 0x21 || c > 0x7E) {
      key[count] = 0;
      return zcformat;
    }
    // This runs after the colon test, so a 100-byte key followed by ":" is still accepted, and
    // key[100] is then the terminator.
    if (count == zcmaxkey) {  // a 101st byte
      key[count] = 0;
      return zcformat;
    }
    key[count++] = static_cast<char>(c);
  }
}

// Blanks and tabs are skipped only before the first kept byte. Bytes beyond max are read and
// dropped, so the stream still reaches the line end.
int readinhalt(FILE* f, char* value, uint16_t max) {
  unsigned count = 0;
  for (;;) {
    int c = getc(f);
    if (c == EOF) {
      value[count] = 0;  // terminated all the same, though callers must not use it
      return zcformat;
    }
    if (c == cr) {
      value[count] = 0;
      // The LF is consumed even when it is missing. In that case the byte read instead is lost.
      return getc(f) == lf ? zcok : zcformat;
    }
    if (count == 0 && isspacetab(c)) continue;
    if (count < max) value[count++] = static_cast<char>(c);
  }
}

// Reads up to the first CR, which must be followed by LF.
int skipinhalt(FILE* f) {
  int c;
  while ((c = getc(f)) != EOF && c != cr) {
  }
  if (c == EOF) return zcformat;
  return getc(f) == lf ? zcok : zcformat;
}

// The CR is copied as well. The LF is written whatever the next input byte is, so out always gets
// CR LF.
int copyinhalt(FILE* in, FILE* out) {
  int c;
  while ((c = getc(in)) != EOF) {
    putc(c, out);
    if (c == cr) break;
  }
  if (c == EOF) return zcformat;
  putc(lf, out);
  return getc(in) == lf ? zcok : zcformat;
}

int readpufferline(FILE* f, char* key, char* value, uint16_t valuesize) {
  char line[2000];
  key[0] = 0;
  if (valuesize > 0) value[0] = 0;
  // fgets with 1999 reads at most 1998 bytes of the line.
  if (!fgets(line, 1999, f)) return zcend;
  size_t len = strlen(line);
  while (len > 1 && (line[len - 1] == cr || line[len - 1] == lf)) len--;
  if (len <= 1) return zcok;  // empty line, CR LF, LF or one character alone
  line[len] = 0;
  char* colon = static_cast<char*>(memchr(line, ':', len));
  if (!colon) return zcformat;
  *colon = 0;
  // The key keeps the 99 bytes before the colon as they are, blanks included.
  textcopy(key, line, 99);
  const char* v = colon + 1;
  while (isspacetab(static_cast<unsigned char>(*v))) v++;
  // With valuesize 0, value is not touched at all.
  if (valuesize > 0) textcopy(value, v, valuesize - 1u);
  return zcok;
}

int parsezcline(const char* pos, const char* end, zclinet& line) {
  // Reset first, so on any error every pointer is pos and both lengths are 0.
  line = zclinet{pos, 0, pos, 0, pos};
  if (pos >= end) return zcformat;
  if (*pos == cr) {
    if (end - pos < 2 || pos[1] != lf) return zcformat;
    line.next = pos + 2;
    return zcend;
  }
  // An empty key or a line starting with a blank is rejected.
  if (*pos == ':' || *pos == ' ') return zcformat;
  const char* colon = static_cast<const char*>(memchr(pos, ':', static_cast<size_t>(end - pos)));
  if (!colon) return zcformat;
  const char* v = colon + 1;
  while (v < end && isspacetab(static_cast<unsigned char>(*v))) v++;
  // The value ends at the first CR after it. That CR needs an LF inside the buffer.
  const char* vend = v < end ? static_cast<const char*>(memchr(v, cr, static_cast<size_t>(end - v))) : nullptr;
  if (!vend || end - vend < 2 || vend[1] != lf) return zcformat;
  line.key = pos;
  line.keylen = static_cast<size_t>(colon - pos);
  line.value = v;
  line.valuelen = static_cast<size_t>(vend - v);
  line.next = vend + 2;
  return zcok;
}

// Example: "LEN: 5\r\n\r\nhello" gives headerlen 10 (8 + 2) and bodylen 5.
int zcmessageextent(const char* pos, const char* end, size_t& headerlen, size_t& bodylen) {
  headerlen = bodylen = 0;
  const char* p = pos;
  bool haslen = false;
  bool negative = false;
  size_t len = 0;
  zclinet line;
  for (;;) {
    int rc = parsezcline(p, end, line);
    if (rc == zcformat) return 1;
    p = line.next;
    if (rc == zcend) break;
    if (line.keylen == 3 && sameletter(line.key[0], 'L') && sameletter(line.key[1], 'E') &&
        sameletter(line.key[2], 'N')) {
      // Decimal with leading blanks and a sign; the last LEN line counts.
      const char* v = line.value;
      const char* vend = v + line.valuelen;
      while (v < vend && isspacetab(static_cast<unsigned char>(*v))) v++;
      negative = false;
      if (v < vend && (*v == '+' || *v == '-')) negative = *v++ == '-';
      len = 0;
      for (; v < vend && *v >= '0' && *v <= '9'; v++)
        len = len > (SIZE_MAX - 9) / 10 ? SIZE_MAX : len * 10 + static_cast<size_t>(*v - '0');
      // "-0" counts as 0, not as negative.
      if (negative && len == 0) negative = false;
      haslen = true;
    }
  }
  // negative and len are reset on each LEN line, so the last one decides.
  if (!haslen || negative) return 1;
  headerlen = static_cast<size_t>(p - pos);
  // The body must fit in the bytes left behind the header.
  if (len > static_cast<size_t>(end - p)) return 1;
  bodylen = len;
  return 0;
}
