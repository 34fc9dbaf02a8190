// RFC date parsing: the field parser, the zone words and the ZConnect date,
// checked under several host time zones.
#include "dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "settings.h"
#include "testing.h"

namespace {

const char *const hostzones[] = {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata",
                                 "Pacific/Auckland"};

class hostzone {
 public:
  explicit hostzone(const char *tz) {
    const char *old = getenv("TZ");
    hadold = old != nullptr;
    if (old) saved = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~hostzone() {
    if (hadold) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool hadold = false;
  std::string saved;
};

struct datecaset {
  const char *text;
  const char *eda;  // nullptr: unreadable
};

const datecaset datecases[] = {
    // Full form with numeric zone: the digits are UTC.
    {"Mon, 25 Sep 2000 14:00:00 +0200", "20000925120000W+2:00"},
    // Zone word with a comment behind it.
    {"25 Sep 2000 14:00 MESZ (Mitteleuropaeische Sommerzeit)", "20000925120000W+2:00"},
    {"25 Sep 2000 14:00 CEST", "20000925120000W+2:00"},
    {"25 Sep 2000 14:00 EST", "20000925190000W-5:00"},
    {"25 Sep 2000 14:00 nst", "20000925173000W-3:30"},
    // Year 0 is unreadable, two-digit years count from 1900.
    {"Mon, 25 Sep 00 14:00:00 GMT", nullptr},
    {"Mon, 25 Sep 99 14:00:00 GMT", "19990925140000W+0:00"},
    {"25 Sep 150 10:00", "20500925100000W+0:00"},
    // Weekday without comma, dashes, two blanks before the month.
    {"Mon Sep 25 14:00:00 2000", nullptr},
    {"25-Sep-2000 14:00", nullptr},
    {"25  Sep 2000 14:00 GMT", nullptr},
    // ":" is a separator between day and month.
    {"25:Sep 2000 14:00", "20000925140000W+0:00"},
    // Numeric zones are cut to half hours; beyond 12 hours they count as 0.
    {"25 Sep 2000 14:00 +0545", "20000925083000W+5:30"},
    {"25 Sep 2000 14:00 -0330", "20000925173000W-3:30"},
    {"25 Sep 2000 14:00 -0030", "20000925143000W-0:30"},
    {"25 Sep 2000 14:00 +1300", "20000925140000W+0:00"},
    {"25 Sep 2000 14:00 NZDT", "20000925140000W+0:00"},
    {"25 Sep 2000 14:00 +01:00", "20000925140000W+0:00"},
    // Missing, unknown and ignorable zone words give offset 0.
    {"25 Sep 2000 14:00", "20000925140000W+0:00"},
    {"25 Sep 2000 14:00 XYZ", "20000925140000W+0:00"},
    {"25 Sep 2000 14:00 Mon", "20000925140000W+0:00"},
    // Month names and am/pm in the zone position are refused.
    {"25 Sep 2000 14:00 Septembre", nullptr},
    {"25 Sep 2000 02:00 PM", nullptr},
    {"25 Sep 2000 14:00 2", nullptr},
    // The GMT shortcut needs the end of the text (or a line feed).
    {"25 Sep 2000 14:00 GMT garbage", nullptr},
    {"25 Sep 2000 14:00 GMT\n", "20000925140000W+0:00"},
    {"25 Sep 2000 14:00 MET (comment", nullptr},
    // A word in the zone position is the zone, whatever it looks like.
    {"25 Sep 2000 14:00 (comment", "20000925140000W+0:00"},
    {"25 Sep 2000 14:00 GMT (a) b", nullptr},
    // German month names: Mai reads as May, Dez as December, Okt not at all.
    {"1 Mai 2000 10:00", "20000501100000W+0:00"},
    {"1 Dez 2000 10:00", "20001201100000W+0:00"},
    {"1 Okt 2000 10:00", nullptr},
    {"1 Jun 2000 10:00", "20000601100000W+0:00"},
    {"1 JUL 2000 10:00", "20000701100000W+0:00"},
    // Short time fields, seconds.
    {"5 Jan 2000 1:2:3", "20000105010203W+0:00"},
    {"25 Sep 2000 14", nullptr},
    {"25 Sep 2000 14:00:", nullptr},
    {"25 Sep 2000 14:00x", nullptr},
    {"25", nullptr},
    {"", nullptr},
    {"Mon,", nullptr},
    // One second before the epoch is a date like any other.
    {"31 Dec 1969 23:59:59 GMT", "19691231235959W+0:00"},
    // A year that does not fit the four digits of a ZConnect date.
    {"1 Jan 99999 10:00", nullptr},
};

class datetest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetsettings();
    log = tmpfile();
    settings.log = log;
  }
  void TearDown() override {
    settings.log = nullptr;
    fclose(log);
  }
  std::string logtext() { return gwtest::readall(log); }
  FILE *log = nullptr;
};

TEST_F(datetest, FormsReadTheSameUnderEveryHostZone) {
  for (const char *tz : hostzones) {
    hostzone zone(tz);
    for (const datecaset &c : datecases) {
      char result[200];
      int rc = uucpdatetozc(c.text, result);
      if (c.eda) {
        EXPECT_EQ(rc, 0) << tz << ": " << c.text;
        EXPECT_STREQ(result, c.eda) << tz << ": " << c.text;
      } else {
        EXPECT_EQ(rc, 1) << tz << ": " << c.text;
        EXPECT_EQ(strlen(result), 20u) << tz << ": " << c.text;
        EXPECT_STREQ(result + 14, "W+0:00") << tz << ": " << c.text;
      }
    }
  }
}

TEST_F(datetest, ParsedateGivesTheUtcInstant) {
  for (const char *tz : hostzones) {
    hostzone zone(tz);
    int offset = 99;
    EXPECT_EQ(parsedate("Mon, 25 Sep 2000 14:00:00 +0200", &offset), 969883200) << tz;
    EXPECT_EQ(offset, 120);
    EXPECT_EQ(parsedate("25 Sep 2000 14:00 -0330", &offset), 969883200 + 5 * 3600 + 1800) << tz;
    EXPECT_EQ(offset, -210);
    offset = 99;
    EXPECT_EQ(parsedate("25-Sep-2000 14:00", &offset), -1);
    EXPECT_EQ(offset, 0);
  }
}

TEST_F(datetest, UnreadableDateIsLoggedAndTakesTheCurrentTime) {
  time_t before = time(nullptr);
  char result[200];
  EXPECT_EQ(uucpdatetozc("gestern abend", result), 1);
  time_t after = time(nullptr);
  EXPECT_EQ(logtext(), "uucpdatetozc: Date parse error: \"gestern abend\"\n");
  struct tm tm = {};
  ASSERT_EQ(sscanf(result, "%4d%2d%2d%2d%2d%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                   &tm.tm_hour, &tm.tm_min, &tm.tm_sec),
            6);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  time_t got = timegm(&tm);
  EXPECT_GE(got, before);
  EXPECT_LE(got, after);
  EXPECT_STREQ(result + 14, "W+0:00");
}

TEST_F(datetest, OverlongTextIsCutToTheWorkingCopy) {
  std::string text = "25 Sep 2000 14:00 GMT (" + std::string(500, 'x') + ")";
  char result[200];
  // The working copy holds 199 characters: the ")" is cut off.
  EXPECT_EQ(uucpdatetozc(text.c_str(), result), 1);
  EXPECT_NE(logtext().find(text), std::string::npos);
}

TEST(zonetable, SortedCompleteAndFoundByBisection) {
  ASSERT_EQ(zonetablesize, 124);
  for (int i = 1; i < zonetablesize; i++)
    EXPECT_LT(strncmp(zonetable[i - 1].name, zonetable[i].name, 6), 0) << zonetable[i].name;
  for (const zonetokent &t : zonetable) {
    EXPECT_LE(strlen(t.name), 6u);
    EXPECT_EQ(findzonetoken(t.name), &t);
    char upper[7];
    for (size_t i = 0; i < 7; i++) upper[i] = char(toupper((unsigned char)t.name[i]));
    EXPECT_EQ(findzonetoken(upper), &t);
    if (t.kind == tok_zone || t.kind == tok_daylightzone) {
      EXPECT_LE(t.value & 0x1f, 26);
    }
  }
  // Cut to six characters before the lookup.
  ASSERT_NE(findzonetoken("Septembre"), nullptr);
  EXPECT_EQ(findzonetoken("CETDSTX"), findzonetoken("cetdst"));
  EXPECT_STREQ(findzonetoken("Septembre")->name, "septem");
  EXPECT_EQ(findzonetoken("xyz"), nullptr);
  EXPECT_EQ(findzonetoken(""), nullptr);
}

// Every word of the zone position with what it does there: zones give their
// offset, ignorable words offset 0, months and am/pm make the date unreadable.
struct zonewordcaset {
  int offset;            // minutes east of UTC
  const char *names;     // blank-separated
};

const zonewordcaset zonewords[] = {
    {-720, "idlw"},
    {-600, "cat hast hst"},
    {-540, "akst hadt yst"},
    {-480, "akdt pst ydt"},
    {-420, "mst pdt"},
    {-360, "cst mdt zp6"},
    {-300, "cdt est zp5"},
    {-240, "ast edt zp4"},
    {-210, "nft nst"},
    {-180, "adt"},
    {-150, "ndt"},
    {-60, "wat"},
    {0, "gmt ut utc wet"},
    {60, "bst cet dnt fwt met mewt mez nor swt west wetdst"},
    {120, "cest cetdst eet fst ist mest mesz metdst sst"},
    {180, "eest eetdst idt"},
    {480, "awst cct hkt wast wst"},
    {540, "jst kst"},
    {570, "acst cast sast"},
    {600, "aest east gst kdt ligt"},
    {630, "acsst cadt sadt"},
    {660, "aesst eadt"},
    {720, "idle nzst nzt"},
    {780, "nzdt"},
};

const char monthwords[] =
    "apr april aug august dec decemb feb februa jan januar jul july jun june mar march may "
    "nov novemb oct octobe sep sept septem";
const char ignoredwords[] =
    "at dst fri friday mon monday on sat saturd sun sunday thu thur thurs thursd tue tues "
    "tuesda wed wednes weds";
const char ampmwords[] = "am pm";

std::vector<std::string> words(const char *list) {
  std::vector<std::string> w;
  std::string s(list), cur;
  for (char c : s + " ") {
    if (c != ' ') {
      cur += c;
    } else if (!cur.empty()) {
      w.push_back(cur);
      cur.clear();
    }
  }
  return w;
}

std::string uppercase(std::string s) {
  for (char &c : s) c = char(toupper((unsigned char)c));
  return s;
}

TEST_F(datetest, EveryZoneWordInTheZonePosition) {
  size_t count = 0;
  for (const char *tz : hostzones) {
    hostzone zone(tz);
    count = 0;
    for (const zonewordcaset &z : zonewords) {
      for (const std::string &w : words(z.names)) {
        count++;
        int expect = z.offset > 720 ? 0 : z.offset;  // beyond 12 hours: 0
        for (const std::string &form : {w, uppercase(w)}) {
          int offset = 9999;
          std::string text = "1 Jan 2000 12:00 " + form;
          EXPECT_EQ(parsedate(text.c_str(), &offset), 946728000 - expect * 60) << tz << " " << form;
          EXPECT_EQ(offset, expect) << form;
        }
      }
    }
    for (const char *list : {ignoredwords, monthwords, ampmwords}) {
      for (const std::string &w : words(list)) {
        count++;
        int offset = 9999;
        std::string text = "1 Jan 2000 12:00 " + uppercase(w);
        time_t t = parsedate(text.c_str(), &offset);
        EXPECT_EQ(t, list == ignoredwords ? 946728000 : -1) << tz << " " << w;
        EXPECT_EQ(offset, 0) << w;
      }
    }
  }
  EXPECT_EQ(count, size_t(zonetablesize));
  // The table holds these words and no others.
  std::vector<std::string> all;
  for (const zonewordcaset &z : zonewords)
    for (const std::string &w : words(z.names)) all.push_back(w);
  for (const char *list : {ignoredwords, monthwords, ampmwords})
    for (const std::string &w : words(list)) all.push_back(w);
  for (const std::string &w : all) EXPECT_NE(findzonetoken(w.c_str()), nullptr) << w;
}

}  // namespace
