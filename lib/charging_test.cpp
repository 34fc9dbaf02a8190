/*
 * Tests the charging functions against a box tree built fresh for each test. The fixture writes a
 * box "demo" with two groups and the user hans, reads the box configuration and then loads hans
 * and his group, so every function under test finds its files below root. Most tests are tables:
 * each row writes the files it needs, calls one function and compares both the result and the
 * files left behind. Later tests follow one full chargemenu booking, refused bookings, file
 * permissions and owner, and several forked processes sharing one free-time allowance.
 */
#include "charging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "config.h"
#include "profile.h"
#include "testroot.h"

namespace {

// A box "demo" with the groups gaeste and vip; hans is in gaeste with an
// empty account. Local time is UTC.
class charging : public ::testing::Test {
protected:
  testroot root;
  userprofilet user;
  gruppent group;
  void SetUp() override {
    // Local time is fixed to UTC so that the "hh:mm-hh:mm" times in booking texts follow directly
    // from the start and end values the tests pass.
    setenv("TZ", "UTC", 1);
    tzset();
    root.put("system/profile", "boxname=demo\n");
    root.put("demo/system/profile", "");
    root.mkdirs("demo/gruppen/gaeste");
    root.mkdirs("demo/gruppen/vip");
    root.put("demo/user/hans/profile", "Gruppe=gaeste\nKonto=0\n");
    // The configuration is read before load(), and before any use of config.groupdb.index.
    ASSERT_EQ(config.read("demo"), 0);
    load();
  }
  // Reads hans and gaeste from their files again; tests that rewrite a profile call this so the
  // in-memory user matches the file.
  void load() {
    textcopy(user.name, "hans");
    ASSERT_EQ(user.read(), 0);
    textcopy(group.name, "gaeste");
    group.read();
  }
  // Writes the charge profile "<menu>.chg" into the gaeste group directory, which is where
  // chargemenu and checkchargemenu look for it.
  void chg(const std::string &content, const std::string &menu = "chat") {
    root.put("demo/gruppen/gaeste/" + menu + ".chg", content);
  }
  // The rows expect "" from this when the file does not exist.
  std::string free() { return root.get("demo/user/hans/free"); }
};

// Worked row: 61 at unit 60 is rounded up to 120. LONG_MAX / 2 is odd, so at unit 2 it rounds up
// by one and stays within long.
TEST(unit_round, table) {
  struct row {
    long value, unit, result;
  } rows[] = {
      {61, 60, 120},  {120, 60, 120}, {0, 60, 0},  {1, 60, 60},
      {7, 0, 7},      // unit 0 counts as 1
      {7, -5, 7},     // so does a negative unit
      {-5, 60, 0},    // below 0: nothing to round
      {LONG_MAX, 1, LONG_MAX},
      {LONG_MAX - 5, 60, LONG_MAX},  // the next multiple is beyond long
      {LONG_MAX / 2, 2, LONG_MAX / 2 + 1},
  };
  // Streaming value and unit into the failure message names the row that failed.
  for (const row &r : rows) EXPECT_EQ(unit_round(r.value, r.unit), r.result) << r.value << " " << r.unit;
}

TEST_F(charging, hostRules) {
  // "a.org" and 95 blanks fill the first 100 characters, so the number is the 101st character.
  const std::string longline = "a.org" + std::string(95, ' ') + "7\n";
  struct row {
    const char *rules;  // ch_host of gaeste; nullptr: no file
    const char *host;
    long seconds;
    long units;
    const char *why;
  } rows[] = {
      {"*.example.org 60\n* 0\n", "host.example.org", 61, 2, "61 seconds at 60 per unit"},
      {"*.example.org 60\n* 0\n", "HOST.Example.ORG", 60, 1, "patterns ignore case"},
      {"*.example.org 60\n* 0\n", "other.net", 61, 0, "the catch-all rule: free"},
      {"*.example.org 60\n", "other.net", 61, -1, "no rule applies"},
      {"*.example.org 60\n", "host.example.org", 0, 1, "at least one unit"},
      {"# Kommentar\n; auch\n  eingerueckt\n*.org\t\t 30\n", "a.org", 31, 2, "comments, tabs"},
      {"a.org -1\n* 5\n", "a.org", 100, -1, "a negative rule"},
      {"a.org\n* 5\n", "b.org", 100, -1, "a line without blank ends the search"},
      {"a.org x\n* 5\n", "b.org", 100, -1, "a line without number ends the search"},
      {"a.org 5\n", "a.org", LONG_MAX, LONG_MAX / 5 + 1, "a huge count does not overflow"},
      {"a.org 1\n", "a.org", LONG_MAX, LONG_MAX, "one unit per second"},
      {"a.org 99999999999999999999999\n", "a.org", 10, 1, "a huge rule"},
      {longline.c_str(), "a.org", 10, -1, "the number beyond 99 characters"},
      {nullptr, "a.org", 10, -1, "no rules file"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    // The file is removed before every row, so a nullptr row really finds no rules file. Removing
    // a file that is absent does no harm.
    remove((root.dir + "demo/gruppen/gaeste/ch_host").c_str());
    if (r.rules) root.put("demo/gruppen/gaeste/ch_host", r.rules);
    // The group index comes from the configuration read in SetUp, not from a fixed number.
    EXPECT_EQ(gethostchargeinfo(config.groupdb.index("gaeste"), r.host, r.seconds), r.units);
  }
  root.put("demo/gruppen/gaeste/ch_host", "* 0\n");
  EXPECT_EQ(gethostchargeinfo(-1, "a.org", 10), -1);  // no group
  EXPECT_EQ(gethostchargeinfo(1000, "a.org", 10), -1);  // beyond the group table
}

TEST_F(charging, freeAliases) {
  char alias[textmax + 1];
  getfreealias("freetime", "chat", alias);
  EXPECT_STREQ(alias, "chat");  // no file anywhere
  root.put("system/freealias", "chat=plaudern\nnews=lesen\n");
  getfreealias("freetime", "CHAT", alias);
  EXPECT_STREQ(alias, "plaudern");  // the root's file, case ignored
  root.put("demo/system/freealias", "news=box-lesen\n");
  getfreealias("freetime", "news", alias);
  EXPECT_STREQ(alias, "box-lesen");  // the box's file first
  // The box now has a freealias file, so the root's entry for chat is not used even though the box
  // file has none: the menu stays its own alias.
  getfreealias("freetime", "chat", alias);
  EXPECT_STREQ(alias, "chat");  // the root's is not read then
  // An alias that would not read back as a key of "free" is ignored.
  root.put("demo/system/freealias", "news=a=b\nchat=x:y\n");
  getfreealias("freetime", "news", alias);
  EXPECT_STREQ(alias, "news");
  getfreealias("freetime", "chat", alias);
  EXPECT_STREQ(alias, "chat");
}

// A menu containing "=", ":" or a newline is never matched, so its free time reads as 0. Charging
// it returns the full 30 seconds, and giving time back returns 1.
TEST_F(charging, menuNamesThatCannotBeKeysUseNoFreeTime) {
  root.put("demo/user/hans/free", "freetime.a=100\n");
  for (const char *menu : {"a=b", "a:b", "a\nb"}) {
    SCOPED_TRACE(menu);
    EXPECT_EQ(getfreedata(user, "freetime", menu), 0);
    EXPECT_EQ(chargefreedata(user, "freetime", menu, 30), 30);  // all charged
    EXPECT_EQ(givebackfreedata(user, "freetime", menu, 30), 1);
  }
  // The user's other entries are left byte for byte as they were.
  EXPECT_EQ(root.get("demo/user/hans/free"), "freetime.a=100\n");
}

TEST_F(charging, freeSecondsOfAUser) {
  struct row {
    const char *free;  // content of "free"; nullptr: no file
    const char *menu;
    long seconds;
    const char *why;
  } rows[] = {
      {nullptr, "chat", 0, "no file"},
      {"freetime.chat=100\n", "chat", 100, "the menu's entry"},
      {"FreeTime.CHAT = 100\n", "chat", 100, "keys ignore case"},
      {"freetime.news=5\n", "chat", 0, "no entry for the menu"},
      {"freetime.talk=40\n", "spiele", 40, "counted under its alias"},
      {"freetime.chat=-5\n", "chat", 0, "a negative allowance is none"},
      {"freetime.chat=100\nkaputt\n", "chat", 0, "a malformed line"},
  };
  // With this alias, the menu "spiele" reads the allowance under "freetime.talk".
  root.put("demo/system/freealias", "spiele=talk\n");
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    remove((root.dir + "demo/user/hans/free").c_str());
    if (r.free) root.put("demo/user/hans/free", r.free);
    EXPECT_EQ(getfreedata(user, "freetime", r.menu), r.seconds);
  }
}

// A row with before nullptr and after "" also checks that charging creates no "free" file when
// there is none.
TEST_F(charging, usingFreeTime) {
  struct row {
    const char *before;  // "free" before; nullptr: no file
    long seconds;
    long rest;
    const char *after;  // "free" after ("" when there is none)
    const char *why;
  } rows[] = {
      {"freetime.chat=100\n", 150, 50, "freetime.chat=0\n", "more than is free"},
      {"freetime.chat=100\n", 30, 0, "freetime.chat=70\n", "less than is free"},
      {"freetime.chat=100\n", 0, 0, "freetime.chat=100\n", "nothing to charge"},
      {"freetime.chat=100\n", -3, 0, "freetime.chat=100\n", "a negative time"},
      {nullptr, 50, 50, "", "no file"},
      {"freetime.chat=0\n", 50, 50, "freetime.chat=0\n", "nothing left"},
      {"freetime.news=9\n", 50, 50, "freetime.news=9\n", "no entry"},
      {"# Kommentar\nFreeTime.Chat = 100\nfreetime.news=9\n", 30, 0, "FreeTime.Chat=70\nfreetime.news=9\n",
       "other entries kept, the key as it was"},
      {"freetime.chat=100\nkaputt\nfreetime.news=9\n", 30, 30, "freetime.chat=100\nkaputt\nfreetime.news=9\n",
       "a malformed line: nothing used, nothing lost"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    remove((root.dir + "demo/user/hans/free").c_str());
    if (r.before) root.put("demo/user/hans/free", r.before);
    EXPECT_EQ(chargefreedata(user, "freetime", "chat", r.seconds), r.rest);
    EXPECT_EQ(free(), r.after);
    // After every call, whatever its outcome, both the temporary file and the user's lock file
    // must be gone.
    EXPECT_FALSE(root.exists("demo/user/hans/freetime.lck"));
    EXPECT_FALSE(root.exists("demo/lock/userprofile.hans"));  // the lock is released
  }
}

TEST_F(charging, freeTimeThatCannotBeRewrittenIsNotSpent) {
  root.put("demo/user/hans/free", "freetime.chat=100\n");
  // Mode 0640 is set so the later part can check that a rewrite keeps it.
  ASSERT_EQ(chmod((root.dir + "demo/user/hans/free").c_str(), 0640), 0);
  // A directory already stands where the temporary file "<kind>.lck" would go, so it cannot be
  // created. The whole 150 seconds come back and "free" is unchanged.
  root.mkdirs("demo/user/hans/freetime.lck/x");  // the temporary file cannot be made
  EXPECT_EQ(chargefreedata(user, "freetime", "chat", 150), 150);
  EXPECT_EQ(free(), "freetime.chat=100\n");
  EXPECT_NE(root.logmessages().find("chargefreedata: Fatal: \"" + root.dir +
                                    "demo/user/hans/free\" kann nicht geschrieben werden"),
            std::string::npos)
      << root.logmessages();
  // The blocking directory is removed so the symlink case below fails for its own reason only.
  std::filesystem::remove_all(root.dir + "demo/user/hans/freetime.lck");
  // A link in the place of "free" is not followed.
  root.put("elsewhere", "freetime.chat=100\n");
  remove((root.dir + "demo/user/hans/free").c_str());
  // "free" is now a symlink. The call returns the whole time, and the file the link points to
  // stays as it was.
  ASSERT_EQ(symlink((root.dir + "elsewhere").c_str(), (root.dir + "demo/user/hans/free").c_str()), 0);
  EXPECT_EQ(chargefreedata(user, "freetime", "chat", 150), 150);
  EXPECT_EQ(root.get("elsewhere"), "freetime.chat=100\n");
  remove((root.dir + "demo/user/hans/free").c_str());
  // The rewritten file keeps its permissions.
  root.put("demo/user/hans/free", "freetime.chat=100\n");
  ASSERT_EQ(chmod((root.dir + "demo/user/hans/free").c_str(), 0640), 0);
  // 30 of the 100 free seconds are used, which leaves no rest (0) and forces a real rewrite by
  // rename. The new file must keep mode 0640.
  EXPECT_EQ(chargefreedata(user, "freetime", "chat", 30), 0);
  struct stat st;
  ASSERT_EQ(stat((root.dir + "demo/user/hans/free").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(charging, givingFreeTimeBack) {
  struct row {
    const char *before;  // "free" before; nullptr: no file
    long seconds;
    int result;
    const char *after;
    const char *why;
  } rows[] = {
      {"freetime.chat=0\nfreetime.news=9\n", 80, 0, "freetime.chat=80\nfreetime.news=9\n", "back to its entry"},
      {"freetime.news=9\n", 80, 0, "freetime.news=9\nfreetime.chat=80\n", "the entry is made again"},
      {nullptr, 80, 0, "freetime.chat=80\n", "so is the file"},
      {"freetime.chat=5\n", 0, 0, "freetime.chat=5\n", "nothing to give back"},
      {"freetime.chat=5\nkaputt\n", 80, 1, "freetime.chat=5\nkaputt\n", "a malformed file stays as it is"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    remove((root.dir + "demo/user/hans/free").c_str());
    if (r.before) root.put("demo/user/hans/free", r.before);
    EXPECT_EQ(givebackfreedata(user, "freetime", "chat", r.seconds), r.result);
    EXPECT_EQ(free(), r.after);
  }
}

TEST_F(charging, aChargeThatCannotBeBookedGivesTheFreeTimeBack) {
  chg("unit=60\ndisplayunit=60\nunitprice=0,50\n");
  // 100 free seconds would cover part of the 150 seconds. The expectation below shows they are
  // given back in full when the booking fails.
  root.put("demo/user/hans/free", "freetime.chat=100\n");
  // The profile stops at a damaged line: the booking is refused.
  root.put("demo/user/hans/profile", "Gruppe=gaeste\nKonto=0\nkaputt\n");
  buchungt b;
  EXPECT_EQ(chargemenu(user, "chat", "Chat", 0, 150, &b), 1);
  EXPECT_EQ(free(), "freetime.chat=100\n");
  EXPECT_FALSE(root.exists("demo/user/hans/konto"));
}

// Giving a file to another owner needs root. Without root the test is skipped, not failed.
TEST_F(charging, theRewrittenFreeFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  root.put("demo/user/hans/free", "freetime.chat=100\n");
  std::string path = root.dir + "demo/user/hans/free";
  ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
  // Owner 1234 and group 5678 must survive the rewrite of "free" after 30 seconds are used.
  EXPECT_EQ(chargefreedata(user, "freetime", "chat", 30), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(free(), "freetime.chat=70\n");
}

// Worked numbers: 150 seconds round to 180 at display unit 60 (3m). The 100 free seconds leave 80,
// which round to 120 at unit 60. That is 2 units at 0,50 = 1,00, giving amount 100 at scale 2. The
// free 100 seconds show in minutes as 1.
TEST_F(charging, theWorkedExample) {
  chg("unit=60\ndisplayunit=60\nunitprice=0,50\n");
  root.put("demo/user/hans/free", "freetime.chat=100\n");
  long start = 1700000000;  // 22:13:20 UTC
  buchungt b;
  ASSERT_EQ(chargemenu(user, "chat", "Chat", start, start + 150, &b), 0);
  EXPECT_STREQ(b.text, "22:13-22:15 Chat (3m, davon 1 frei)");
  EXPECT_EQ(b.amount, 100);  // 120 seconds billed: 2 units at 0,50
  EXPECT_EQ(b.scale, 2);
  EXPECT_EQ(b.credit, 0);
  EXPECT_STREQ(b.counterpart, "sysop");
  EXPECT_STREQ(b.category, "MENU.chat");
  EXPECT_EQ(free(), "freetime.chat=0\n");
  // The account line must begin with the booking fields checked here and end with the counterpart,
  // category and text. The statement "auszug" receives the same line.
  std::string line = root.get("demo/user/hans/konto");
  EXPECT_EQ(line.substr(0, 19), "N:0;H:0;B:100;A:2;D");
  EXPECT_NE(line.find(";S:sysop;M:0;T:MENU.chat;Z:22:13-22:15 Chat (3m, davon 1 frei)\n"), std::string::npos) << line;
  EXPECT_EQ(root.get("demo/user/hans/auszug"), line);
  // Reloading shows the account at -100 and the booking counter at 1, both taken from the
  // rewritten profile.
  load();
  EXPECT_EQ(user.konto, -100);
  EXPECT_EQ(user.buchungsnummer, 1u);
}

TEST_F(charging, menuCharges) {
  struct row {
    const char *profile;  // chat.chg of gaeste
    const char *free;     // "free" before; nullptr: none
    long duration;
    int result;
    const char *text;  // the booking text, when booked
    int32_t amount;
    uint8_t scale;
    const char *why;
  } rows[] = {
      {"unit=60\ndisplayunit=60\nunitprice=0,50\n", nullptr, 150, 0, "00:00-00:02 t (3m)", 150, 2,
       "nothing free: three minutes"},
      {"unit=60\ndisplayunit=60\nunitprice=0,50\n", "freetime.chat=500\n", 150, 0, "00:00-00:02 t (3m, davon 3 frei)",
       0, 2, "all free: booked at 0"},
      {"unit=60\ndisplayunit=60\nunitprice=0\n", nullptr, 150, 2, "", 0, 0, "no price, nothing free: no booking"},
      {"unit=10\nunitprice=1,5\n", nullptr, 25, 0, "00:00-00:00 t (30s)", 45, 1, "in seconds"},
      {"unit=10\nunitprice=1,5\n", "freetime.chat=12\n", 25, 0, "00:00-00:00 t (30s, davon 12 frei)", 30, 1,
       "in seconds, partly free"},
      {"unitprice=2\n", nullptr, 0, 0, "00:00-00:00 t (1s)", 2, 0, "end not after start: one second"},
      {"unit=0\ndisplayunit=30\nunitprice=1\n", nullptr, 31, 0, "00:00-00:00 t (60s)", 2, 0,
       "unit 0 counts as 1 and takes the display unit"},
      {"unit=60\ndisplayunit=60\nunitprice=100000000\n", nullptr, 3600 * 100, 1, "", 0, 0,
       "a price beyond 32 bits is not booked"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    chg(r.profile);
    remove((root.dir + "demo/user/hans/free").c_str());
    if (r.free) root.put("demo/user/hans/free", r.free);
    remove((root.dir + "demo/user/hans/konto").c_str());
    buchungt b;
    EXPECT_EQ(chargemenu(user, "chat", "t", 0, r.duration, &b), r.result);
    if (r.result == 0) {
      EXPECT_STREQ(b.text, r.text);
      EXPECT_EQ(b.amount, r.amount);
      EXPECT_EQ(b.scale, r.scale);
    } else {
      EXPECT_FALSE(root.exists("demo/user/hans/konto"));
    }
  }
  // The same log line also comes from the row above that returns 1.
  EXPECT_NE(root.logmessages().find("chargemenu: Failed to charge 360000 seconds to user hans for menu chat"),
            std::string::npos);
}

TEST_F(charging, aMenuWithoutChargeProfileIsNotCharged) {
  buchungt b;
  EXPECT_EQ(chargemenu(user, "spiele", "t", 1000, 1090, &b), 1);
  EXPECT_NE(root.logmessages().find(
                "chargemenu: Failed to charge 90 seconds to user hans for menu spiele: no charge profile"),
            std::string::npos)
      << root.logmessages();
  EXPECT_FALSE(root.exists("demo/user/hans/konto"));
  char msg[textmax + 1];
  // checkchargemenu and chargemenu both refuse a menu that has no profile in the group.
  EXPECT_EQ(checkchargemenu(user, group, "spiele", msg), 1);
  EXPECT_STREQ(msg, "Access denied!");
  EXPECT_EQ(checkchargemenu(user, group, "../profile", msg), 1);  // no way out of the group
  EXPECT_STREQ(msg, "Access denied!");
}

TEST_F(charging, enteringAMenu) {
  struct row {
    const char *profile;  // chat.chg of gaeste
    const char *free;     // "free"; nullptr: none
    const char *user;     // the user's profile
    int result;
    const char *msg;
    const char *why;
  } rows[] = {
      {"unitprice=0,50\n", nullptr, "Gruppe=gaeste\nKonto=0\n", 1, "Konto leer!", "priced, no free time, empty account"},
      {"unitprice=0,50\n", "freetime.chat=1\n", "Gruppe=gaeste\nKonto=0\n", 0, "", "free time left"},
      {"unitprice=0\n", nullptr, "Gruppe=gaeste\nKonto=0\n", 0, "", "a free menu"},
      {"unitprice=0,50\n", nullptr, "Gruppe=gaeste\nKonto=1\n", 0, "", "money on the account"},
      {"unitprice=0,50\n", nullptr, "Gruppe=gaeste\nKonto=0\nKontoueberzug=1\n", 0, "", "may overdraw"},
      {"unitprice=0,50\n", nullptr, "Gruppe=gaeste\nKonto=-100\ncredit.amount=500\n", 0, "", "within the credit line"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    chg(r.profile);
    remove((root.dir + "demo/user/hans/free").c_str());
    if (r.free) root.put("demo/user/hans/free", r.free);
    root.put("demo/user/hans/profile", r.user);
    load();
    // msg starts as "x" so the empty expected message shows that an allowed entry clears msg.
    char msg[textmax + 1] = "x";
    EXPECT_EQ(checkchargemenu(user, group, "chat", msg), r.result);
    EXPECT_STREQ(msg, r.msg);
  }
}

TEST_F(charging, aUserWithoutGroupUsesTheChargeProfilesOfGruppen) {
  // Without a "Gruppe" line the profile is looked up directly in "gruppen". 3 seconds at unitprice
  // 1 book amount 3.
  root.put("demo/user/hans/profile", "Konto=500\n");
  load();
  root.put("demo/gruppen/chat.chg", "unitprice=1\n");
  buchungt b;
  EXPECT_EQ(chargemenu(user, "chat", "t", 0, 3, &b), 0);
  EXPECT_EQ(b.amount, 3);
}

// Several processes charge the same free time at once: every free second is
// spent once, and every charge is booked.
TEST_F(charging, concurrentChargesSpendFreeTimeOnce) {
  constexpr int processes = 6;
  // 6 × 300 = 1800 seconds are charged against 1000 free seconds, so 800 must be billed.
  constexpr long each = 300;      // seconds charged by every process
  constexpr long freetime = 1000; // less than all of them together
  // Unit 1 and price 1 make every billed second one whole unit at scale 0.
  chg("unit=1\nunitprice=1\n");
  root.put("demo/user/hans/free", "freetime.chat=" + std::to_string(freetime) + "\n");
  // The directory that holds the user's lock file, "demo/lock/userprofile.hans".
  root.mkdirs("demo/lock");
  // Each child blocks reading the pipe until the parent closes its write end. The read then
  // returns 0 in every child at once, so all charges start together.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < processes; p++) {
    pid_t child = fork();
    if (child == 0) {
      close(gate[1]);
      char c;
      if (read(gate[0], &c, 1) < 0) _exit(2);  // all start together
      // _exit leaves the child without running the test framework's exit handlers. The exit status
      // tells the parent whether the booking succeeded.
      _exit(chargemenu(user, "chat", "race", 0, each, nullptr) == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  // Closing the last write end releases all waiting children.
  close(gate[0]);
  close(gate[1]);
  for (pid_t c : children) {
    int status;
    ASSERT_EQ(waitpid(c, &status, 0), c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(free(), "freetime.chat=0\n");
  // The free seconds named in the bookings add up to the allowance.
  std::string konto = root.get("demo/user/hans/konto");
  long freeused = 0, bookings = 0, billed = 0;
  // Each "Z:" starts one booking's text. Its "davon N" counts free seconds, and the nearest "B:"
  // before it is that booking's amount.
  for (size_t pos = 0; (pos = konto.find("Z:", pos)) != std::string::npos; pos++) {
    bookings++;
    size_t davon = konto.find("davon ", pos);
    size_t eol = konto.find('\n', pos);
    if (davon != std::string::npos && davon < eol) freeused += atol(konto.c_str() + davon + 6);
    size_t b = konto.rfind("B:", pos);
    billed += atol(konto.c_str() + b + 2);
  }
  EXPECT_EQ(bookings, processes);
  EXPECT_EQ(freeused, freetime);
  EXPECT_EQ(billed, processes * each - freetime);
  load();
  EXPECT_EQ(user.konto_scale, 2);  // the account's scale; the bookings are whole units
  // The bookings are whole units, while the account is kept at scale 2: 800 billed units become
  // -80000.
  EXPECT_EQ(user.konto, -(processes * each - freetime) * 100);
}

}  // namespace
