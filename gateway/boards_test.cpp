// Tests of the board table and the outgoing address rewriting.
#include "boards.h"

#include <gtest/gtest.h>

#include <string>

#include "outgoing_testing.h"

using namespace outtest;

namespace {

const std::string suffix = NETDOMAINSUFFIX;

// Loads a board table with the given content; returns what went to stderr.
std::string loadtable(const sitet &site, const std::string &content) {
  mkdir((site.dir + "system").c_str(), 0700);
  writefile(site.dir + "system/newsgrps", content);
  testing::internal::CaptureStderr();
  loadboardtable();
  return testing::internal::GetCapturedStderr();
}

std::string newsgroup(const char *board) {
  char b[500], out[1000];
  copytext(b, sizeof b, board);
  zcnewsgrouptouucp(b, out, sizeof out);
  return out;
}

TEST(loadboardtable, readsEntriesSkipsCommentsAndStopsAtBadLines) {
  tempdirt dir;
  sitet site(dir.path);
  std::string err = loadtable(site,
                              "; comment\n# comment\n\n"
                              "de.comm.misc = /DE/COMM/MISC\n"
                              "  de.alt.test, mod@example.com\t:\t/DE/ALT/TEST  \n"
                              "garbage line\n"
                              "after = /NOT/READ\n");
  EXPECT_EQ(err, "Die Brettinformationsdatei ist ungueltig!\n");
  ASSERT_EQ(boardcount, 2);
  EXPECT_STREQ(boardtable[0].newsgroup, "de.comm.misc");
  EXPECT_STREQ(boardtable[0].board, "/DE/COMM/MISC");
  EXPECT_STREQ(boardtable[1].newsgroup, "de.alt.test, mod@example.com");
  EXPECT_STREQ(boardtable[1].board, "/DE/ALT/TEST");

  // A second load replaces the table; a missing file leaves it empty.
  unlink((site.dir + "system/newsgrps").c_str());
  testing::internal::CaptureStderr();
  loadboardtable();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "FEHLER: " + site.dir + "system/newsgrps konnte nicht geoeffnet werden!\n");
  EXPECT_EQ(boardcount, 0);
}

TEST(loadboardtable, stopsAt495EntriesEvenWithoutFurtherLines) {
  tempdirt dir;
  sitet site(dir.path);
  std::string table;
  for (int i = 0; i < 495; ++i) table += "g" + std::to_string(i) + " = /B/" + std::to_string(i) + "\n";
  EXPECT_EQ(loadtable(site, table), "Zu viele Bretter!\n");
  EXPECT_EQ(boardcount, 495);
  EXPECT_EQ(loadtable(site, table + "g495 = /B/495\n"), "Zu viele Bretter!\n");
  EXPECT_EQ(boardcount, 495);
  EXPECT_STREQ(boardtable[494].newsgroup, "g494");
  // 400 characters per side are kept, more are cut.
  EXPECT_EQ(loadtable(site, std::string(420, 'n') + " = /" + std::string(420, 'b') + "\n"), "");
  ASSERT_EQ(boardcount, 1);
  EXPECT_EQ(strlen(boardtable[0].newsgroup), 400u);
  EXPECT_EQ(strlen(boardtable[0].board), 400u);  // "/" + 399 of the 420
}

TEST(zcnewsgrouptouucp, mapsBoardsByTableAndFallback) {
  tempdirt dir;
  sitet site(dir.path);
  loadtable(site,
            "alt.* = /ALT/*\n"
            "de.* = /DE/*\n"
            "de.test, moderator@example.com = /DE/TEST\n"  // shadowed by de.*
            "z.test ,  mod@example.com = /Z/TEST\n"
            "z.plain = /Z/PLAIN\n"
            "fixed.group = /FIX/*\n");
  struct rowt {
    const char *board;
    const char *group;
  } rows[] = {
      {"/DE/Rec/Sport", "de.rec.sport"},        // wildcard: rest lower-cased, "/" -> "."
      {"/de/COMM/\x8E", "de.comm.\x84"},        // prefix ignores case; dncase maps Ä to ä
      {"/ALT/X", "alt.x"},                      // first matching entry wins
      {"/z/test", "z.test"},                    // plain entry, case ignored, moderator cut off
      {"/Z/PLAIN", "z.plain"},                  // plain entry without moderator
      {"/FIX/any/thing", "fixed.group"},        // wildcard board, newsgroup without "*"
      {"/Z-NETZ/ALT/Test", "z-netz.alt.test"},  // no entry: fallback rule
      {"NOSLASH/X", "noslash.x"},               // fallback without leading "/"
      {"", ""},                                 // empty board name
  };
  for (const rowt &r : rows) EXPECT_EQ(newsgroup(r.board), r.group) << r.board;
  std::string log = site.log();
  EXPECT_EQ(log,
            "zcnewsgrouptouucp: Warnung: Moderierung der Newsgruppe \"z.test\" durch "
            "\"mod@example.com\" wurde ignoriert!\n");
}

TEST(zcnewsgrouptouucp, cutsBoardNamesLongerThan80To79) {
  tempdirt dir;
  sitet site(dir.path);
  loadtable(site, "");
  char b80[100], b81[100], out[200];
  std::string name80 = "/" + std::string(79, 'A');
  copytext(b80, sizeof b80, name80.c_str());
  zcnewsgrouptouucp(b80, out, sizeof out);
  EXPECT_EQ(strlen(b80), 80u);
  EXPECT_EQ(std::string(out), std::string(79, 'a'));
  copytext(b81, sizeof b81, (name80 + "B").c_str());
  zcnewsgrouptouucp(b81, out, sizeof out);
  EXPECT_EQ(strlen(b81), 79u);
  EXPECT_EQ(std::string(out), std::string(78, 'a'));
  // The output is bounded by its size.
  char small[5];
  copytext(b80, sizeof b80, "/DE/COMM/MISC");
  zcnewsgrouptouucp(b80, small, sizeof small);
  EXPECT_STREQ(small, "de.c");
}

TEST(addresses, rewriteForRfc) {
  tempdirt dir;
  sitet site(dir.path);
  struct rowt {
    const char *in;
    std::string addr;  // zcaddrtouucp
    std::string rcpt;  // zcrcpttouucp
    std::string path;  // zcpathtouucp
  } rows[] = {
      // Network address: suffix appended; own site path is the user alone.
      {"hans@mybox.zer", "hans@mybox.zer" + suffix, "hans@mybox.zer", "hans"},
      // No "." at all: suffix; no "@": empty path.
      {"hans", "hans" + suffix, "hans", ""},
      // Display name: the last "." is followed by "zer (Hans Meier)": no suffix.
      {"hans@mybox.zer (Hans Meier)", "hans@mybox.zer (Hans Meier)", "hans@mybox.zer", "hans"},
      // MAILER-DAEMON keeps its capitals.
      {"MAILER-DAEMON@MyBox.ZER", "MAILER-DAEMON@MyBox.ZER" + suffix, "mailer-daemon@mybox.zer",
       "MAILER-DAEMON"},
      // Internet address: no suffix; other host: host!user.
      {"hans@example.com", "hans@example.com", "hans@example.com", "example.com!hans"},
      {"Hans@Other.ZER", "hans@other.zer" + suffix, "hans@other.zer",
       "other.zer" + suffix + "!hans"},
      // Gateway-wrapped Internet address.
      {"hans%example.com@UUCP.zer", "hans%example.com@uucp.zer" + suffix, "hans@example.com",
       "uucp.zer" + suffix + "!hans%example.com"},
      // Only the last "%" becomes "@"; the label is compared ignoring case.
      {"a%b%c.org@uucp.zer", "a%b%c.org@uucp.zer" + suffix, "a%b@c.org",
       "uucp.zer" + suffix + "!a%b%c.org"},
      // Umlauts are transliterated, controls dropped.
      {"J\x94rg@mybox.zer (J\x94rg \x9A)", "joerg@mybox.zer (Joerg UE)", "joerg@mybox.zer", "joerg"},
      {"evil\n@x.org", "evil@x.org", "evil@x.org", "x.org!evil"},
  };
  for (const rowt &r : rows) {
    char out[1000];
    zcaddrtouucp(r.in, out, sizeof out);
    EXPECT_EQ(out, r.addr) << r.in;
    zcrcpttouucp(r.in, out, sizeof out);
    EXPECT_EQ(out, r.rcpt) << r.in;
    zcpathtouucp(r.in, out, sizeof out);
    EXPECT_EQ(out, r.path) << r.in;
  }
  // Another gateway label unwraps other addresses.
  copytext(settings.z38gate, sizeof settings.z38gate, "GATE");
  char out[100];
  zcrcpttouucp("hans%example.com@gate.zer", out, sizeof out);
  EXPECT_STREQ(out, "hans@example.com");
  zcrcpttouucp("hans%example.com@UUCP.zer", out, sizeof out);
  EXPECT_STREQ(out, "hans%example.com@uucp.zer");
}

TEST(isownsite, matchesSiteAloneOrWithDomain) {
  tempdirt dir;
  sitet site(dir.path);
  EXPECT_TRUE(isownsite("mybox"));
  EXPECT_TRUE(isownsite("MyBox"));
  EXPECT_TRUE(isownsite("mybox.zer"));
  EXPECT_TRUE(isownsite("MYBOX.zer.tarn.de"));
  EXPECT_FALSE(isownsite("myboxes.zer"));
  EXPECT_FALSE(isownsite("mybo"));
  EXPECT_FALSE(isownsite("other"));
  EXPECT_FALSE(isownsite("other.mybox"));
}

}  // namespace
