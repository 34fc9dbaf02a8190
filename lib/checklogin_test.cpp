/*
 * Tests the logins-file evaluation of checklogint and the time helpers beside it. Each case writes
 * a logins file as text, hands it to checkloginat as an in-memory stream at a fixed time of day so
 * no result depends on the clock, and then compares the return value with the members that must
 * follow. Cases that use user checks put a profile under the test root with root.put and point
 * config.boxdir there first. The log lines a run writes are read back through root.logmessages.
 */
#include "checklogin.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

#include "testroot.h"

namespace {

// Seconds since midnight, as checkloginat and the time helpers count them; hms(6, 30, 15) = 21600
// + 1800 + 15 = 23415.
constexpr int32_t hms(int h, int m, int s = 0) { return h * 3600 + m * 60 + s; }

// Evaluates text as a logins file for user/protocol at time of day now.
int run(checklogint &c, const std::string &text, const char *user, const char *proto, int32_t now = hms(12, 0)) {
  // The stream is closed after the check, so each run reads its own copy of the text from the
  // start.
  FILE *f = memfile(text);
  // checkloginat rather than checklogin, so the time of day is now, noon by default, instead of
  // the clock.
  int r = c.checkloginat(f, user, proto, now);
  fclose(f);
  return r;
}

TEST(checklogin, parsetime) {
  // "25:61" gives 90000 + 3660 = 93660 because fields are not range checked; "ab:10" reads no hour
  // digits and gives 0 hours plus 600 seconds; "7 uhr: 5" stops the hours at the blank, finds the
  // ":" later and reads 5 minutes. The last three rows check that digit runs too long for an
  // int32_t end in a capped value instead of wrapping.
  struct {
    const char *text;
    int32_t want;
  } cases[] = {
      {"22:00", hms(22, 0)},
      {" \t6:30:15", hms(6, 30, 15)},
      {"0:0", 0},
      {"25:61", 25 * 3600 + 61 * 60},  // no range checks
      {"12", -1},                       // no ":" after the hours
      {"", -1},
      {"ab:10", 600},                   // not a number counts as 0
      {"1:2:3:4", hms(1, 2, 3)},
      {"7 uhr: 5", hms(7, 5)},           // the ":" may follow anywhere
      {"99999999999999999999999:00", INT32_MAX},  // saturates, no overflow
      {"0:99999999999999999999", INT32_MAX},
      {"0:0:99999999999999999999", 1000000000},
  };
  for (const auto &c : cases) EXPECT_EQ(checklogint::parsetime(c.text), c.want) << c.text;
}

// 0 means inside the window. With 22:00..06:00 (minimum above maximum, so across midnight),
// 06:00:00 and 22:00:00 are inside and 06:00:01 and 21:59:59 are outside, so both ends count as
// inside. A -1 side is open: minimum 22:00 with maximum -1 refuses 21:00.
TEST(checklogin, timeCheck) {
  struct {
    int32_t now, min, max;
    int want;
  } cases[] = {
      {hms(3, 0), -1, -1, 0},
      {hms(21, 0), hms(22, 0), -1, 1},
      {hms(22, 0), hms(22, 0), -1, 0},
      {hms(7, 0), -1, hms(6, 0), 1},
      {hms(6, 0), -1, hms(6, 0), 0},
      {hms(12, 0), hms(8, 0), hms(17, 0), 0},
      {hms(18, 0), hms(8, 0), hms(17, 0), 1},
      // across midnight: 22:00 to 06:00
      {hms(23, 0), hms(22, 0), hms(6, 0), 0},
      {hms(2, 0), hms(22, 0), hms(6, 0), 0},
      {hms(6, 0), hms(22, 0), hms(6, 0), 0},
      {hms(6, 0, 1), hms(22, 0), hms(6, 0), 1},
      {hms(12, 0), hms(22, 0), hms(6, 0), 1},
      {hms(21, 59, 59), hms(22, 0), hms(6, 0), 1},
  };
  for (const auto &c : cases) EXPECT_EQ(time_check(c.now, c.min, c.max), c.want) << c.now << " " << c.min << " " << c.max;
}

// At 23:00 a logout at 06:00 has passed, so it falls tomorrow, 7 hours = 25200 s away; 11:59:59 at
// noon has passed by one second, which gives 86400 - 1 = 86399. A logout at the current second
// gives 1, because 0 means no forced logout; "nie" has no ":", parses to -1 and gives 0.
TEST(checklogin, logoutBothSidesOfNow) {
  struct {
    const char *value;
    int32_t now;
    int32_t want;
  } cases[] = {
      {"14:00", hms(12, 0), 7200},           // later today
      {"12:00", hms(12, 0), 1},              // now
      {"06:00", hms(23, 0), hms(7, 0)},      // passed: tomorrow morning
      {"11:59:59", hms(12, 0), 86399},
      {"nie", hms(12, 0), 0},                // no time: no forced logout
  };
  for (const auto &c : cases) {
    testroot root;
    checklogint l;
    // The closing permit=* decides every row with 0, so only logoutin differs between rows.
    EXPECT_EQ(run(l, std::string("time.logout=") + c.value + "\npermit=*\n", "hans", "ppp", c.now), 0);
    EXPECT_EQ(l.logoutin, c.want) << c.value;
  }
}

// The language, one file per row: result and the members that must follow.
TEST(checklogin, rules) {
  // Rows with notable outcomes: the deny and permit patterns compare against the user name passed
  // in, not the rewritten one, so deny=xhans misses after the prefix is added; protocol.check
  // likewise compares against the login's protocol, not one set by protocol.set; a line after the
  // deciding permit, such as the second boxname, is never read; the base radius_check returns 0,
  // so a deny guarded by it never applies until radius.reset.check drops the check or the check
  // has no name.
  struct {
    const char *what;
    const char *file;
    const char *user, *proto;
    int32_t now;
    int want;
    std::map<std::string, std::string> members;
  } cases[] = {
      {"strip suffix, then permit", "username.strip.suffix=.isdn\npermit=*\n", "hans.isdn", "ppp", hms(12, 0), 0,
       {{"username", "hans"}}},
      {"strip suffix ignores case", "username.strip.suffix=.ISDN\n", "hans.isdn", "ppp", hms(12, 0), 0,
       {{"username", "hans"}}},
      {"suffix not there", "username.strip.suffix=.isdn\n", "hans", "ppp", hms(12, 0), 0, {{"username", "hans"}}},
      {"strip prefix", "username.strip.prefix=ISDN-\n", "isdn-hans", "ppp", hms(12, 0), 0, {{"username", "hans"}}},
      {"deny guest ignoring case", "deny=gast\npermit=*\n", "Gast", "ppp", hms(12, 0), 1, {}},
      {"others permitted", "deny=gast\npermit=*\n", "hans", "ppp", hms(12, 0), 0, {}},
      {"protocol check PPP", "protocol.check=ppp\ndeny=*\n", "hans", "PPP", hms(12, 0), 1, {}},
      {"protocol check ppp", "protocol.check=ppp\ndeny=*\n", "hans", "ppp", hms(12, 0), 1, {}},
      {"protocol check other", "protocol.check=ppp\ndeny=*\n", "hans", "telnet", hms(12, 0), 0, {}},
      {"night window at night", "time.check.min=22:00\ntime.check.max=06:00\ndeny=*\n", "hans", "ppp", hms(23, 30), 1,
       {}},
      {"night window early", "time.check.min=22:00\ntime.check.max=06:00\ndeny=*\n", "hans", "ppp", hms(5, 0), 1, {}},
      {"night window by day", "time.check.min=22:00\ntime.check.max=06:00\ndeny=*\n", "hans", "ppp", hms(12, 0), 0, {}},
      {"radius check never holds", "radius.add.check.Framed-Protocol=PPP\ndeny=*\n", "hans", "ppp", hms(12, 0), 0, {}},
      {"radius checks dropped", "radius.add.check.Framed-Protocol=PPP\nradius.reset.check=\ndeny=*\n", "hans", "ppp",
       hms(12, 0), 1, {}},
      {"radius check without name", "radius.add.check.=PPP\ndeny=*\n", "hans", "ppp", hms(12, 0), 1, {}},
      {"add prefix", "username.add.prefix=isdn-\n", "hans", "ppp", hms(12, 0), 0, {{"username", "isdn-hans"}}},
      {"add suffix", "username.add.suffix=.isdn\n", "hans", "ppp", hms(12, 0), 0, {{"username", "hans.isdn"}}},
      {"reset name", "username.add.suffix=.isdn\nusername.reset=\n", "hans", "ppp", hms(12, 0), 0,
       {{"username", "hans"}}},
      {"empty file", "", "hans", "ppp", hms(12, 0), 0, {{"username", "hans"}, {"protocol", "ppp"}}},
      {"rules match the name the login came with",
       "username.add.prefix=x\ndeny=xhans\npermit=hans\n", "hans", "ppp", hms(12, 0), 0, {{"username", "xhans"}}},
      {"protocol set and reset", "protocol.set=slip\n", "hans", "ppp", hms(12, 0), 0, {{"protocol", "slip"}}},
      {"protocol reset", "protocol.reset=\n", "hans", "ppp", hms(12, 0), 0, {{"protocol", ""}}},
      {"protocol check uses the login's protocol", "protocol.set=slip\nprotocol.check=slip\ndeny=*\n", "hans", "ppp",
       hms(12, 0), 0, {{"protocol", "slip"}}},
      {"settings up to the deciding line",
       "errormsg=Nicht jetzt\ncharge.menu=isdn\nboxname=tarn\npermit=hans\nboxname=zwei\n", "hans", "ppp",
       hms(12, 0), 0, {{"errormsg", "Nicht jetzt"}, {"chargemenu", "isdn"}, {"boxname", "tarn"}}},
      {"every server key",
       "radius.auth.server=10.0.0.1\nradius.auth.secret=s1\nradius.acct.server=10.0.0.2\n"
       "radius.acct.secret=s2\nradius.add.prefix=p-\nradius.add.suffix=@r\nforwardto.host=h.example\n"
       "forwardto.add.prefix=f-\nforwardto.add.suffix=@f\n",
       "hans", "ppp", hms(12, 0), 0,
       {{"radiusauthserver", "10.0.0.1"}, {"radiusauthsecret", "s1"}, {"radiusacctserver", "10.0.0.2"},
        {"radiusacctsecret", "s2"}, {"radiusprefix", "p-"}, {"radiussuffix", "@r"}, {"forwardhost", "h.example"},
        {"forwardprefix", "f-"}, {"forwardsuffix", "@f"}}},
      {"keys ignore case, ':' separates", "USERNAME.ADD.SUFFIX: .x\nDENY : *\n", "hans", "ppp", hms(12, 0), 1,
       {{"username", "hans.x"}}},
      {"broken line ends with 0", "errormsg=a\nkaputt\ndeny=*\n", "hans", "ppp", hms(12, 0), 0,
       {{"errormsg", "a"}}},
      {"unknown key skipped", "frobnicate=1\ndeny=*\n", "hans", "ppp", hms(12, 0), 1, {}},
      {"comments skipped", "# deny=*\n; deny=*\n\n", "hans", "ppp", hms(12, 0), 0, {}},
      {"wildcards", "deny=h?n*\n", "HANSI", "ppp", hms(12, 0), 1, {}},
  };
  // A new checklogint and test root per row, so no member, check or log line carries over from an
  // earlier row.
  for (const auto &c : cases) {
    testroot root;
    checklogint l;
    EXPECT_EQ(run(l, c.file, c.user, c.proto, c.now), c.want) << c.what;
    // Every member is compared in each row, so a row also fails when a member it does not name was
    // changed.
    std::map<std::string, const char *> got = {
        {"username", l.username},         {"boxname", l.boxname},
        {"protocol", l.protocol},         {"errormsg", l.errormsg},
        {"chargemenu", l.chargemenu},     {"radiusauthserver", l.radiusauthserver},
        {"radiusauthsecret", l.radiusauthsecret}, {"radiusacctserver", l.radiusacctserver},
        {"radiusacctsecret", l.radiusacctsecret}, {"radiusprefix", l.radiusprefix},
        {"radiussuffix", l.radiussuffix}, {"forwardhost", l.forwardhost},
        {"forwardprefix", l.forwardprefix}, {"forwardsuffix", l.forwardsuffix},
    };
    for (const auto &m : got) {
      auto want = c.members.find(m.first);
      // Without a row entry, username must still be the login's user and protocol the login's
      // protocol, since evaluation starts from them (see the empty file row); every other member
      // must be empty.
      std::string expect = want != c.members.end() ? want->second
                           : m.first == "username"  ? c.user
                           : m.first == "protocol"  ? c.proto
                                                    : "";
      EXPECT_EQ(std::string(m.second), expect) << c.what << ": " << m.first;
    }
  }
}

TEST(checklogin, noFileAndLogMessages) {
  testroot root;
  checklogint l;
  // With no file the result is 0, and username and protocol are still filled from the arguments.
  EXPECT_EQ(l.checkloginat(nullptr, "hans", "ppp", 0), 0);
  EXPECT_STREQ(l.username, "hans");
  EXPECT_STREQ(l.protocol, "ppp");
  // The unknown key is logged and skipped; the line without a separator is logged as an error and
  // ends the evaluation, so exactly these two lines appear, in this order.
  run(l, "frobnicate=1\nkaputt\n", "hans", "ppp");
  EXPECT_EQ(root.logmessages(),
            "checklogin: Unbekannter Eintrag \"frobnicate\" in der logins-Datei\n"
            "checklogin: Fehler in der logins-Datei\n");
}

// A 450-character prefix before a 150-character user gives a username of textmax 'v' characters:
// the combined name is cut to the member's size from its start, and the other long values are cut
// the same way.
TEST(checklogin, membersCutNeverOverrun) {
  testroot root;
  checklogint l;
  std::string longname(150, 'n');
  std::string longvalue(450, 'v');
  EXPECT_EQ(run(l,
                "username.add.prefix=" + longvalue + "\nusername.add.suffix=" + longvalue + "\nerrormsg=" +
                    longvalue + "\nforwardto.host=" + longvalue + "\n",
                longname.c_str(), longvalue.c_str()),
            0);
  EXPECT_EQ(std::string(l.username), std::string(textmax, 'v'));
  EXPECT_EQ(strlen(l.errormsg), textmax);
  EXPECT_EQ(strlen(l.forwardhost), textmax);
  EXPECT_EQ(strlen(l.protocol), textmax);
  // A pattern longer than the members still matches whole.
  EXPECT_EQ(run(l, "deny=" + longname + "\n", longname.c_str(), "ppp"), 1);
  EXPECT_EQ(run(l, "deny=" + longname + "x\n", longname.c_str(), "ppp"), 0);
}

// The 100 checks with pattern "*" match the profile's item and fill the list of loginsmaxchecks
// checks; the 101st check, "premium", which would fail against item "basis", is dropped, so deny=*
// applies and gives 1. The last run shows that this check on its own does fail and gives 0.
TEST(checklogin, checksBeyondHundredIgnored) {
  testroot root;
  checklogint l;
  // 100 user checks that hold (no profile), then one that could not: ignored.
  std::string file;
  for (int i = 0; i < 100; i++) file += "user.add.check.c" + std::to_string(i) + "=*\n";
  root.put("tarn/user/hans/profile", "Item=basis\n");
  // Profiles are looked up under config.boxdir, so pointing it at the root's tarn/ makes the
  // profile put above the one read.
  textcopy(config.boxdir, (root.dir + "tarn/").c_str());
  file += "user.add.check.extra=premium\ndeny=*\n";
  EXPECT_EQ(run(l, file, "hans", "ppp"), 1);
  EXPECT_EQ(run(l, "user.add.check.x=premium\ndeny=*\n", "hans", "ppp"), 0);
}

// "premium*" matches the item "Premium-ISDN" regardless of case; a user without a profile and a
// name leaving the user directory both hold; a check with an empty name is never added, so deny=*
// applies; the strip rule makes the rewritten name select the profile, whose item is not "basis",
// so deny=* is skipped.
TEST(checklogin, userChecksReadTheProfileItem) {
  testroot root;
  root.put("tarn/user/hans/profile", "Name=Hans\nItem=Premium-ISDN\n");
  textcopy(config.boxdir, (root.dir + "tarn/").c_str());
  struct {
    const char *file;
    const char *user;
    int want;
  } cases[] = {
      {"user.add.check.a=premium*\ndeny=*\n", "hans", 1},  // item matches, ignoring case
      {"user.add.check.a=basis\ndeny=*\n", "hans", 0},     // item does not match
      {"user.add.check.a=basis\ndeny=*\n", "fritz", 1},    // no profile: holds
      {"user.add.check.=basis\ndeny=*\n", "hans", 1},      // no name: not checked
      {"user.add.check.a=basis\nuser.reset.check=\ndeny=*\n", "hans", 1},
      // the rewritten name picks the profile
      {"username.strip.suffix=.isdn\nuser.add.check.a=basis\ndeny=*\n", "hans.isdn", 0},
      // a name leaving the user directory has no profile there
      {"user.add.check.a=basis\ndeny=*\n", "../hans", 1},
  };
  for (const auto &c : cases) {
    checklogint l;
    EXPECT_EQ(run(l, c.file, c.user, "ppp"), c.want) << c.file << " " << c.user;
  }
}

// A subclass answers RADIUS checks; every named check must hold.
TEST(checklogin, radiusChecksAskTheSubclass) {
  // Holds only for the name Framed-Protocol and a pattern that checkjoker matches against "PPP";
  // every other named check fails.
  struct answering : checklogint {
    int radius_check(const char *name, const char *pattern) override {
      return strcmp(name, "Framed-Protocol") == 0 && checkjoker(pattern, "PPP", 1);
    }
  };
  testroot root;
  answering l;
  // The pattern "ppp" is expected to hold against "PPP". In the second run the extra check named
  // Other fails, and since every check must hold, deny=* is skipped and the result is 0.
  EXPECT_EQ(run(l, "radius.add.check.Framed-Protocol=ppp\ndeny=*\n", "hans", "x"), 1);
  EXPECT_EQ(run(l, "radius.add.check.Framed-Protocol=ppp\nradius.add.check.Other=1\ndeny=*\n", "hans", "x"), 0);
}

}  // namespace
