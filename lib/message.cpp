// Message classes over a buffer in memory.
#include "message.h"

#include <strings.h>

#include <cstring>

#include "zcreader.h"

namespace {

// True when the key of length keylen at key equals the text want ignoring
// ASCII case. Keys are compared as copied with a limit of 199 bytes.
bool keyis(const char *key, size_t keylen, const char *want) {
  // A key longer than 199 bytes is judged by its first 199, so only a want of exactly 199
  // characters can match it.
  if (keylen > 199) keylen = 199;
  size_t n = strlen(want);
  // The lengths must agree, so a key that only begins with want ("EMPX" against "EMP") does not
  // match.
  return keylen == n && strncasecmp(key, want, n) == 0;
}

// Length of the key at key: up to ":" or NUL, at most limit.
size_t keylength(const char *key, const char *bufend, size_t limit) {
  // Stops at the first of limit, bufend, ':' or NUL; for "EMP: a" the result is 3, the colon not
  // counted.
  size_t n = 0;
  while (n < limit && key + n < bufend && key[n] != ':' && key[n] != 0) n++;
  return n;
}

// Writes n bytes; true when the stream took fewer.
bool writeshort(FILE *out, const char *p, size_t n) { return n && fwrite(p, 1, n, out) != n; }

}  // namespace

void messaget::copyheaderid(char *dst, const char *key, size_t n) {
  // len never exceeds n, so dst needs n + 1 bytes; from "EMP: one" with n 9 this gives "EMP".
  size_t len = keylength(key, bufend, n);
  memcpy(dst, key, len);
  dst[len] = 0;
}

bool messaget::eof() { return start == bufend; }

int messaget::findheader(const char *&pos, const char *key, const char *&value) {
  for (;;) {
    // Each round parses from a copy of pos, so pos moves only past lines that parsed and were not
    // the empty line. After a match pos lies behind that line, so a further call with the same pos
    // finds the next occurrence.
    const char *p = pos;
    const char *k, *v;
    if (parseline(p, k, v) != 0 || !k) return 1;
    size_t klen = keylength(k, bufend, 199);
    pos = p;
    if (keyis(k, klen, key)) {
      value = v;
      return 0;
    }
  }
}

bool messaget::findsingleheader(char *dst, const char *key, size_t n) {
  // A fresh position from start makes the search independent of earlier findheader calls, and only
  // the first matching line is copied.
  const char *pos = start;
  const char *value;
  if (findheader(pos, key, value) != 0) return false;
  copyheadertext(dst, value, n);
  return true;
}

bool messaget::copybody(FILE *out) {
  // With bodylen 0 or -1 nothing is written and the result is false; the body begins headerlen
  // bytes after start.
  return bodylen > 0 && writeshort(out, start + headerlen, static_cast<size_t>(bodylen));
}

bool messaget::copy(FILE *out) {
  // An unknown bodylen of -1 counts as 0, so before parse only the header bytes are written.
  return writeshort(out, start, headerlen + static_cast<size_t>(bodylen > 0 ? bodylen : 0));
}

bool messaget::copyheader(FILE *out) { return writeshort(out, start, headerlen); }

// ZConnect

void zcmessaget::copyheadertext(char *dst, const char *value, size_t n) {
  size_t len = 0;
  while (len < n && value + len < bufend && value[len] != '\r' && value[len] != 0) len++;
  memcpy(dst, value, len);
  dst[len] = 0;
}

int zcmessaget::parseline(const char *&pos, const char *&key, const char *&value) {
  zclinet line;
  int rc = parsezcline(pos, bufend, line);
  if (rc == zcformat) return 1;
  // pos takes line.next at the end line too, whereas rfcmessaget::parseline leaves pos on the
  // empty line.
  pos = line.next;
  if (rc == zcend) {
    key = value = nullptr;
  } else {
    key = line.key;
    value = line.value;
  }
  return 0;
}

int zcmessaget::parse() {
  // Clearing these first keeps the values of an earlier message in the same buffer from surviving
  // a failed parse or a message without those lines.
  abs = bet = eda = mid = rot = wab = typ = nullptr;
  nokop = false;
  bodylen = -1;
  size_t hl, bl;
  // The extent (header through the empty line, the last LEN, the body
  // inside the buffer) follows the reader's rules.
  if (zcmessageextent(start, bufend, hl, bl) != 0) return 1;
  const char *pos = start;
  zclinet line;
  // Each recognised line overwrites its field, so of two BET lines the last one wins.
  while (parsezcline(pos, bufend, line) == zcok) {
    pos = line.next;
    const char *k = line.key;
    size_t kl = line.keylen;
    switch (kl) {
      case 3:
        if (keyis(k, kl, "ABS")) abs = line.value;
        else if (keyis(k, kl, "BET")) bet = line.value;
        else if (keyis(k, kl, "EDA")) eda = line.value;
        else if (keyis(k, kl, "MID")) mid = line.value;
        else if (keyis(k, kl, "ROT")) rot = line.value;
        else if (keyis(k, kl, "WAB")) wab = line.value;
        else if (keyis(k, kl, "TYP")) typ = line.value;
        break;
      case 4:
        if (keyis(k, kl, "STAT")) {
          size_t vl = line.valuelen > 199 ? 199 : line.valuelen;
          // The value must be exactly five bytes long: "NOKOP" in any case sets nokop, but the
          // nine bytes of "NOKOP CTL" do not.
          nokop = vl == 5 && strncasecmp(line.value, "NOKOP", 5) == 0;
        }
        break;
      default:
        break;
    }
  }
  headerlen = static_cast<unsigned>(hl);
  bodylen = static_cast<long>(bl);
  // end marks where the next message in the buffer begins; the owner moves start there and calls
  // parse again.
  end = start + hl + bl;
  return 0;
}

int zcmessaget::copyheader_special(FILE *out, const unsigned char *marks, const char *route, bool dropinternal) {
  const char *pos = start;
  // i counts only EMP lines, so marks needs one entry for each EMP line in header order; a null
  // marks keeps every EMP line.
  size_t i = 0;
  for (;;) {
    zclinet line;
    int rc = parsezcline(pos, bufend, line);
    if (rc == zcformat) return 1;
    if (rc == zcend) {
      // The end line is always written as CR LF, however it stood in the buffer.
      fputs("\r\n", out);
      return 0;
    }
    // line.next lies behind the line's terminator, so each fwrite below copies the line end as
    // well.
    const char *lineend = line.next;
    pos = line.next;
    if (keyis(line.key, line.keylen, "EMP")) {
      unsigned char mark = marks ? marks[i] : 0;
      i++;
      // Mark 1 writes "KOP:", a tab and the old value; marks of 2 and above write nothing.
      if (mark == 1) {
        fputs("KOP:\t", out);
        fwrite(line.value, 1, static_cast<size_t>(lineend - line.value), out);
      } else if (mark == 0) {
        fwrite(line.key, 1, static_cast<size_t>(lineend - line.key), out);
      }
      continue;
    }
    if (line.keylen >= 5 && strncasecmp(line.key, "_TARN", 5) == 0) {
      if (!dropinternal) fwrite(line.key, 1, static_cast<size_t>(lineend - line.key), out);
      continue;
    }
    // With route "r", "ROT: v" becomes "ROT:", a tab and "r!v". An empty ROT value becomes just
    // the route and CR LF.
    if (route && route[0] && keyis(line.key, line.keylen, "ROT")) {
      fprintf(out, "ROT:\t%s", route);
      if (line.valuelen == 0) {
        fputs("\r\n", out);
      } else {
        fputc('!', out);
        fwrite(line.value, 1, static_cast<size_t>(lineend - line.value), out);
      }
      continue;
    }
    // All other lines, LEN included, pass through unchanged.
    fwrite(line.key, 1, static_cast<size_t>(lineend - line.key), out);
  }
}

int zcmessaget::getbodyline(char *dst, const char *&pos, size_t size) {
  // pos must lie inside the body, from start + headerlen up to end; a position in the header or
  // past this message gives 1.
  if (size == 0 || pos >= end || pos < start + headerlen) return 1;
  return getline(*this, dst, size, pos);
}

// RFC 822

void rfcmessaget::copyheadertext(char *dst, const char *value, size_t n) {
  size_t len = 0;
  const char *p = value;
  while (len < n && p < bufend && *p != 0) {
    // Bytes are copied raw, CR and LF included. A byte after an LF ends the copy unless it is a
    // blank or tab, which marks a folded line, so a folded Subject comes out whole.
    if (p > value && p[-1] == '\n' && *p != ' ' && *p != '\t') break;
    dst[len++] = *p++;
  }
  dst[len] = 0;
}

int rfcmessaget::parseline(const char *&pos, const char *&key, const char *&value) {
  const char *p = pos;
  if (p >= bufend) return 1;
  // The empty line is known by its first byte; key and value become null and pos stays on it.
  if (*p == '\r' || *p == '\n') {
    key = value = nullptr;
    return 0;
  }
  const char *k = p;
  while (p < bufend && *p != ':' && *p != 0) p++;
  if (p >= bufend || *p != ':') return 1;
  p++;
  while (p < bufend && (*p == ' ' || *p == '\t')) p++;
  if (p >= bufend) return 1;
  const char *v = p;
  // Each pass runs to the next LF, and a blank or tab after it continues the value. A byte must
  // follow every LF inside the buffer, so a header line parses only when something, such as the
  // empty line, comes after it.
  for (;;) {
    while (p < bufend && *p != '\n' && *p != 0) p++;
    if (p >= bufend || *p == 0) return 1;
    p++;  // behind the LF
    if (p >= bufend) return 1;
    if (*p != ' ' && *p != '\t') break;
  }
  key = k;
  value = v;
  pos = p;
  return 0;
}

int rfcmessaget::parse() {
  bodylen = -1;
  const char *pos = start;
  for (;;) {
    const char *k, *v;
    // Any malformed line fails the whole message, including one cut off by bufend.
    if (parseline(pos, k, v) != 0) return 1;
    if (!k) break;
  }
  // pos still points at the empty line, so headerlen leaves it out and the body begins with it:
  // "\nbody\n" counts 6.
  headerlen = static_cast<unsigned>(pos - start);
  bodylen = bufend - pos;
  end = bufend;
  return 0;
}

// Free functions

int getline(const messaget &m, char *dst, size_t size, const char *&pos) {
  if (pos >= m.end) return 1;
  size_t len = 0;
  // CR is dropped wherever it stands. Bytes beyond size - 1 are passed over, not left for the next
  // call: "abcdef\r\n" with size 4 gives "abc", with pos behind the LF.
  while (pos < m.end) {
    char c = *pos++;
    if (c == '\n') break;
    if (c == '\r') continue;
    if (size > 0 && len < size - 1) dst[len++] = c;
  }
  // With size 0 nothing is stored in dst, yet pos still moves past the line.
  if (size > 0) dst[len] = 0;
  return 0;
}

// recipient must be a NUL-terminated string; "/a/b@box" is no board because it has an "@".
bool isnewsemp(const char *recipient) { return strchr(recipient, '/') && !strchr(recipient, '@'); }
