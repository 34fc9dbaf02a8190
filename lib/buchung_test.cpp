/*
 * Tests the booking record through its public members: writing and reading tagged lines, parsing
 * the tagged and the old positional form, cutting over-long texts, the three statement styles with
 * their columns and text wrapping, formatkonto's stop on a bad line, and the code page table. The
 * helpers contents, zone, sample and expectsame serve them all. sample gives one fixed booking
 * whose values the expected strings spell out. zone pins the local time zone, so the date columns
 * do not depend on the machine running the tests.
 */
#include "buchung.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "testroot.h"

namespace {

// Everything written to a stream so far.
std::string contents(FILE *f) {
  // The stream is left at end of file afterwards, so a test that reads bookings back must rewind
  // it again first, as taggedLineRoundTrip does.
  fflush(f);
  rewind(f);
  std::string out;
  int c;
  while ((c = fgetc(f)) != EOF) out += static_cast<char>(c);
  return out;
}

// Runs the test body with TZ set, restoring the previous zone afterwards.
class zone {
public:
  // Records whether TZ was set at all, since a previously unset zone has to be restored with
  // unsetenv rather than with an empty value. tzset makes the following localtime calls use the
  // new zone.
  explicit zone(const char *tz) {
    const char *old = getenv("TZ");
    had = old != nullptr;
    if (had) saved = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~zone() {
    if (had) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

private:
  // saved is only meaningful when had is true.
  bool had;
  std::string saved;
};

// Values chosen to show in every column: number 17 prints as "0017", debit 150 at scale 2 as
// "-1,50", and vat 160 tenths of a percent as "16,0".
buchungt sample() {
  buchungt b;
  b.number = 17;
  b.credit = 0;
  b.amount = 150;
  b.scale = 2;
  b.vat = 160;
  b.time = 946684800;  // 01.01.2000 00:00:00 UTC
  textcopy(b.counterpart, "sysop");
  textcopy(b.category, "MENU.chat");
  textcopy(b.text, "Text");
  return b;
}

void expectsame(const buchungt &a, const buchungt &b) {
  EXPECT_STREQ(a.counterpart, b.counterpart);
  EXPECT_STREQ(a.text, b.text);
  EXPECT_STREQ(a.category, b.category);
  EXPECT_EQ(a.number, b.number);
  EXPECT_EQ(a.vat, b.vat);
  EXPECT_EQ(a.credit, b.credit);
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.amount, b.amount);
  EXPECT_EQ(a.scale, b.scale);
}

TEST(buchung, taggedLineRoundTrip) {
  testroot root;
  buchungt b = sample();
  FILE *f = tmpfile();
  ASSERT_EQ(b.write(f), 0);
  std::string line = contents(f);
  // Element order is N, H, B, A, D, S, M, T, Z, and the line ends with a single LF.
  EXPECT_EQ(line, "N:17;H:0;B:150;A:2;D:946684800;S:sysop;M:160;T:MENU.chat;Z:Text\n");
  rewind(f);
  buchungt back;
  ASSERT_EQ(back.read(f), 0);
  expectsame(b, back);
  EXPECT_EQ(back.read(f), 1);  // end of file
  fclose(f);
}

TEST(buchung, noRateAndNoNumberSurviveWriteAndRead) {
  testroot root;
  buchungt b = sample();
  // buchungnone is written as its decimal value, and a time above INT32_MAX must come back
  // unchanged, so both numbers are kept unsigned through write and read.
  b.vat = buchungnone;
  b.number = buchungnone;
  b.time = 4000000000u;  // beyond the signed range
  FILE *f = tmpfile();
  b.write(f);
  EXPECT_NE(contents(f).find("M:4294967295;"), std::string::npos);
  rewind(f);
  buchungt back;
  ASSERT_EQ(back.read(f), 0);
  EXPECT_EQ(back.vat, buchungnone);
  EXPECT_EQ(back.number, buchungnone);
  EXPECT_EQ(back.time, 4000000000u);
  fclose(f);
}

TEST(buchung, separatorsInTextsDoNotBreakTheJournal) {
  testroot root;
  buchungt b = sample();
  // A ';' would end the element and a line end would end the booking, so they come back as ',' and
  // ' '.
  textcopy(b.text, "Chat; danach\nMail");
  textcopy(b.counterpart, "a;b");
  FILE *f = tmpfile();
  b.write(f);
  sample().write(f);
  rewind(f);
  buchungt back;
  ASSERT_EQ(back.read(f), 0);
  EXPECT_STREQ(back.text, "Chat, danach Mail");
  EXPECT_STREQ(back.counterpart, "a,b");
  ASSERT_EQ(back.read(f), 0);  // the next booking is still readable
  EXPECT_STREQ(back.text, "Text");
  fclose(f);
}

struct parsecase {
  const char *line;
  int result;
  uint32_t number;
  uint8_t credit;
  int32_t amount;
  uint8_t scale;
  uint32_t time;
  const char *counterpart;
  const char *text;
  const char *category;
  uint32_t vat;
  const char *why;
};

TEST(buchung, parseBothForms) {
  const parsecase cases[] = {
      {"12 1 500 946684800 sysop Gutschrift Januar", 0, 12, 1, 500, 2, 946684800, "sysop",
       "Gutschrift Januar", "", 0, "old positional form"},
      {"12 1 500 946684800 sysop Gutschrift\r\n", 0, 12, 1, 500, 2, 946684800, "sysop",
       "Gutschrift", "", 0, "old form with CR LF"},
      {"12 1 500 946684800 sysop", 1, 0, 0, 0, 2, 0, "", "", "", 0,
       "old form without text: missing blank"},
      {"12 1 500", 1, 0, 0, 0, 2, 0, "", "", "", 0, "old form cut short"},
      {"z:Hallo;b:-7;a:1;n:3;h:1;s:gast;t:X;m:70;d:5", 0, 3, 1, -7, 1, 5, "gast", "Hallo",
       "X", 70, "tags in any order and lower case"},
      {"N:4;Z:nur Text", 0, 4, 0, 0, 2, 0, "", "nur Text", "", 0, "missing elements keep defaults"},
      {"N:4;", 0, 4, 0, 0, 2, 0, "", "", "", 0, "trailing separator"},
      {"N:1;Z:a;b", 1, 0, 0, 0, 2, 0, "", "", "", 0, "text cut at ';', rest is no element"},
      {"N:1;X:2", 1, 0, 0, 0, 2, 0, "", "", "", 0, "unknown tag letter"},
      {"N:1;1:2", 1, 0, 0, 0, 2, 0, "", "", "", 0, "tag is not a letter"},
      {"", 1, 0, 0, 0, 2, 0, "", "", "", 0, "empty line"},
      {"\r\n", 1, 0, 0, 0, 2, 0, "", "", "", 0, "line end only"},
  };
  for (const parsecase &c : cases) {
    SCOPED_TRACE(c.why);
    buchungt b;
    // A stale text that survives a passing case would show that parsebuchung did not clear the
    // record first; failing cases are checked only for their result.
    textcopy(b.text, "stale");
    ASSERT_EQ(b.parsebuchung(c.line), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(b.number, c.number);
    EXPECT_EQ(b.credit, c.credit);
    EXPECT_EQ(b.amount, c.amount);
    EXPECT_EQ(b.scale, c.scale);
    EXPECT_EQ(b.time, c.time);
    EXPECT_STREQ(b.counterpart, c.counterpart);
    EXPECT_STREQ(b.text, c.text);
    EXPECT_STREQ(b.category, c.category);
    EXPECT_EQ(b.vat, c.vat);
  }
}

// The expectations show the cut at 99 characters for the counterpart and at buchungtextmax (199)
// for the text, and a 20000-character line, longer than buchunglinemax, still parses from its
// first elements.
TEST(buchung, longTextsAreCutToTheirFields) {
  std::string line = "S:" + std::string(150, 's') + ";Z:" + std::string(300, 'z');
  buchungt b;
  ASSERT_EQ(b.parsebuchung(line.c_str()), 0);
  EXPECT_EQ(strlen(b.counterpart), 99u);
  EXPECT_EQ(strlen(b.text), 199u);
  std::string huge = "N:1;Z:" + std::string(20000, 'x');
  EXPECT_EQ(b.parsebuchung(huge.c_str()), 0);
  EXPECT_EQ(strlen(b.text), 199u);
  // Read from a file, the rest of an over-long line is not a booking of
  // its own; the next line is.
  FILE *f = memfile(huge + "\nN:2;Z:b\n");
  // The over-long line yields booking 1, its unread remainder is skipped, and the next read finds
  // booking 2.
  ASSERT_EQ(b.read(f), 0);
  EXPECT_EQ(b.number, 1u);
  ASSERT_EQ(b.read(f), 0);
  EXPECT_EQ(b.number, 2u);
  EXPECT_EQ(b.read(f), 1);
  fclose(f);
}

struct formatcase {
  const char *style;
  int crlf;
  charsett charset;
  const char *expected;
  const char *why;
};

TEST(buchung, formatStyles) {
  testroot root;
  // With UTC, time 946684800 prints as 01.01.2000; in a zone west of UTC it would be the day
  // before.
  zone utc("UTC0");
  buchungt b = sample();
  textcopy(b.text, "Men\x81 Chat");
  const formatcase cases[] = {
      {"e", 0, 0, "0017\t01.01.2000\t-1,50\t16,0\tMen\x81 Chat\n", "export, tab-separated"},
      {"e", 1, 1, "0017\t01.01.2000\t-1,50\t16,0\tMen\xFC Chat\r\n", "ISO 8859-1 and CR LF"},
      {"l", 0, 0, "0017 & 01.01.2000 &   -1,50 & 16,0\\% & Men\x81 Chat\\\\\n", "LaTeX row"},
      {"a", 0, 0, "0017 \xB3 01.01.2000 \xB3   -1,50 \xB3 16,0% \xB3 Men\x81 Chat\n",
       "code page 437 table"},
      {"a", 0, 1, "0017 | 01.01.2000 |   -1,50 | 16,0% | Men\x81 Chat\n",
       "table in ISO 8859-1: the columns converted, the text not"},
      {"x", 0, 0, "", "unknown style prints nothing"},
  };
  for (const formatcase &c : cases) {
    SCOPED_TRACE(c.why);
    FILE *f = tmpfile();
    b.format(f, c.style, c.crlf, c.charset);
    EXPECT_EQ(contents(f), c.expected);
    fclose(f);
  }
}

TEST(buchung, formatColumns) {
  testroot root;
  buchungt b = sample();
  // 12345 keeps its last four digits, "2345"; amount 7 at scale 1 prints with two decimals as
  // "+0,70"; vat buchungnone leaves its column empty.
  b.number = 12345;  // only the last four digits
  b.credit = 1;
  b.amount = 7;
  b.scale = 1;
  b.vat = buchungnone;
  b.time = 946684800 - 1800;  // 31.12.1999 23:30 UTC
  textcopy(b.text, "x");
  {
    zone utc("UTC0");
    FILE *f = tmpfile();
    b.format(f, "e", 0, 0);
    EXPECT_EQ(contents(f), "2345\t31.12.1999\t+0,70\t\tx\n");
    fclose(f);
  }
  {
    // 23:30 UTC is 00:30 in CET-1, one hour east, so the date moves to 01.01.2000.
    zone berlin("CET-1");  // the local date is already the next day
    FILE *f = tmpfile();
    b.format(f, "e", 0, 0);
    EXPECT_EQ(contents(f), "2345\t01.01.2000\t+0,70\t\tx\n");
    fclose(f);
  }
  // No number and time 0 both give empty columns.
  b.number = buchungnone;
  b.time = 0;
  FILE *f = tmpfile();
  b.format(f, "e", 0, 0);
  EXPECT_EQ(contents(f), "\t\t+0,70\t\tx\n");
  fclose(f);
}

struct wrapcase {
  std::string text;
  std::vector<std::string> lines;
  const char *why;
};

TEST(buchung, styleAWrapsTheText) {
  testroot root;
  zone utc("UTC0");
  // cols and cont are both 38 bytes: cont keeps the rules but blanks the values.
  const std::string cols = "0017 \xB3 01.01.2000 \xB3   -1,50 \xB3 16,0% \xB3 ";
  const std::string cont = "     \xB3            \xB3         \xB3       \xB3 ";
  std::string s60(60, 'a');
  s60[29] = ' ';  // blanks at positions 30 and 50
  s60[49] = ' ';
  std::string s39(39, 'b');
  std::string s40(40, 'c');
  std::string noblank(90, 'd');
  std::string earlyblank = "abc " + std::string(50, 'e');  // blank at position 4 only
  std::string blankat10 = std::string(9, 'f') + " " + std::string(50, 'g');
  std::string blankat11 = std::string(10, 'f') + " " + std::string(50, 'g');
  std::string s100;
  for (int i = 0; i < 10; ++i) s100 += "wort" + std::to_string(i) + "1234 ";  // 10-char words
  // The expected lines trace the rule: the text is cut into lines of at most 41 characters, at the
  // last blank within them if that blank is the eleventh character or later, and the blank itself
  // is dropped. For s60 the blanks are at indexes 29 and 49; only 29 lies within the first 41, so
  // the lines are 29 and 30 characters. For blankat11 the blank at index 10 gives a 10-character
  // line, and the remaining 50 characters give 41 and 9.
  const wrapcase cases[] = {
      {s60, {s60.substr(0, 29), s60.substr(30)}, "split at the last blank of the first 41"},
      {s39, {s39}, "39 characters are printed whole"},
      {s40, {s40}, "40 characters without a blank are printed whole"},
      {noblank, {noblank.substr(0, 41), noblank.substr(41, 41), noblank.substr(82)},
       "no blank: cut after 41 characters"},
      {earlyblank, {earlyblank.substr(0, 41), earlyblank.substr(41)},
       "a blank within the first ten characters is not used"},
      {blankat10, {blankat10.substr(0, 41), blankat10.substr(41)},
       "a blank as the tenth character is not used either"},
      {blankat11, {blankat11.substr(0, 10), blankat11.substr(11, 41), blankat11.substr(52)},
       "a blank as the eleventh character is"},
      {"", {""}, "empty text: the columns alone"},
  };
  for (const wrapcase &c : cases) {
    SCOPED_TRACE(c.why);
    buchungt b = sample();
    textcopy(b.text, c.text.c_str());
    std::string expected;
    for (size_t i = 0; i < c.lines.size(); ++i)
      expected += (i == 0 ? cols : cont) + c.lines[i] + "\n";
    FILE *f = tmpfile();
    b.format(f, "a", 0, 0);
    EXPECT_EQ(contents(f), expected);
    fclose(f);
  }
  {
    // ISO 8859-1: only the first line's columns are converted; the text
    // lines and the continuation columns stay in code page 437.
    buchungt b = sample();
    // The 51 characters split at the blank at index 30. Only the first line's rules become '|';
    // the text bytes and the cont prefix pass through unconverted, and crlf 1 ends both lines with
    // CR LF.
    textcopy(b.text, (std::string(30, '\x84') + " " + std::string(20, '\x81')).c_str());
    FILE *f = tmpfile();
    b.format(f, "a", 1, 1);
    EXPECT_EQ(contents(f), "0017 | 01.01.2000 |   -1,50 | 16,0% | " + std::string(30, '\x84') +
                               "\r\n" + cont + std::string(20, '\x81') + "\r\n");
    fclose(f);
  }
  // Every printed text line is at most 41 characters long.
  buchungt b = sample();
  // s100 is ten 10-character words, each ending in a blank. Cutting at the blank at index 39 twice
  // gives lines of 39, 39 and 20 characters: three lines.
  textcopy(b.text, s100.c_str());
  FILE *f = tmpfile();
  b.format(f, "a", 0, 0);
  std::string out = contents(f);
  fclose(f);
  size_t pos = 0, lines = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    std::string line = out.substr(pos, end - pos);
    // Since cols and cont have the same length, subtracting cols.size() gives the text length on
    // continuation lines too.
    EXPECT_LE(line.size() - cols.size(), 41u) << line;
    pos = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 3u);
}

TEST(buchung, formatkontoStopsAtTheFirstBadLine) {
  testroot root;
  zone utc("UTC0");
  FILE *in = memfile(
      "N:1;H:1;B:100;A:2;D:946684800;S:sysop;M:160;T:;Z:eins\n"
      "2 0 50 946684800 sysop zwei\n"
      "kaputt\n"
      "N:3;H:1;B:100;A:2;D:946684800;S:sysop;M:160;T:;Z:drei\n");
  FILE *out = tmpfile();
  // "kaputt" fails to parse, so formatkonto stops there and returns 1; the fourth line is never
  // formatted. The old-form line has vat 0, which prints right-aligned as " 0,0".
  EXPECT_EQ(formatkonto(in, out, "e", 0, 0), 1);
  EXPECT_EQ(contents(out),
            "0001\t01.01.2000\t+1,00\t16,0\teins\n"
            "0002\t01.01.2000\t-0,50\t 0,0\tzwei\n");
  fclose(in);
  fclose(out);
}

TEST(ibm2iso, table) {
  struct {
    unsigned char in, out;
    const char *why;
  } rows[] = {
      {'A', 'A', "ASCII unchanged"},
      {0x84, 0xE4, "ae"},
      {0x94, 0xF6, "oe"},
      {0x81, 0xFC, "ue"},
      {0x99, 0xD6, "capital Oe"},
      {0xE1, 0xDF, "sharp s"},
      {0x14, 0xB6, "pilcrow"},
      {0x15, 0xA7, "section sign"},
      {0xB3, '|', "vertical rule"},
      {0xC9, '+', "double corner is a corner here"},
      {0xCA, '-', "the next one is a rule"},
      {0xDB, '#', "block"},
      {0xF8, 0xB0, "degree"},
      {0xFF, ' ', "non-breaking blank"},
  };
  for (const auto &r : rows) EXPECT_EQ(ibm2iso(r.in), r.out) << r.why;
  // The string overload converts the buffer in place and returns the same pointer, so its result
  // can be compared directly.
  char s[] = "\x84rger";
  EXPECT_STREQ(ibm2iso(s), "\xE4rger");
}

}  // namespace
