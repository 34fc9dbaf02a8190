// RFC 822 date parsing: the field parser, the zone words and the ZConnect
// date the gateway writes for Date and Expires.
#include "dates.h"

#include <cstdio>
#include <cstring>

#include "settings.h"

const zonetokent zonetable[zonetablesize] = {
  {"acsst", 6, 0x15},
  {"acst", 5, 0x13},
  {"adt", 6, 0x46},
  {"aesst", 6, 0x16},
  {"aest", 5, 0x14},
  {"akdt", 6, 0x50},
  {"akst", 5, 0x52},
  {"am", 8, 0x00},
  {"apr", 1, 0x00},
  {"april", 1, 0x00},
  {"ast", 5, 0x48},
  {"at", 7, 0x00},
  {"aug", 1, 0x00},
  {"august", 1, 0x00},
  {"awst", 5, 0x10},
  {"bst", 6, 0x02},
  {"cadt", 6, 0x15},
  {"cast", 5, 0x13},
  {"cat", 5, 0x54},
  {"cct", 5, 0x10},
  {"cdt", 6, 0x4a},
  {"cest", 6, 0x04},
  {"cet", 5, 0x02},
  {"cetdst", 6, 0x04},
  {"cst", 5, 0x4c},
  {"dec", 1, 0x00},
  {"decemb", 1, 0x00},
  {"dnt", 5, 0x02},
  {"dst", 7, 0x00},
  {"eadt", 6, 0x16},
  {"east", 5, 0x14},
  {"edt", 6, 0x48},
  {"eest", 6, 0x06},
  {"eet", 5, 0x04},
  {"eetdst", 6, 0x06},
  {"est", 5, 0x4a},
  {"feb", 1, 0x00},
  {"februa", 1, 0x00},
  {"fri", 7, 0x00},
  {"friday", 7, 0x00},
  {"fst", 6, 0x04},
  {"fwt", 5, 0x02},
  {"gmt", 5, 0x00},
  {"gst", 5, 0x14},
  {"hadt", 6, 0x52},
  {"hast", 5, 0x54},
  {"hkt", 5, 0x10},
  {"hst", 5, 0x54},
  {"idle", 5, 0x18},
  {"idlw", 5, 0x58},
  {"idt", 6, 0x06},
  {"ist", 5, 0x04},
  {"jan", 1, 0x00},
  {"januar", 1, 0x00},
  {"jst", 5, 0x12},
  {"jul", 1, 0x00},
  {"july", 1, 0x00},
  {"jun", 1, 0x00},
  {"june", 1, 0x00},
  {"kdt", 6, 0x14},
  {"kst", 5, 0x12},
  {"ligt", 5, 0x14},
  {"mar", 1, 0x00},
  {"march", 1, 0x00},
  {"may", 1, 0x00},
  {"mdt", 6, 0x4c},
  {"mest", 6, 0x04},
  {"mesz", 6, 0x04},
  {"met", 5, 0x02},
  {"metdst", 6, 0x04},
  {"mewt", 5, 0x02},
  {"mez", 5, 0x02},
  {"mon", 7, 0x00},
  {"monday", 7, 0x00},
  {"mst", 5, 0x4e},
  {"ndt", 6, 0x45},
  {"nft", 5, 0x47},
  {"nor", 5, 0x02},
  {"nov", 1, 0x00},
  {"novemb", 1, 0x00},
  {"nst", 5, 0x47},
  {"nzdt", 6, 0x1a},
  {"nzst", 5, 0x18},
  {"nzt", 5, 0x18},
  {"oct", 1, 0x00},
  {"octobe", 1, 0x00},
  {"on", 7, 0x00},
  {"pdt", 6, 0x4e},
  {"pm", 8, 0x00},
  {"pst", 5, 0x50},
  {"sadt", 6, 0x15},
  {"sast", 5, 0x13},
  {"sat", 7, 0x00},
  {"saturd", 7, 0x00},
  {"sep", 1, 0x00},
  {"sept", 1, 0x00},
  {"septem", 1, 0x00},
  {"sst", 5, 0x04},
  {"sun", 7, 0x00},
  {"sunday", 7, 0x00},
  {"swt", 5, 0x02},
  {"thu", 7, 0x00},
  {"thur", 7, 0x00},
  {"thurs", 7, 0x00},
  {"thursd", 7, 0x00},
  {"tue", 7, 0x00},
  {"tues", 7, 0x00},
  {"tuesda", 7, 0x00},
  {"ut", 5, 0x00},
  {"utc", 5, 0x00},
  {"wast", 5, 0x10},
  {"wat", 5, 0x42},
  {"wed", 7, 0x00},
  {"wednes", 7, 0x00},
  {"weds", 7, 0x00},
  {"west", 6, 0x02},
  {"wet", 5, 0x00},
  {"wetdst", 6, 0x02},
  {"wst", 5, 0x10},
  {"ydt", 6, 0x50},
  {"yst", 5, 0x52},
  {"zp4", 5, 0x48},
  {"zp5", 5, 0x4a},
  {"zp6", 5, 0x4c},
};

// Builds a lower-cased key of at most 6 characters and bisects zonetable with strncmp over 6
// characters, so the table must stay sorted by name. Any word longer than 6 characters matches the
// entry of its first six, so "Septembre" finds "septem". Only ASCII capitals are lowered.
const zonetokent *findzonetoken(const char *word) {
  char key[7];
  size_t n = 0;
  for (; n < 6 && word[n]; n++) {
    char c = word[n];
    key[n] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  key[n] = 0;
  int lo = 0, hi = zonetablesize - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int cmp = strncmp(key, zonetable[mid].name, 6);
    if (cmp == 0) return &zonetable[mid];
    if (cmp < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return nullptr;
}

namespace {

// Blanks, tabs and line feeds separate the fields.
bool isspacing(char c) { return c == ' ' || c == '\t' || c == '\n'; }
// ASCII digit.
bool isdigitc(char c) { return c >= '0' && c <= '9'; }

// The first character behind the spacing at p.
const char *skipspacing(const char *p) {
  while (isspacing(*p)) p++;
  return p;
}

// Reads one or two digits into value; nullptr when there is none.
const char *readsmall(const char *p, int &value) {
  // Reads at most two digits, so a third digit stays at p for the caller to refuse, as in
  // "123:00".
  if (!isdigitc(*p)) return nullptr;
  value = *p++ - '0';
  if (isdigitc(*p)) value = value * 10 + (*p++ - '0');
  return p;
}

// Reads a decimal number, saturating far beyond any meaningful value.
const char *readnumber(const char *p, long &value) {
  value = 0;
  while (isdigitc(*p)) {
    // Stops growing once the value reaches 100000000, so long digit runs cannot overflow; the
    // digits are still consumed.
    if (value < 100000000L) value = value * 10 + (*p - '0');
    p++;
  }
  return p;
}

// The field parser: fills tm and offset (minutes east of UTC). false when the
// text is unreadable.
bool parsefields(const char *p, struct tm &tm, int &offset) {
  memset(&tm, 0, sizeof tm);
  offset = 0;
  p = skipspacing(p);
  // A leading word counts as a weekday only when a comma ends it, so "Mon Sep 25 ..." is refused
  // here.
  if (*p && !isdigitc(*p)) {  // weekday word, must end with a comma
    while (*p && !isspacing(*p) && *p != ',') p++;
    if (*p != ',') return false;
    while (*p && !isspacing(*p)) p++;
    p = skipspacing(p);
  }
  int day;
  p = readsmall(p, day);
  // The day alone ("25") or no day digit at all ends the parse as unreadable.
  if (!p || !*p) return false;
  if (!isspacing(*p) && *p != ':') return false;
  // Only one blank or ':' is stepped over, so with two blanks the month test meets a blank and
  // fails.
  p++;  // exactly one separator before the month
  if (!p[0] || !p[1]) return false;
  char c1 = p[0], c2 = p[1];
  if (c1 >= 'a' && c1 <= 'z') c1 = char(c1 - 'a' + 'A');
  if (c2 >= 'A' && c2 <= 'Z') c2 = char(c2 - 'A' + 'a');
  int month = -1;
  if (c1 == 'J' && c2 == 'a') month = 0;
  else if (c1 == 'F' && c2 == 'e') month = 1;
  else if (c1 == 'M' && c2 == 'a') month = (p[2] == 'r' || p[2] == 'R') ? 2 : 4;
  else if (c1 == 'A' && c2 == 'p') month = 3;
  else if (c1 == 'J' && c2 == 'u') month = (p[2] == 'l' || p[2] == 'L') ? 6 : 5;
  else if (c1 == 'A' && c2 == 'u') month = 7;
  else if (c1 == 'S' && c2 == 'e') month = 8;
  else if (c1 == 'O' && c2 == 'c') month = 9;
  else if (c1 == 'N' && c2 == 'o') month = 10;
  else if (c1 == 'D' && c2 == 'e') month = 11;
  if (month < 0) return false;
  while (*p && !isspacing(*p)) p++;
  p = skipspacing(p);
  long year;
  p = readnumber(p, year);
  // A missing year gives 0 from readnumber and is refused together with a written year 0.
  if (year < 1) return false;
  while (*p && !isspacing(*p)) p++;
  p = skipspacing(p);
  int hour, minute, second = 0;
  p = readsmall(p, hour);
  if (!p || *p != ':') return false;
  p = readsmall(p + 1, minute);
  // The minutes may be followed only by the end, spacing or ':'; "14:00x" fails here.
  if (!p || (*p && !isspacing(*p) && *p != ':')) return false;
  if (*p == ':') {
    p = readsmall(p + 1, second);
    if (!p || (*p && !isspacing(*p))) return false;
  }
  tm.tm_sec = second;
  tm.tm_min = minute;
  tm.tm_hour = hour;
  tm.tm_mday = day;
  tm.tm_mon = month;
  // Years below 1900 are taken as offsets from 1900, so 99 gives 1999 and 150 gives 2050.
  tm.tm_year = int(year > 1899 ? year - 1900 : year);
  tm.tm_isdst = 0;

  p = skipspacing(p);
  // This shortcut only matches capital "GMT" with nothing but an optional line feed behind it;
  // other forms go through the zone lookup below.
  if (strncmp(p, "GMT", 3) == 0 && (p[3] == 0 || p[3] == '\n')) return true;
  if (*p == '+' || *p == '-') {
    long hhmm;
    readnumber(p + 1, hhmm);
    // The digits are read as hhmm, e.g. 0545 → 5*60+45 = 345, cut down to a half hour: 345 - 15 =
    // 330. "+01:00" reads only "01", giving 1 minute, which is cut to 0.
    long minutes = (hhmm / 100) * 60 + hhmm % 100;
    minutes -= minutes % 30;
    offset = int(*p == '-' ? -minutes : minutes);
  } else if (isdigitc(*p)) {
    return false;
  } else if (*p) {
    char word[7];
    size_t n = 0;
    for (const char *q = p; *q && !isspacing(*q) && n < 6; q++) word[n++] = *q;
    word[n] = 0;
    const zonetokent *tok = findzonetoken(word);
    if (tok) {
      // Ignorable words and unknown words leave offset at 0; month and am/pm words make the date
      // unreadable.
      if (tok->kind == tok_month || tok->kind == tok_ampm) return false;
      if (tok->kind == tok_zone || tok->kind == tok_daylightzone) {
        // Bits 0-4 count half hours and bit 6 marks west, e.g. low bits 4 with bit 6 clear give
        // +120.
        int v = (tok->value & 0x1f) * 30;
        offset = (tok->value & 0x40) ? -v : v;
      }
    }
  }
  while (*p && !isspacing(*p)) p++;
  p = skipspacing(p);
  // One parenthesised comment may follow the zone; text after its ')' makes the date unreadable.
  if (*p == '(') {
    p = strchr(p, ')');
    if (!p) return false;
    p = skipspacing(p + 1);
  }
  return *p == 0;
}

}  // namespace

bool readrfcdate(const char *text, time_t &instant, int &offset) {
  struct tm tm;
  if (!parsefields(text, tm, offset)) {
    offset = 0;
    return false;
  }
  // Offsets beyond twelve hours, such as +1300 (780 minutes), are treated as 0.
  if (offset < -720 || offset > 720) offset = 0;
  // The fields as UTC, then the sender's zone taken off.
  instant = timegm(&tm) - time_t(offset) * 60;
  return true;
}

time_t parsedate(const char *text, int *offset) {
  time_t t;
  int off;
  // readrfcdate sets off on both paths, so *offset is 0 whenever -1 is returned.
  if (!readrfcdate(text, t, off)) t = -1;
  if (offset) *offset = off;
  return t;
}

int uucpdatetozc(const char *text, char *result) {
  // The text is cut to 199 characters before parsing, so a longer text can become unreadable.
  copytext(result, 200, text);
  time_t t;
  int offset;
  int rc = 0;
  struct tm tm;
  // Years past 9999 are refused because the ZConnect date has room for four year digits only.
  if (!readrfcdate(result, t, offset) || !gmtime_r(&t, &tm) || tm.tm_year + 1900 > 9999) {
    writelog("uucpdatetozc", "Date parse error: \"%s\"", text);
    t = time(nullptr);
    offset = 0;
    gmtime_r(&t, &tm);
    rc = 1;
  }
  int mag = offset < 0 ? -offset : offset;
  // The offset is written as hours and minutes of its magnitude, e.g. -210 → "W-3:30".
  snprintf(result, 200, "%04d%02d%02d%02d%02d%02dW%c%d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
           tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+', mag / 60,
           mag % 60);
  return rc;
}
