// The spool drivers' helpers (whole-buffer check, moving a damaged buffer
// aside, the spool command line) and the drivers' lock and output handling.
#include "spool.h"
#include "commands.h"
#include "settings.h"
#include "testing.h"
#include "uucpjobs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using gwtest::exists;
using gwtest::readfile;
using gwtest::writefile;

std::string message(const std::string &body) {
  return "EMP: /DE/TEST\r\nABS: user@example.org\r\nLEN: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

class spooltest : public ::testing::Test {
protected:
  std::string dir;
  void SetUp() override {
    gwtest::examplesite();
    char tmpl[] = "/tmp/spool_test_XXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
    copytext(settings.tempdir, sizeof settings.tempdir, dir.c_str());
    copytext(settings.shortsite, sizeof settings.shortsite, "mybox");
    copytext(settings.uucpspooldir, sizeof settings.uucpspooldir, (dir + "uucp/").c_str());
    mkdir((dir + "uucp").c_str(), 0700);
    settings.log = fopen((dir + "log").c_str(), "a");
  }
  void TearDown() override {
    if (settings.log) fclose(settings.log);
    settings.log = nullptr;
    std::string cmd = "rm -rf " + dir;
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  }
  std::string log() {
    fflush(settings.log);
    return readfile(dir + "log");
  }
  bool whole(const std::string &data, bool readtoend = true) {
    writefile(dir + "buf", data);
    FILE *f = fopen((dir + "buf").c_str(), "rb");
    if (readtoend) fseek(f, 0, SEEK_END);
    bool result = bufferwhole(f);
    fclose(f);
    return result;
  }
};

TEST_F(spooltest, bufferwhole) {
  struct row {
    std::string data;
    bool whole;
  } rows[] = {
      {"", true},                                           // empty buffer
      {message("abc") + message(""), true},                 // two messages, one empty body
      {message("abc").substr(0, message("abc").size() - 1), false},  // body cut short
      {"EMP: /DE/TEST\r\n\r\nabc", false},                  // no LEN
      {"EMP: /DE/TEST\nLEN: 3\r\n\r\nabc", false},          // bare LF: LEN is in the EMP value
      {"BET: a\nb\r\nLEN: 3\r\n\r\nabc", true},             // bare LF inside a value
      {message("abc") + "EMP: /DE/TEST\r\n", false},        // cut inside a header
      {"LEN: 1\r\nLEN: 1\r\n\r\na", false},                 // LEN twice
      {"LEN: x\r\n\r\n", true},                             // LEN without digits reads as 0
      {"LEN: -1\r\n\r\n", false},                           // negative LEN
      {"X-LONG: " + std::string(3000, 'v') + "\r\n" + message("abc"), true},  // long header line
  };
  for (const row &r : rows) EXPECT_EQ(whole(r.data), r.whole) << r.data;
  // a buffer whose reading stopped before its end
  EXPECT_FALSE(whole(message("abc"), false));
}

TEST_F(spooltest, moveasideneverreplaces) {
  std::string path = dir + "hub.prv";
  char aside[spoolpathsize + 16];
  writefile(path, "first");
  ASSERT_EQ(moveaside(path.c_str(), aside, sizeof aside), 0);
  EXPECT_EQ(std::string(aside), path + ".defekt");
  writefile(path, "second");
  ASSERT_EQ(moveaside(path.c_str(), aside, sizeof aside), 0);
  EXPECT_EQ(std::string(aside), path + ".defekt-1");
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(readfile(path + ".defekt"), "first");
  EXPECT_EQ(readfile(path + ".defekt-1"), "second");
  EXPECT_EQ(moveaside((dir + "missing").c_str(), aside, sizeof aside), 1);
}

TEST_F(spooltest, spoolcommandline) {
  struct row {
    const char *templ, *site, *file;
    int result;
    const char *line;
  } rows[] = {
      {"send %s %s", "hub", "/var/zc/zgate.brt", 0, "send hub /var/zc/zgate.brt"},
      // the operator's template may use shell syntax itself
      {"import %s < %s 2>&1 | logger", "hub", "/z/zgate.prv", 0,
       "import hub < /z/zgate.prv 2>&1 | logger"},
      {"echo 100%% %s", "hub", "/z/f", 0, "echo 100% hub"},
      // site or path carrying shell syntax is refused
      {"send %s %s", "hub;rm", "/z/f", 1, ""},
      {"send %s %s", "hub", "/z/$(reboot)", 1, ""},
      {"send %s %s", "hub", "/z dir/f", 1, ""},
      {"send %s %s", "hub", "/z/`id`", 1, ""},
      // conversions other than %s, or more than two, are refused
      {"send %d %s", "hub", "/z/f", 1, ""},
      {"send %s %s %s", "hub", "/z/f", 1, ""},
  };
  for (const row &r : rows) {
    copytext(settings.spoolcommand, sizeof settings.spoolcommand, r.templ);
    char out[400] = "";
    EXPECT_EQ(spoolcommandline(r.site, r.file, out, sizeof out), r.result) << r.templ;
    if (r.result == 0) {
      EXPECT_STREQ(out, r.line);
    }
  }
}

TEST_F(spooltest, mailboxroot) {
  EXPECT_STREQ(mailboxroot(), "/home/tarn/");
  copytext(settings.homedir, sizeof settings.homedir, "/srv/box/");
  EXPECT_STREQ(mailboxroot(), "/srv/box/");
}

TEST_F(spooltest, lockedsiteisleftalone) {
  copytext(settings.homedir, sizeof settings.homedir, dir.c_str());
  mkdir((dir + "mybox").c_str(), 0700);
  mkdir((dir + "mybox/user").c_str(), 0700);
  mkdir((dir + "mybox/user/hub").c_str(), 0700);
  writefile(dir + "mybox/user/hub/hub.prv", "waiting");
  ASSERT_EQ(locksite("hub", true), 0);
  spoolunix("hub");
  EXPECT_EQ(readfile(dir + "mybox/user/hub/hub.prv"), "waiting");
  EXPECT_TRUE(exists(dir + "uucp/LCK..hub"));
  EXPECT_EQ(locksite("hub", false), 0);
}

TEST_F(spooltest, namesthatleavethedirectoriesarerefused) {
  copytext(settings.homedir, sizeof settings.homedir, dir.c_str());
  mkdir((dir + "mybox").c_str(), 0700);
  mkdir((dir + "mybox/user").c_str(), 0700);
  writefile(dir + "mybox/user/.prv", "waiting");  // what "/" would reach
  for (const char *name : {"/", "..", ".", "../x"}) {
    spoolunix(name);
    spoollocal(name);
    spoolprearc(name);
  }
  EXPECT_EQ(readfile(dir + "mybox/user/.prv"), "waiting");
  EXPECT_EQ(log(), "");
}

TEST_F(spooltest, jobdirectorywithoutsubdirectorieskeepsbuffers) {
  // without "C." no command file could be written: nothing would be sent
  copytext(settings.homedir, sizeof settings.homedir, dir.c_str());
  for (const char *d : {"mybox", "mybox/user", "mybox/user/hub", "uucp/hub", "uucp/hub/D."})
    mkdir((dir + d).c_str(), 0700);
  std::string buffer = message("waiting");
  writefile(dir + "mybox/user/hub/hub.prv", buffer);
  spoolunix("hub");
  EXPECT_EQ(readfile(dir + "mybox/user/hub/hub.prv"), buffer);
  EXPECT_NE(log().find("uucp/hub/C.\" fehlt, Puffer bleiben liegen!"), std::string::npos) << log();
  EXPECT_FALSE(exists(dir + "uucp/LCK..hub"));
  // with no buffer waiting there is nothing to report
  remove((dir + "mybox/user/hub/hub.prv").c_str());
  remove((dir + "log").c_str());
  fclose(settings.log);
  settings.log = fopen((dir + "log").c_str(), "a");
  copytext(settings.zcoutdir, sizeof settings.zcoutdir, dir.c_str());
  spoolunix("hub");
  spoolprearc("hub");
  EXPECT_EQ(log().find("fehlt"), std::string::npos) << log();
}

TEST_F(spooltest, unopenableoutputreleasesthelock) {
  // no spool/zcmail directory under the root: the incoming half cannot open
  // its mail buffer and the driver still unlocks
  copytext(settings.homedir, sizeof settings.homedir, dir.c_str());
  spoolunix("hub");
  EXPECT_FALSE(exists(dir + "uucp/LCK..hub"));
  spoollocal("hub");
  EXPECT_FALSE(exists(dir + "uucp/LCK..hub"));
  copytext(settings.zcoutdir, sizeof settings.zcoutdir, (dir + "missing/").c_str());
  spoolprearc("hub");
  EXPECT_FALSE(exists(dir + "uucp/LCK..hub"));
  EXPECT_NE(log().find("konnte nicht erstellt werden!"), std::string::npos);
}

TEST_F(spooltest, deferralnumbersnewsbuffers) {
  copytext(settings.homedir, sizeof settings.homedir, dir.c_str());
  for (const char *d : {"mybox", "mybox/spool", "mybox/spool/zcmail", "mybox/spool/zcnews",
                        "uucp/hub", "uucp/hub/C.", "uucp/hub/X.", "uucp/hub/D."})
    mkdir((dir + d).c_str(), 0700);
  settings.maxspool = 1;
  settings.seqcount = 41;
  std::string body(1500, 'b');
  for (const char *job : {"hubN0001", "hubN0002", "hubN0003"}) {
    std::string art = std::string("From: u@host.example\nNewsgroups: de.test\nSubject: ") + job +
                      "\nMessage-ID: <" + job + "@host.example>\n\n" + body + "\n";
    writefile(dir + "uucp/hub/X./X." + job, std::string("F D.") + job + "\nC rnews\n");
    writefile(dir + "uucp/hub/D./D." + job, "#! rnews " + std::to_string(art.size()) + "\n" + art);
  }
  spoolunix("hub");
  // each job fills one buffer past the limit: the scan deferred twice
  for (const char *n : {"41", "42", "43"})
    EXPECT_GT(readfile(dir + "mybox/spool/zcnews/hub.brt-" + n).size(), 1000u) << n << log();
  EXPECT_FALSE(exists(dir + "mybox/spool/zcnews/hub.brt-44"));
  EXPECT_EQ(settings.seqcount, 44u);
  // no mail arrived: the empty mail buffer is removed
  EXPECT_FALSE(exists(dir + "mybox/spool/zcmail/hub.prv"));
  EXPECT_FALSE(exists(dir + "uucp/LCK..hub"));
  // nothing waiting: the one news buffer stays empty and is removed
  spoolunix("hub");
  EXPECT_FALSE(exists(dir + "mybox/spool/zcnews/hub.brt-44"));
  EXPECT_EQ(settings.seqcount, 45u);
}

}  // namespace
