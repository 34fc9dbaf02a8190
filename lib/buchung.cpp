// Booking records: the tagged and the old positional line form, reading and
// writing them, and the statement formatter with its three styles.
#include "buchung.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "userprofile.h"

namespace {

// Code page 437 to ISO 8859-1. Characters that exist in both sets map to
// their ISO 8859-1 code; box drawing, Greek and the remaining symbols map to
// the nearest ASCII look-alike.
const unsigned char ibm2isotable[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,  // 00
    0x10, 0x11, 0x12, 0x13, 0xB6, 0xA7, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,  // 10
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,  // 20
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,  // 30
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,  // 40
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,  // 50
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,  // 60
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,  // 70
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,  // 80
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x50, 0x66,  // 90
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x2D, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,  // A0
    0x23, 0x23, 0x23, 0x7C, 0x7C, 0x7C, 0x7C, 0x2B, 0x2B, 0x7C, 0x7C, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,  // B0
    0x2B, 0x2D, 0x2D, 0x7C, 0x2D, 0x2B, 0x7C, 0x7C, 0x2B, 0x2B, 0x2D, 0x7C, 0x7C, 0x2D, 0x2B, 0x2D,  // C0
    0x2D, 0x2D, 0x2D, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x23, 0x23, 0x23, 0x23, 0x23,  // D0
    0x61, 0xDF, 0x47, 0x6E, 0x53, 0x73, 0xB5, 0x74, 0x4F, 0x4F, 0x4F, 0x64, 0x20, 0x4F, 0x65, 0x20,  // E0
    0x3D, 0xB1, 0x20, 0x20, 0x20, 0x20, 0xF7, 0x3D, 0xB0, 0xB7, 0xB7, 0x56, 0x6E, 0xB2, 0xB7, 0x20,  // F0
};

// Reads a signed decimal number (leading blanks and a sign allowed; text
// that is not a number gives 0), clamped to the range of long long.
long long readnumber(const char *text) {
  errno = 0;
  return strtoll(text, nullptr, 10);
}

// A decimal number for an unsigned 32-bit field: values beyond the range
// are clamped to it, so the all-ones markers survive a write and a read.
uint32_t readu32(const char *text) {
  long long v = readnumber(text);
  if (v < 0) return static_cast<uint32_t>(v);  // low bits, as the old readers
  if (v > static_cast<long long>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

// A decimal number for a signed 32-bit field, clamped to its range.
int32_t readi32(const char *text) {
  long long v = readnumber(text);
  if (v < INT32_MIN) return INT32_MIN;
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Copies src into dst (room for max characters) for a booking line: ";"
// would end the element and CR or LF the line, so they are replaced by ","
// and a blank.
void linetext(char *dst, const char *src, size_t max) {
  textcopy(dst, src, max);
  for (char *p = dst; *p; ++p) {
    if (*p == ';') *p = ',';
    else if (*p == '\r' || *p == '\n') *p = ' ';
  }
}

// Writes text to file, converted to ISO 8859-1 when iso.
void putconverted(FILE *file, const char *text, bool iso) {
  for (const char *p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    fputc(iso ? ibm2iso(c) : c, file);
  }
}

}  // namespace

unsigned char ibm2iso(unsigned char c) { return ibm2isotable[c]; }

char *ibm2iso(char *s) {
  for (char *p = s; *p; ++p)
    *p = static_cast<char>(ibm2isotable[static_cast<unsigned char>(*p)]);
  return s;
}

buchungt::buchungt() { buchungt::clear(); }

buchungt::~buchungt() {}

void buchungt::clear() {
  counterpart[0] = '\0';
  text[0] = '\0';
  category[0] = '\0';
  number = 0;
  vat = 0;
  credit = 0;
  time = 0;
  amount = 0;
  scale = 2;
}

int buchungt::parsebuchung(const char **cursor, char *value, size_t valuesize) {
  const char *p = *cursor;
  unsigned char tag = upcase(static_cast<unsigned char>(p[0]));
  if (tag < 'A' || tag > 'Z' || p[1] != ':') return 1;
  p += 2;
  const char *end = strchr(p, ';');
  size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
  if (valuesize == 0) return 1;
  if (len > valuesize - 1) len = valuesize - 1;
  memcpy(value, p, len);
  value[len] = '\0';
  *cursor = end ? end + 1 : p + strlen(p);
  switch (tag) {
    case 'A': scale = static_cast<uint8_t>(readnumber(value)); break;
    case 'B': amount = readi32(value); break;
    case 'D': time = readu32(value); break;
    case 'H': credit = static_cast<uint8_t>(readnumber(value)); break;
    case 'M': vat = readu32(value); break;
    case 'N': number = readu32(value); break;
    case 'S': textcopy(counterpart, value); break;
    case 'T': textcopy(category, value); break;
    case 'Z': textcopy(text, value); break;
    default: return 1;
  }
  return 0;
}

int buchungt::parsebuchung(const char *line) {
  clear();
  if (line == nullptr) return 1;
  size_t len = strcspn(line, "\r\n");
  if (len > buchunglinemax) len = buchunglinemax;
  char buf[buchunglinemax + 1];
  memcpy(buf, line, len);
  buf[len] = '\0';
  if (buf[0] == '\0') return 1;

  if (buf[1] != ':') {
    // Old form: number credit amount time counterpart text...
    const char *p = buf;
    number = readu32(p);
    const char *blank = strchr(p, ' ');
    if (!blank) return 1;
    p = blank + 1;
    credit = static_cast<uint8_t>(readnumber(p));
    if (!(blank = strchr(p, ' '))) return 1;
    p = blank + 1;
    amount = readi32(p);
    if (!(blank = strchr(p, ' '))) return 1;
    p = blank + 1;
    time = readu32(p);
    if (!(blank = strchr(p, ' '))) return 1;
    p = blank + 1;
    if (!(blank = strchr(p, ' '))) return 1;
    size_t wl = static_cast<size_t>(blank - p);
    if (wl > textmax) wl = textmax;
    memcpy(counterpart, p, wl);
    counterpart[wl] = '\0';
    textcopy(text, blank + 1);
    return 0;
  }

  char value[buchunglinemax + 1];
  const char *cursor = buf;
  while (*cursor) {
    if (parsebuchung(&cursor, value, sizeof value)) return 1;
  }
  return 0;
}

int buchungt::read(FILE *file) {
  char line[buchunglinemax + 2];
  if (fgets(line, sizeof line, file) == nullptr) return 1;
  // The rest of an over-long line is dropped, not taken for a booking.
  if (strchr(line, '\n') == nullptr) {
    int c;
    while ((c = fgetc(file)) != EOF && c != '\n') {
    }
  }
  return parsebuchung(line);
}

int buchungt::write(FILE *file) const {
  textt s, t;
  char z[buchungtextmax + 1];
  linetext(s, counterpart, textmax);
  linetext(t, category, textmax);
  linetext(z, text, buchungtextmax);
  fprintf(file, "N:%lu;H:%d;B:%ld;A:%d;D:%lu;S:%s;M:%lu;T:%s;Z:%s\n",
          static_cast<unsigned long>(number), credit, static_cast<long>(amount),
          scale, static_cast<unsigned long>(time), s,
          static_cast<unsigned long>(vat), t, z);
  return ferror(file) ? 1 : 0;
}

void buchungt::format(FILE *file, const char *style, int crlf,
                      charsett charset) const {
  if (style == nullptr) return;
  bool e = strcmp(style, "e") == 0;
  bool a = strcmp(style, "a") == 0;
  bool l = strcmp(style, "l") == 0;
  if (!e && !a && !l) return;
  bool iso = charset == 1;
  const char *eol = crlf == 1 ? "\r\n" : "\n";

  char num[16] = "";
  if (number != buchungnone)
    snprintf(num, sizeof num, "%04lu", static_cast<unsigned long>(number % 10000));
  char date[32] = "";
  if (time != 0) {
    time_t t = static_cast<time_t>(time);
    struct tm tm;
    if (localtime_r(&t, &tm))
      snprintf(date, sizeof date, "%02u.%02u.%04u", static_cast<unsigned>(tm.tm_mday),
               static_cast<unsigned>(tm.tm_mon + 1),
               static_cast<unsigned>(tm.tm_year + 1900));
  }
  textt money;
  currency_string(money, amount, scale);
  char betrag[textmax + 2];
  snprintf(betrag, sizeof betrag, "%c%s", credit ? '+' : '-', money);
  char mwst[40] = "";
  if (vat != buchungnone)
    snprintf(mwst, sizeof mwst, "%2lu,%lu%s", static_cast<unsigned long>(vat / 10),
             static_cast<unsigned long>(vat % 10), a ? "%" : l ? "\\%" : "");

  char columns[300];
  if (e)
    snprintf(columns, sizeof columns, "%s\t%s\t%s\t%s\t", num, date, betrag, mwst);
  else if (l)
    snprintf(columns, sizeof columns, "%4s & %10s &%8s & %6s & ", num, date, betrag, mwst);
  else
    snprintf(columns, sizeof columns, "%4s \xB3 %10s \xB3%8s \xB3 %5s \xB3 ", num,
             date, betrag, mwst);
  putconverted(file, columns, iso);

  if (!a) {
    textt shown;
    textcopy(shown, text);
    putconverted(file, shown, iso);
    if (l) fputs("\\\\", file);
    fputs(eol, file);
    return;
  }

  // Style "a": the text wrapped into lines of at most 41 characters, broken
  // at the last blank when that stands after the tenth character. Only the
  // first line's columns are converted; the text lines and the continuation
  // columns stay in code page 437, whatever the charset, as statements of
  // this style have always been printed.
  static const char continuation[] =
      "     \xB3            \xB3         \xB3       \xB3 ";
  const char *rest = text;
  bool first = true;
  for (;;) {
    if (!first) fputs(continuation, file);
    first = false;
    size_t restlen = strlen(rest);
    char line[42];
    if (restlen <= 39) {
      fputs(rest, file);
      fputs(eol, file);
      return;
    }
    size_t cut = 0;
    for (size_t i = 0; i < 41; ++i)
      if (rest[i] == ' ') cut = i;
    if (cut >= 10) {
      memcpy(line, rest, cut);
      line[cut] = '\0';
      rest += cut + 1;
    } else if (restlen <= 40) {
      fputs(rest, file);
      fputs(eol, file);
      return;
    } else {
      memcpy(line, rest, 41);
      line[41] = '\0';
      rest += 41;
    }
    fputs(line, file);
    fputs(eol, file);
    if (*rest == '\0') return;
  }
}

int formatkonto(FILE *in, FILE *out, const char *style, int crlf,
                charsett charset) {
  buchungt b;
  int r;
  while ((r = b.read(in)) == 0) b.format(out, style, crlf, charset);
  return r;
}
