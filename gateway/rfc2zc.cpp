// RFC to ZConnect header conversion of incoming news and mail.
#include "rfc2zc.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boards.h"
#include "commands.h"
#include "dates.h"
#include "jobscan.h"

namespace {

// Appends characters to a fixed buffer, dropping what does not fit; the
// buffer is always terminated.
struct textbuildert {
  char *buf;
  size_t size;
  size_t len = 0;
  // A size of 0 writes nothing at all; splitaddress relies on this to discard the comment part
  // when no inside buffer is given.
  textbuildert(char *b, size_t s) : buf(b), size(s) {
    if (size) buf[0] = 0;
  }
  void put(char c) {
    // One byte is always kept for the terminator, so a builder of size 10 holds at most 9
    // characters and drops any further ones.
    if (len + 1 < size) {
      buf[len++] = c;
      buf[len] = 0;
    }
  }
  void puts(const char *s) {
    while (*s) put(*s++);
  }
};

// The special characters of the address operations.
bool isspecial(char c) { return c && strchr("@,;:\\[]", c) != nullptr; }

// Field name comparison, without regard to case.
bool named(const char *name, const char *field) { return strcasecmp(name, field) == 0; }

// A ZConnect key: 1 to 100 bytes of 0x21-0x7E without ":".
bool validkey(const char *key, size_t maxlen) {
  size_t n = 0;
  // Only the first maxlen bytes are checked, which matches the "%.95s" later used to print the
  // key. An empty key is rejected.
  for (; key[n] && n < maxlen; n++) {
    unsigned char c = (unsigned char)key[n];
    if (c < 0x21 || c > 0x7e || c == ':') return false;
  }
  return n > 0;
}

// ISO 8859-1 to code page 437, in place.
void isostring(char *s) {
  // Each byte is replaced through the isotocp437 table; the string keeps its length.
  for (; *s; s++) *s = char(isotocp437[(unsigned char)*s]);
}

// Writes one ZConnect header line.
void putline(FILE *out, const char *key, const char *value) {
  // Every ZConnect header line written here has a tab after the colon and ends in CR LF.
  fprintf(out, "%s:\t%s\r\n", key, value);
}

// Drops leading and trailing blanks of s in place.
void trimblanks(char *s) {
  size_t start = strspn(s, " \t");
  size_t len = strlen(s + start);
  // Moving len + 1 bytes carries the terminator along with the text.
  memmove(s, s + start, len + 1);
  while (len > 0 && (s[len - 1] == ' ' || s[len - 1] == '\t')) s[--len] = 0;
}

// Calls f for every non-empty entry of text separated by any of seps.
template <class F>
void forentries(const char *text, const char *seps, F f) {
  std::string entry;
  for (const char *p = text;;) {
    // Leading and repeated separators are skipped, so "a,,b" calls f with "a" and then "b". The
    // copy into entry gives f a terminated string without modifying text.
    p += strspn(p, seps);
    if (!*p) break;
    size_t n = strcspn(p, seps);
    entry.assign(p, n);
    f(entry.c_str());
    p += n;
  }
}

// Text after the first "<" (all of it without one) up to the next ">".
void extractid(const char *value, char *out, size_t size) {
  const char *lt = strchr(value, '<');
  const char *p = lt ? lt + 1 : value;
  // "<a@b> x" gives "a@b", a bare "a@b" stays "a@b", and a lone "<" gives an empty result.
  copytext(out, size, p, strcspn(p, ">"));
}

}  // namespace

// Returns 0 with the name when the colon is reached, and 0 with an empty name at the blank line
// that ends the header. Returns 1 at the end of input with nothing read. Returns 2 for a malformed
// field: a line without a colon, a colon first, or a name longer than max. Blanks, tabs and CR
// inside a name are skipped. buffer needs max + 1 bytes.
int readheadername(FILE *in, char *buffer, size_t max) {
  size_t n = 0;
  for (;;) {
    int c = getc_unlocked(in);
    // A 0xFF byte ends reading just like EOF does; in a batch this makes the article bad when it
    // comes after part of a name.
    if (c == EOF || c == 0xFF) {
      buffer[n] = 0;
      return n ? 2 : 1;
    }
    if (c == ' ' || c == '\t' || c == '\r') continue;
    if (c == '\n') {
      buffer[n] = 0;
      return n ? 2 : 0;
    }
    if (c == ':') {
      buffer[n] = 0;
      return n ? 0 : 2;
    }
    if (n >= max) {
      buffer[n] = 0;
      return 2;
    }
    buffer[n++] = char(c);
  }
}

// Continuation lines are joined with a single blank, so "a\n\tb\n" reads as "a b". Characters
// beyond max are consumed but dropped. Returns 2 when the input ends before the value's line end
// (a cut-off field) and 0 otherwise. The first byte of the next field is pushed back.
int readheadervalue(FILE *in, char *buffer, size_t max) {
  size_t n = 0;
  for (;;) {
    int c = getc_unlocked(in);
    if (c == EOF) {
      buffer[n] = 0;
      return 2;
    }
    if (c == '\r') continue;
    if (c == '\n') {
      int next = getc_unlocked(in);
      if (next != ' ' && next != '\t') {
        if (next != EOF) ungetc(next, in);
        buffer[n] = 0;
        return 0;
      }
      c = ' ';
    }
    if (c == '\t') c = ' ';
    // Only blanks before the first stored character are dropped, which removes the space after the
    // colon; trailing blanks stay.
    if (c == ' ' && n == 0) continue;
    if (n < max) buffer[n++] = char(c);
  }
}

// Consumes the rest of the current field, continuation lines included, and leaves the next field's
// first byte unread.
void skipheader(FILE *in) {
  for (;;) {
    int c;
    do c = getc_unlocked(in);
    while (c != EOF && c != '\n');
    if (c == EOF) return;
    int next = getc_unlocked(in);
    if (next == EOF) return;
    if (next != ' ' && next != '\t') {
      ungetc(next, in);
      return;
    }
  }
}

namespace {
// Value of one character of an encoded "=XY" pair.
int wordvalue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') c = (unsigned char)(c - 'A' + 'a');
  // Letters are lowered first: 'a' is 97, and 97 - 87 gives 10, so a to f map to 10 to 15.
  return int(c) - 87;
}
}  // namespace

// Decodes only ISO-8859-1 Q-encoded words, in place; the decoded text is never longer than its
// encoding. Example: "=?iso-8859-1?q?a_b=3F?=" becomes "a b?", because "_" turns into a blank and
// 3F gives 16*3 + 15 = 63. Text longer than 1999 characters is cut first.
void decodeheaderwords(char *text) {
  static const char intro[] = "=?ISO-8859-1?Q?";
  if (strlen(text) > 1999) text[1999] = 0;
  for (size_t i = 0; text[i]; i++) {
    if (strncasecmp(text + i, intro, 15) != 0) continue;
    char *dst = text + i;
    const char *src = text + i + 15;
    while (*src) {
      if (src[0] == '?' && src[1] == '=') {
        src += 2;
        break;
      }
      if (*src == '=') {
        if (!src[1] || !src[2]) {  // "=" at the end: decoding ends here
          src += strlen(src);
          break;
        }
        unsigned char c = (unsigned char)((16 * wordvalue((unsigned char)src[1]) +
                                           wordvalue((unsigned char)src[2])) & 0xff);
        // Decoded control characters and DEL are dropped, so they cannot reach a header line.
        if (c >= 0x20 && c != 0x7f) *dst++ = char(c);
        src += 3;
      } else if (*src == '_') {
        *dst++ = ' ';
        src++;
      } else {
        *dst++ = *src++;
      }
    }
    // The rest of the text after the encoded word moves up to close the gap left by the shorter
    // decoded text.
    memmove(dst, src, strlen(src) + 1);
    // When the decoded word is empty and nothing follows it, text[i] is the terminator; without
    // this stop, i++ would step past it.
    if (!text[i]) break;
  }
}

void splitaddress(const char *text, char *outside, size_t outsidesize, char *inside,
                  size_t insidesize) {
  textbuildert out(outside, outsidesize);
  char dummy[1];
  textbuildert in(inside ? inside : dummy, inside ? insidesize : 0);
  bool outblank = false, inblank = false;
  bool quoted = false;
  int depth = 0;
  auto emit = [&](char c) {
    textbuildert &t = depth > 0 ? in : out;
    bool &blank = depth > 0 ? inblank : outblank;
    if (depth > 0 && !inside) return;
    if (c == ' ') {
      blank = true;
    } else if (isspecial(c)) {
      blank = false;
      t.put(c);
    } else {
      if (blank) t.put(' ');
      blank = false;
      t.put(c);
    }
  };
  for (const char *p = text; *p; p++) {
    char c = *p;
    if (c == '"') {
      if (depth == 0) quoted = !quoted;
      continue;
    }
    if (!quoted && c == '(') {
      depth++;
      continue;
    }
    if (!quoted && c == ')') {
      if (depth > 0) depth--;
      continue;
    }
    if (c == '\\') {
      if (!*++p) break;
      c = *p;
    }
    emit(c);
  }
}

void convertfrom(const char *text, char *result) {
  char address[100], name[100];
  name[0] = 0;
  const char *lt = strchr(text, '<');
  const char *lp = strchr(text, '(');
  if (lt) {
    const char *a = lt + 1;
    while (*a == ' ') a++;
    copytext(address, sizeof address, a, strcspn(a, ">"));
    size_t n = size_t(lt - text);
    while (n > 0 && text[n - 1] == ' ') n--;
    copytext(name, sizeof name, text, n);
  } else if (lp) {
    copytext(name, sizeof name, lp + 1, strcspn(lp + 1, ")"));
    size_t n = size_t(lp - text);
    while (n > 0 && text[n - 1] == ' ') n--;
    copytext(address, sizeof address, text, n);
  } else {
    copytext(address, sizeof address, text);
  }
  // Address and name are each cut to 98 characters before cleaning.
  address[98] = 0;
  name[98] = 0;

  // Address: quotes dropped, inner blanks as "_".
  char clean[100];
  textbuildert c(clean, sizeof clean);
  for (const char *p = address; *p; p++)
    if (*p != '"') c.put(*p);
  for (size_t i = 0; i + 1 < c.len; i++)
    if (clean[i] == ' ') clean[i] = '_';

  char full[200];
  const char *bang = strchr(clean, '!');
  if (!clean[0]) {
    copytext(full, sizeof full, "unknown@unknown.uucp");
  } else if (clean[0] == '@' || strchr(clean, '@')) {
    copytext(full, sizeof full, clean);
  } else if (bang) {
    snprintf(full, sizeof full, "%s@%.*s", bang + 1, int(bang - clean), clean);
  } else {
    snprintf(full, sizeof full, "%s@unknown.uucp", clean);
  }
  const char *at = strrchr(full, '@');
  if (at && !strchr(at, '.')) {
    size_t n = strlen(full);
    copytext(full + n, sizeof full - n, ".uucp");
  }

  char cleanname[100];
  textbuildert nm(cleanname, sizeof cleanname);
  for (const char *p = name; *p; p++) {
    unsigned char ch = (unsigned char)*p;
    // Control bytes, bytes from 0x80 up, quotes and parentheses are dropped from the name before
    // encoded words are decoded.
    if (ch < 0x20 || ch >= 0x80 || ch == '"' || ch == '(' || ch == ')') continue;
    nm.put(char(ch));
  }
  decodeheaderwords(cleanname);
  isostring(cleanname);
  if (cleanname[0]) snprintf(result, 200, "%s (%s)", full, cleanname);
  else copytext(result, 200, full);
}

void convertmail_from(const char *text, char *result) {
  char outside[1000], inside[1000];
  splitaddress(text, outside, sizeof outside, inside, sizeof inside);
  char joined[2010];
  textbuildert j(joined, sizeof joined);
  bool inaddress = false, lastblank = false;
  for (const char *p = outside + strspn(outside, " "); *p; p++) {
    if (*p == '@') inaddress = true;
    if (*p == '>') inaddress = false;
    if (*p == ' ') {
      if (inaddress || lastblank) continue;
      lastblank = true;
    } else {
      lastblank = false;
    }
    j.put(*p);
  }
  trimblanks(inside);
  if (inside[0]) {
    j.puts(" (");
    j.puts(inside);
    j.put(')');
  }
  convertfrom(joined, result);
}

// local and host each need 200 bytes. The loop removes routing step by step. A leading "@" route
// turns its colon into a bang. Bang paths drop every hop except the last, and drop a first hop
// that isownsite accepts. "@" and then "%" are tried from the right. Example: "a!b!u" becomes
// "b!u", so host is "b" and local is "u".
void normalizeroute(const char *address, char *local, char *host) {
  char work[1000];
  copytext(work, sizeof work, address);
  local[0] = host[0] = 0;
  for (;;) {
    if (!work[0]) return;
    if (work[0] == '@') {  // source route
      memmove(work, work + 1, strlen(work));
      char *colon = strchr(work, ':');
      if (colon) *colon = '!';
      continue;
    }
    if (work[0] == '!') memmove(work, work + 1, strlen(work));
    char *bang = strchr(work, '!');
    if (bang) {
      *bang = 0;
      const char *rest = bang + 1;
      // When more bangs follow, only the last hop counts as host; the first hop is also skipped
      // when isownsite accepts it.
      if (isownsite(work) || strchr(rest, '!')) {
        memmove(work, rest, strlen(rest) + 1);
        continue;
      }
      size_t hl = strlen(work);
      if (hl > 0 && work[hl - 1] == '.') work[hl - 1] = 0;
      copytext(host, 200, work);
      copytext(local, 200, rest, strcspn(rest, "@"));
      break;
    }
    char *at = strrchr(work, '@');
    if (at) {
      *at = 0;
      // An "@" naming a site isownsite accepts is dropped, and the local part is routed again;
      // "u%h@own" goes on as "u%h" and then as "u@h".
      if (isownsite(at + 1)) continue;
      copytext(host, 200, at + 1);
      copytext(local, 200, work);
      break;
    }
    char *percent = strrchr(work, '%');
    if (percent) {
      *percent = '@';
      continue;
    }
    copytext(local, 200, work);
    return;
  }
  // A host without a dot gets settings.defaultzcdomain. An address with no host returns earlier,
  // leaving host empty for the caller.
  if (!strchr(host, '.')) {
    size_t n = strlen(host);
    snprintf(host + n, 200 - n, ".%s", settings.defaultzcdomain);
  }
}

// Commas, blanks, tabs, CR and LF separate recipients. Each recipient is normalized; one without a
// host gets site.domain, and postmaster goes to sysop. Each recipient gets an EMP line and a log
// record, which is collected in logged when logged is given. result (91 bytes) keeps the last
// address cut to 90 characters, so an empty result means no recipient.
void convertrmail_to(const char *list, FILE *output, char *result, mailogrecordt &record,
                     std::vector<mailogrecordt> *logged) {
  result[0] = 0;  // no recipient: empty
  std::string work(list ? list : "");
  for (char &c : work)
    if (c == ',') c = ' ';
  // Tabs, CR and LF separate as well: they must not get into an EMP line or
  // the tab-separated mail log.
  forentries(work.c_str(), " \t\r\n", [&](const char *rcpt) {
    char local[200], host[200], address[400];
    normalizeroute(rcpt, local, host);
    if (!host[0]) {
      if (strcasecmp(local, "postmaster") == 0) copytext(local, sizeof local, "sysop");
      snprintf(host, sizeof host, "%s.%s", settings.site, settings.domain);
    }
    snprintf(address, sizeof address, "%s@%s", local, host);
    putline(output, "EMP", address);
    copytext(record.recipient, sizeof record.recipient, address);
    if (logged)
      logged->push_back(record);
    else
      writemaillog(record);
    copytext(result, 91, address, 90);
  });
}

namespace {
// Newsgroup side of a table entry without its moderator.
size_t patternlength(const char *pattern) { return strcspn(pattern, " \t,"); }
}  // namespace

void convertnewsgroup(const char *newsgroup, char *board) {
  char group[80];
  // The newsgroup is cut to 79 characters before matching.
  copytext(group, sizeof group, newsgroup, 79);
  size_t glen = strlen(group);
  for (int i = 0; i < boardcount; i++) {
    const char *pattern = boardtable[i].newsgroup;
    const char *name = boardtable[i].board;
    if (!pattern || !name) continue;
    const char *star = strchr(pattern, '*');
    if (star) {
      size_t plen = size_t(star - pattern);
      if (glen < plen || strncasecmp(pattern, group, plen) != 0) continue;
      textbuildert b(board, 200);
      for (const char *p = name; *p && *p != '*'; p++) b.put(*p);
      if (strchr(name, '*'))
        for (const char *p = group + plen; *p; p++) b.put(*p == '.' ? '/' : *p);
      upstring(board);
      return;
    }
    // An exact pattern must match the whole group; the pattern side and the board side both end at
    // a blank, tab or comma.
    size_t plen = patternlength(pattern);
    if (plen == glen && strncasecmp(pattern, group, plen) == 0) {
      copytext(board, 200, name, strcspn(name, " \t,"));
      return;
    }
  }
  textbuildert b(board, 200);
  b.put('/');
  for (const char *p = group; *p; p++) {
    char c = *p == '.' ? '/' : *p == '@' ? '_' : *p;
    b.put(char(upcase((unsigned char)c)));
  }
}

// Takes the first table entry whose newsgroup side is exactly "control", in any case. board (91
// bytes) is left empty when no entry matches.
void controlboard(char *board) {
  board[0] = 0;
  for (int i = 0; i < boardcount; i++) {
    const char *pattern = boardtable[i].newsgroup;
    if (!pattern || !boardtable[i].board) continue;
    if (patternlength(pattern) == 7 && strncasecmp(pattern, "control", 7) == 0) {
      copytext(board, 91, boardtable[i].board, 90);
      upstring(board);
      return;
    }
  }
}

// Blanks, tabs and the characters !,;: all act as separators. Runs of them become one "!", and
// leading or trailing ones vanish, so " a, b!!c " gives "a!b!c".
void convertpath(const char *path, char *result, size_t size) {
  textbuildert r(result, size);
  bool separated = false;
  for (const char *p = path; *p; p++) {
    if (strchr(" \t!,;:", *p)) {
      if (r.len) separated = true;
      continue;
    }
    if (separated) r.put('!');
    separated = false;
    r.put(*p);
  }
}

// Handles the fields that the news and mail passes share. A false return makes the caller skip the
// field. This also happens when a value is cut off at the end of input; the caller's next
// readheadername then returns 1, so the message is still bad.
bool convertheader(convstate &state, const char *name) {
  char value[maxfieldtext + 1];
  auto read = [&](size_t max) { return readheadervalue(state.input, value, max) == 0; };
  FILE *out = state.output;

  if (named(name, "MIME-Version")) {
    if (!read(maxfieldtext)) return false;
    mimeversionfield(state, value);
    return true;
  }
  if (named(name, "Content-Transfer-Encoding")) {
    if (!read(maxfieldtext)) return false;
    transferencodingfield(state, value);
    return true;
  }
  if (named(name, "Content-Type")) {
    if (!read(maxfieldtext)) return false;
    contenttypefield(state, value);
    return true;
  }
  struct firstfieldt {
    const char *field;
    const char *key;
    bool convstate::*mark;
  };
  // Only the first non-empty occurrence is written. X-Mailer and X-Newsreader share one mark, so
  // whichever comes first wins.
  static const firstfieldt firsts[] = {
      {"X-Mailer", "MAILER", &convstate::mailerwritten},
      {"X-Newsreader", "MAILER", &convstate::mailerwritten},
      {"Organization", "ORG", &convstate::orgwritten},
      {"Summary", "ZUSAMMENFASSUNG", &convstate::summarywritten},
  };
  for (const firstfieldt &f : firsts) {
    if (!named(name, f.field)) continue;
    if (!read(maxfieldtext)) return false;
    if (!(state.*f.mark) && value[0]) {
      decodeheaderwords(value);
      isostring(value);
      putline(out, f.key, value);
      state.*f.mark = true;
    }
    return true;
  }
  if (named(name, "X-Gateway")) {
    if (!read(maxfieldtext)) return false;
    // The GATE line carrying the X-Gateway value is written once; gatewritten then stops
    // writegateline from adding the default line.
    if (!state.gatewritten && value[0]) {
      isostring(value);
      fprintf(out, "GATE:\tRFC1036/822 %c%c %s.%s [ZGATE BETA vom 25.09.2000], %s\r\n",
              settings.gateid[0], settings.gateid[1], settings.site, settings.domain, value);
      state.gatewritten = true;
    }
    return true;
  }
  if (strncasecmp(name, "X-ZC-", 5) == 0) {
    if (!read(maxfieldtext)) return false;
    const char *rest = name + 5;
    // Only these key families pass through as ZConnect keys, written without the "X-ZC-" prefix,
    // so "X-ZC-TELEFON: 123" becomes "TELEFON:\t123".
    if ((strncasecmp(rest, "PGP", 3) == 0 || strncasecmp(rest, "X-", 2) == 0 ||
         named(rest, "CRYPT") || named(rest, "TELEFON") || named(rest, "POST")) &&
        validkey(rest, 95)) {
      isostring(value);
      fprintf(out, "%.95s:\t%s\r\n", rest, value);
    }
    return true;
  }
  if (strncasecmp(name, "X-", 2) == 0 || named(name, "Content-Disposition") ||
      named(name, "Content-Description")) {
    if (!read(maxfieldtext)) return false;
    // These fields are written as U- lines with the value unchanged: no decoding and no code page
    // conversion.
    if (validkey(name, 95)) fprintf(out, "U-%.95s:\t%s\r\n", name, value);
    return true;
  }
  return false;
}

void writegateline(convstate &state) {
  if (!state.gatewritten)
    fprintf(state.output, "GATE:\tRFC1036/822 %c%c %s.%s [ZGATE BETA vom 25.09.2000]\r\n",
            settings.gateid[0], settings.gateid[1], settings.site, settings.domain);
  // When a content type was seen, both MIME lines are written; U-MIME-Version is "1.0" when no
  // MIME-Version field came with it.
  if (state.contenttype[0]) {
    putline(state.output, "U-MIME-Version", state.mimeversion[0] ? state.mimeversion : "1.0");
    putline(state.output, "U-Content-Type", state.contenttype);
  }
}

// Seeks the input back to headerstart and copies every field again as a _TARN-RFC line, so the
// input must be seekable. If the seek fails, nothing is written. A continuation line is kept as
// 0xFF followed by its blank. Copying stops at the empty line, at EOF or at 0xFF.
void copyrfcheader(convstate &state, long headerstart) {
  FILE *in = state.input;
  FILE *out = state.output;
  if (fseeko(in, headerstart, SEEK_SET) != 0) return;
  bool linestart = true;  // at the first byte of a field
  for (;;) {
    int c = getc_unlocked(in);
    if (c == '\r') continue;
    if (c == EOF || c == 0xFF) {
      if (!linestart) fputs("\r\n", out);
      return;
    }
    if (linestart) {
      if (c == '\n') return;  // the empty line
      fputs("_TARN-RFC:\t", out);
      linestart = false;
    }
    if (c == '\n') {
      int next = getc_unlocked(in);
      while (next == '\r') next = getc_unlocked(in);
      if (next == ' ' || next == '\t') {
        putc(0xFF, out);
        putc(next, out);
        continue;
      }
      fputs("\r\n", out);
      // An empty line right after a field's end finishes the copy, just as one at a field start
      // does.
      if (next == EOF || next == 0xFF || next == '\n') return;
      ungetc(next, in);
      linestart = true;
      continue;
    }
    putc(c, out);
  }
}

namespace {

// Decodes a Subject value in place to code page 437, writes it as BET and
// keeps its first 90 characters in subject.
void putsubject(FILE *out, char *value, char *subject, size_t size) {
  decodeheaderwords(value);
  isostring(value);
  putline(out, "BET", value);
  copytext(subject, size, value, 90);
}

}  // namespace

// ---------------------------------------------------------------- news

void initnewsheader(newsheadert &news) { memset(&news, 0, sizeof news); }

// Writes ZConnect lines to state.output as the fields are read. Returns 1 as soon as a field is
// malformed or cut off, and 0 at the empty line. Most fields count only at their first occurrence;
// Newsgroups keeps the last non-empty value. followup is 1 after "Followup-To: poster", 2 once a
// later From supplies the address, and 3 once a Reply-To supplies it; a From that came before
// Followup-To leaves it at 1.
int newsheaderpass(convstate &state, newsheadert &news) {
  FILE *in = state.input;
  FILE *out = state.output;
  char name[maxfieldtext + 1];
  char value[maxfieldtext + 1];
  char converted[1000];
  for (;;) {
    int rc = readheadername(in, name, maxfieldtext);
    if (rc != 0) return 1;
    if (!name[0]) return 0;
    auto read = [&]() { return readheadervalue(in, value, maxfieldtext) == 0; };
    if (named(name, "From") && !news.seenfrom) {
      if (!read()) return 1;
      news.seenfrom = true;
      convertfrom(value, converted);
      putline(out, "ABS", converted);
      copytext(news.sender, sizeof news.sender, converted, 90);
      if (news.followup == 1) {
        copytext(news.followupaddress, sizeof news.followupaddress, converted, 90);
        news.followup = 2;
      }
    } else if (named(name, "Date") && !news.seendate) {
      if (!read()) return 1;
      news.seendate = true;
      putline(out, "U-Date", value);
      uucpdatetozc(value, converted);
      putline(out, "EDA", converted);
    } else if (named(name, "Newsgroups")) {
      if (!read()) return 1;
      if (value[0]) copytext(news.newsgroups, sizeof news.newsgroups, value);
    } else if (named(name, "Subject") && !news.seensubject) {
      if (!read()) return 1;
      // An empty Subject is ignored, so a later non-empty one can still be taken.
      if (!value[0]) continue;
      news.seensubject = true;
      putsubject(out, value, news.subject, sizeof news.subject);
      // A subject starting with "cmsg" marks the article as a control message, as a Control field
      // does.
      if (strncmp(value, "cmsg", 4) == 0) news.control = true;
    } else if (named(name, "Message-ID") && !news.seenmsgid) {
      if (!read()) return 1;
      extractid(value, converted, sizeof converted);
      if (converted[0]) {
        news.seenmsgid = true;
        putline(out, "MID", converted);
      }
    } else if (named(name, "Path") && !news.seenpath) {
      if (!read()) return 1;
      if (!value[0]) continue;
      news.seenpath = true;
      convertpath(value, converted, sizeof converted);
      putline(out, "ROT", converted);
    } else if (named(name, "Reply-To")) {
      if (!read()) return 1;
      forentries(value, ",", [&](const char *part) {
        part += strspn(part, " ");
        if (!*part) return;
        char addr[200];
        convertfrom(part, addr);
        putline(out, "ANTWORT-AN", addr);
        if (news.followup == 1 || news.followup == 2) {
          copytext(news.followupaddress, sizeof news.followupaddress, addr, 90);
          news.followup = 3;
        }
      });
    } else if (named(name, "Sender") && !news.seensender) {
      if (!read()) return 1;
      news.seensender = true;
      convertfrom(value, converted);
      putline(out, "WAB", converted);
    } else if (named(name, "Followup-To")) {
      if (!read()) return 1;
      forentries(value, " \t,", [&](const char *entry) {
        if (strcasecmp(entry, "poster") == 0) {
          news.followup = 1;
          return;
        }
        char board[200];
        convertnewsgroup(entry, board);
        putline(out, "DISKUSSION-IN", board);
      });
    } else if (named(name, "Expires") && !news.seenexpires) {
      if (!read()) return 1;
      if (uucpdatetozc(value, converted) == 0) {
        news.seenexpires = true;
        putline(out, "LDA", converted);
      }
    } else if (named(name, "References")) {
      if (!read()) return 1;
      isostring(value);
      forentries(value, " \t,", [&](const char *entry) {
        if (entry[0] != '<') return;
        char id[1000];
        copytext(id, sizeof id, entry + 1, strcspn(entry + 1, ">"));
        putline(out, "BEZ", id);
      });
    } else if (named(name, "NNTP-Posting-Host") || named(name, "Approved")) {
      if (!read()) return 1;
      if (value[0]) fprintf(out, "U-%s:\t%s\r\n", named(name, "Approved") ? "Approved" : "NNTP-Posting-Host", value);
    } else if (named(name, "Control")) {
      if (!read()) return 1;
      news.control = true;
      if (value[0]) putline(out, "U-Control", value);
    } else if (named(name, "Keywords")) {
      if (!read()) return 1;
      decodeheaderwords(value);
      isostring(value);
      forentries(value, " \t,", [&](const char *word) { putline(out, "STICHWORT", word); });
    } else if (!convertheader(state, name)) {
      skipheader(in);
    }
  }
}

// A control message goes only to the control board when one is configured; otherwise there is one
// EMP line per newsgroup, and news.board keeps the last one. A poster followup becomes
// DISKUSSION-IN with the address that was taken.
void closenewsheader(convstate &state, newsheadert &news) {
  FILE *out = state.output;
  bool boardsdone = false;
  if (news.control) {
    fputs("STAT:\tCTL\r\n", out);
    if (state.controlboard[0]) {
      putline(out, "EMP", state.controlboard);
      copytext(news.board, sizeof news.board, state.controlboard, 90);
      boardsdone = true;
    }
  }
  if (!boardsdone) {
    forentries(news.newsgroups, " \t,", [&](const char *group) {
      char board[200];
      convertnewsgroup(group, board);
      putline(out, "EMP", board);
      copytext(news.board, sizeof news.board, board, 90);
    });
  }
  if (!news.seensubject) {
    fputs("BET:\t(no subject)\r\n", out);
    copytext(news.subject, sizeof news.subject, "(no subject)");
  }
  if (news.followup == 2 || news.followup == 3) putline(out, "DISKUSSION-IN", news.followupaddress);
  writegateline(state);
}

// ---------------------------------------------------------------- mail

void initmailheader(mailheadert &mail) { memset(&mail, 0, sizeof mail); }

namespace {

// The route step of a Received field: appends its "by" host to route.
void addroutehost(char *route, size_t size, const char *value) {
  // Comments are removed first. The host after "by " may contain only ASCII letters, digits, "-"
  // and "."; it must be followed by the end, a blank or a special character. Example: "from a by
  // mx.x.de with SMTP" appends "mx.x.de", joined with "!" after the earlier hosts.
  char clean[1000];
  splitaddress(value, clean, sizeof clean, nullptr, 0);
  const char *by = strstr(clean, "by ");
  if (!by) return;
  const char *h = by + 3;
  h += strspn(h, " \t");
  size_t n = 0;
  while (h[n] && (isalnum((unsigned char)h[n]) || h[n] == '-' || h[n] == '.') &&
         (unsigned char)h[n] < 0x80)
    n++;
  if (n == 0 || !(h[n] == 0 || h[n] == ' ' || isspecial(h[n]))) return;
  size_t rl = strlen(route);
  // Hosts that would push the route past 999 bytes or past size are left out, while the route so
  // far is kept.
  if ((rl + 1) + (n + 1) > 999 || rl + 1 + n + 1 > size) return;
  if (rl) route[rl++] = '!';
  memcpy(route + rl, h, n);
  route[rl + n] = 0;
}

// Converts a comma-separated address list, one line with key per address.
void writeaddresslist(FILE *out, const char *key, const char *value) {
  char clean[1000];
  splitaddress(value, clean, sizeof clean, nullptr, 0);
  forentries(clean, ",", [&](const char *part) {
    part += strspn(part, " ");
    if (!*part) return;
    char addr[200];
    convertmail_from(part, addr);
    putline(out, key, addr);
  });
}

}  // namespace

// Works like newsheaderpass but for mail. To and cc are kept unchanged as U- lines. Comments are
// removed from Message-ID, and its blanks become "_". The message id and the sender also go into
// record for the mail log lines.
int mailheaderpass(convstate &state, mailheadert &mail, mailogrecordt &record) {
  FILE *in = state.input;
  FILE *out = state.output;
  char name[maxfieldtext + 1];
  char value[maxfieldtext + 1];
  char converted[1000];
  for (;;) {
    int rc = readheadername(in, name, maxfieldtext);
    if (rc != 0) return 1;
    if (!name[0]) return 0;
    auto read = [&]() { return readheadervalue(in, value, maxfieldtext) == 0; };
    if (named(name, "Subject") && !mail.seensubject) {
      if (!read()) return 1;
      if (!value[0]) continue;
      mail.seensubject = true;
      putsubject(out, value, mail.subject, sizeof mail.subject);
    } else if (named(name, "Date") && !mail.seendate) {
      if (!read()) return 1;
      mail.seendate = true;
      putline(out, "U-Date", value);
      char clean[1000];
      splitaddress(value, clean, sizeof clean, nullptr, 0);
      uucpdatetozc(clean, converted);
      putline(out, "EDA", converted);
    } else if (named(name, "Message-ID") && !mail.seenmsgid) {
      if (!read()) return 1;
      if (!value[0]) continue;
      char clean[1000];
      splitaddress(value, clean, sizeof clean, nullptr, 0);
      extractid(clean, converted, sizeof converted);
      if (!converted[0]) continue;
      mail.seenmsgid = true;
      for (char *p = converted; *p; p++)
        if (*p == ' ') *p = '_';
      putline(out, "MID", converted);
      copytext(record.msgid, sizeof record.msgid, converted);
    } else if (named(name, "From") && !mail.seenfrom) {
      if (!read()) return 1;
      if (!value[0]) continue;
      mail.seenfrom = true;
      convertmail_from(value, converted);
      putline(out, "ABS", converted);
      copytext(mail.sender, sizeof mail.sender, converted, 90);
      copytext(record.sender, sizeof record.sender, converted);
    } else if (named(name, "Return-Receipt-To")) {
      if (!read()) return 1;
      writeaddresslist(out, "EB", value);
    } else if (named(name, "Reply-To")) {
      if (!read()) return 1;
      writeaddresslist(out, "ANTWORT-AN", value);
    } else if (named(name, "To")) {
      if (!read()) return 1;
      putline(out, "U-To", value);
    } else if (named(name, "cc")) {
      if (!read()) return 1;
      putline(out, "U-cc", value);
    } else if (named(name, "In-Reply-To") || named(name, "References")) {
      if (!read()) return 1;
      char clean[1000];
      splitaddress(value, clean, sizeof clean, nullptr, 0);
      forentries(clean, " \t,", [&](const char *entry) {
        if (entry[0] != '<') return;
        char id[1000];
        copytext(id, sizeof id, entry + 1, strcspn(entry + 1, ">"));
        putline(out, "BEZ", id);
      });
    } else if (named(name, "Received")) {
      if (!read()) return 1;
      putline(out, "U-Received", value);
      addroutehost(mail.route, sizeof mail.route, value);
    } else if (!convertheader(state, name)) {
      skipheader(in);
    }
  }
}

// lastrecipient needs 91 bytes. Only the envelope sender's first line is used. ROT carries the
// Received hosts, or the site when there are none. Without a From field, the envelope sender
// becomes ABS. A differing envelope sender is added as WAB only when it has exactly one "@" and a
// dot after it.
void closemailheader(convstate &state, mailheadert &mail, const char *recipients,
                     const char *sender, mailogrecordt &record, char *lastrecipient,
                     std::vector<mailogrecordt> *logged) {
  FILE *out = state.output;
  // The envelope sender, up to its line end.
  char envelope[200];
  if (!sender) sender = "";
  copytext(envelope, sizeof envelope, sender, strcspn(sender, "\r\n"));
  if (!mail.seensubject) {
    fputs("BET:\t(no subject)\r\n", out);
    copytext(mail.subject, sizeof mail.subject, "(no subject)");
  }
  putline(out, "ROT", mail.route[0] ? mail.route : state.site);
  if (!mail.seenfrom) {
    putline(out, "ABS", envelope);
    copytext(record.sender, sizeof record.sender, envelope);
  } else if (strcasecmp(mail.sender, envelope) != 0) {
    const char *at = strchr(envelope, '@');
    if (at && !strchr(at + 1, '@') && strchr(at + 1, '.')) putline(out, "WAB", envelope);
  }
  lastrecipient[0] = 0;
  convertrmail_to(recipients, out, lastrecipient, record, logged);
  if (!lastrecipient[0]) {
    // A mail nobody could receive reaches the sysop instead of nobody.
    convertrmail_to("postmaster", out, lastrecipient, record, logged);
    writelog("uucpmailtozc", "%s: Mail ohne Empf\x84nger geht an %s", state.site, lastrecipient);
  }
  writegateline(state);
}

// ---------------------------------------------------------------- menu

namespace {

// Reads one input line of at most 89 characters (the rest of a longer line
// stays for the next read), cut at its first CR or LF. Reads the descriptor
// byte by byte, as getkey does, so no key press is lost in a stdio buffer.
// false at the end of input or for an empty line.
bool readmenuline(char *line) {
  // line needs 90 bytes. When 89 bytes come before a line end, the rest of that line is left for
  // the next read.
  size_t n = 0;
  unsigned char c;
  while (n < 89 && read(STDIN_FILENO, &c, 1) == 1) {
    line[n++] = char(c);
    if (c == '\n') break;
  }
  line[n] = 0;
  line[strcspn(line, "\r\n")] = 0;
  return line[0] != 0;
}

// Shows prompt and reads the answer into line as readmenuline does; false
// at the end of input or for an empty line.
bool promptline(const char *prompt, char *line) {
  fputs(prompt, stdout);
  fflush(stdout);
  return readmenuline(line);
}

}  // namespace

void uucp2zcmenu() {
  // The record is static, so whatever convertrmail_to leaves in it persists between menu choices;
  // choice 3 resets sender, msgid and size before each use.
  static mailogrecordt record;
  for (;;) {
    fputs("\nUUCP2ZC: Modul w\x84hlen:\n\n1 - convertuucpfilename\n2 - "
          "uucpmail2zct::convertmail_from\n3 - uucpmail2zct::convertrmail_to\n4 - "
          "uucp2zct::makeznetz_abs\n5 - uucp2zct::convertdate\n6 - "
          "uucpnews2zct::convertnewsgroup\n7 - uucp2zct::convertfrom\n0 - Quit\n\nWahl: ",
          stdout);
    fflush(stdout);
    int key;
    // getkey returning 0 means input has ended; the menu then quits like choice 0.
    do key = getkey();
    while (key != 0 && !strchr("01234567", key));
    char line[90], line2[90], line3[90], result[1000];
    switch (key) {
      case 0:  // no more input
      case '0':
        fputs("0\n", stdout);
        return;
      case '1':
        if (!promptline("1\n\nfilename: ", line)) break;
        if (!promptline("dir: ", line2)) break;
        if (!promptline("fromsystem: ", line3)) break;
        copytext(result, sizeof result, line);
        convertuucpfilename(result, sizeof result, line2);
        printf("filename: \"%s\"\n", result);
        break;
      case '2':
        if (!promptline("2\n\nfrom: ", line)) break;
        convertmail_from(line, result);
        printf("ABS: \"%s\"\n", result);
        break;
      case '3':
        if (!promptline("3\n\nrmail: ", line)) break;
        fputs("\n", stdout);
        copytext(record.sender, sizeof record.sender, "<none>");
        copytext(record.msgid, sizeof record.msgid, "<none>");
        record.size = 0;
        convertrmail_to(line, stdout, result, record);
        printf("\nAnzeige: \"%s\"\n", result);
        break;
      case '4':
        promptline("4\n\nABS: ", line);
        break;
      case '5':
        if (!promptline("5\n\nDate: ", line)) break;
        uucpdatetozc(line, result);
        printf("EDA: \"%s\"\n", result);
        break;
      case '6':
        if (!promptline("6\n\nNewsgroup: ", line)) break;
        convertnewsgroup(line, result);
        printf("EMP: \"%s\"\n", result);
        break;
      case '7':
        if (!promptline("7\n\nFrom: ", line)) break;
        convertfrom(line, result);
        printf("ABS: \"%s\"\n", result);
        break;
    }
    fflush(stdout);
  }
}
