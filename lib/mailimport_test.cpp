// The mailbox import against hostile recipients, users without a mail
// folder, messages that can never be filed and half-filed messages.
#include "mailimport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "folderindex.h"
#include "spool.h"
#include "testroot.h"

namespace {

std::string zc(const std::vector<std::string> &emps, const std::string &subject, const std::string &body,
               bool eda = true) {
  std::string s;
  for (const auto &e : emps) s += "EMP: " + e + "\r\n";
  s += "ABS: a@b.zer\r\nBET: " + subject + "\r\n";
  if (eda) s += "EDA: 20000121143000W+1\r\n";
  return s + "MID: " + subject + "@b.zer\r\nLEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class mailimport : public ::testing::Test {
protected:
  testroot root;
  void SetUp() override {
    textcopy(config.boxname, "box");
    mkboxdir(config.boxdir, "box");
    for (const char *d : {"box/bretter/DE/A", "box/bretter/DE/B", "box/user/alice/mail", "box/user/bob"})
      root.mkdirs(d);
  }
  // Runs the import over the spools; returns its result and the report.
  int run(std::string *report = nullptr) {
    importt imp;
    EXPECT_EQ(imp.preparebox(), 0);
    FILE *f = tmpfile();
    int rc = imp.importspool(f);
    rewind(f);
    char b[4096];
    std::string s;
    size_t n;
    while ((n = fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
    fclose(f);
    if (report) *report = s;
    return rc;
  }
  // The stored messages of a folder directory (rel below the box), each
  // as filed: header block and body.
  std::vector<std::string> stored(const std::string &rel) {
    std::string raw = root.get("box/" + rel + "index");
    std::string header = root.get("box/" + rel + "header");
    EXPECT_EQ(raw.size() % sizeof(folderindext), 0u) << rel;
    std::vector<std::string> v;
    for (size_t i = 0; i + sizeof(folderindext) <= raw.size(); i += sizeof(folderindext)) {
      folderindext r;
      memcpy(&r, raw.data() + i, sizeof r);
      std::string body = r.externbody ? root.get("box/" + rel + r.externname)
                                      : header.substr(r.offset + r.headerlen, r.bodylen);
      v.push_back(header.substr(r.offset, r.headerlen) + body);
    }
    return v;
  }
  static std::string env(const std::string &rcpt) { return "X-TARN-Envelope-To:\t" + rcpt + "\r\n"; }
};

TEST_F(mailimport, hostileRecipientsLandInTheUnzustellbarBoards) {
  std::string outside = "/../../../l12-outside-" + std::to_string(getpid());
  struct row {
    std::string rcpt;
    const char *folder;  // directory below the box that must hold the message
    bool envelope;
  } rows[] = {
      {"/DE/../../user/alice/mail", "bretter/SYS/UNZUSTELLBAR/BRT/", true},
      {outside, "bretter/SYS/UNZUSTELLBAR/BRT/", true},
      {"/DE//A", "bretter/SYS/UNZUSTELLBAR/BRT/", true},       // what the gateway makes of "de..a"
      {"/DE/A/", "bretter/SYS/UNZUSTELLBAR/BRT/", true},
      {"/DE/./A", "bretter/SYS/UNZUSTELLBAR/BRT/", true},
      {"/DE/A\x01" "B", "bretter/SYS/UNZUSTELLBAR/BRT/", true},
      {"/DE/A\nB", "bretter/SYS/UNZUSTELLBAR/BRT/", true},
      {"/" + std::string(120, 'L'), "bretter/SYS/UNZUSTELLBAR/BRT/", true},  // would be cut into another name
      {"/DE/MISSING", "bretter/SYS/UNZUSTELLBAR/BRT/", true},
      {"..@box.zer", "bretter/SYS/UNZUSTELLBAR/PRV/", true},  // a user named ".."
      {".@box.zer", "bretter/SYS/UNZUSTELLBAR/PRV/", true},
      {"@box.zer", "bretter/SYS/UNZUSTELLBAR/PRV/", true},
      {"nobody@box.zer", "bretter/SYS/UNZUSTELLBAR/PRV/", true},
      {"al\x01ice@box.zer", "bretter/SYS/UNZUSTELLBAR/PRV/", true},
      {std::string(120, 'u') + "@box.zer", "bretter/SYS/UNZUSTELLBAR/PRV/", true},
      {"ALICE@box.zer", "user/alice/mail/", true},  // the local part in lower case
      {"/DE/A", "bretter/DE/A/", false},
  };
  std::string part;
  std::vector<std::string> messages;
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    messages.push_back(zc({rows[i].rcpt}, "m" + std::to_string(i), "body " + std::to_string(i)));
    part += messages.back();
  }
  // Recipients with "/" in the local part are mail (they hold "@").
  messages.push_back(zc({"../bob@box.zer"}, "slash", "s"));
  part += messages.back();
  root.put("box/spool/zcnews/p.0", part);
  std::string report;
  EXPECT_EQ(run(&report), 0);
  EXPECT_EQ(report, "spool/zcnews/p.0\t18\t18\t16\t0\n");
  std::vector<std::string> brt = stored("bretter/SYS/UNZUSTELLBAR/BRT/");
  std::vector<std::string> prv = stored("bretter/SYS/UNZUSTELLBAR/PRV/");
  size_t b = 0, p = 0;
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    std::string want = (rows[i].envelope ? env(rows[i].rcpt) : "") + messages[i];
    std::string folder = rows[i].folder;
    if (folder == "bretter/SYS/UNZUSTELLBAR/BRT/") {
      ASSERT_LT(b, brt.size());
      EXPECT_EQ(brt[b++], want) << i;
    } else if (folder == "bretter/SYS/UNZUSTELLBAR/PRV/") {
      ASSERT_LT(p, prv.size());
      EXPECT_EQ(prv[p++], want) << i;
    } else {
      EXPECT_EQ(stored(folder), std::vector<std::string>{want}) << i;
    }
  }
  ASSERT_LT(p, prv.size());
  EXPECT_EQ(prv[p++], env("../bob@box.zer") + messages.back());
  EXPECT_EQ(b, brt.size());
  EXPECT_EQ(p, prv.size());
  // Nothing written outside the folders named above.
  EXPECT_FALSE(std::filesystem::exists("/l12-outside-" + std::to_string(getpid())));
  EXPECT_FALSE(std::filesystem::exists(root.dir + "../l12-outside-" + std::to_string(getpid())));
  EXPECT_FALSE(root.exists("box/user/alice/mail/header.tmp"));
  EXPECT_EQ(stored("user/alice/mail/").size(), 1u);
  EXPECT_FALSE(root.exists("box/bretter/DE/MISSING"));
  EXPECT_FALSE(root.exists("box/user/nobody"));
  EXPECT_NE(root.logmessages().find("Brettname ung\x81ltig"), std::string::npos);
}

TEST_F(mailimport, userWithoutMailFolderGetsOne) {
  std::string m = zc({"bob@box.zer"}, "hi", "x");
  root.put("box/spool/zcmail/p.0", m);
  EXPECT_EQ(run(), 0);
  struct stat st;
  ASSERT_EQ(stat((root.dir + "box/user/bob/mail").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(stored("user/bob/mail/"), std::vector<std::string>{env("bob@box.zer") + m});
}

TEST_F(mailimport, messagesRefusedForTheirContentArePutAsideOnce) {
  std::string noeda = zc({"/DE/A"}, "noeda", "x", false);
  std::string norcpt = zc({}, "norcpt", "y");
  std::string good = zc({"/DE/A"}, "good", "z");
  root.put("box/spool/zcnews/p.0", noeda + good + norcpt);
  std::string report;
  EXPECT_EQ(run(&report), 0);
  EXPECT_EQ(report, "spool/zcnews/p.0\t3\t1\t2\t0\n");
  EXPECT_EQ(root.get("box/bad/1p"), noeda);
  EXPECT_EQ(root.get("box/bad/2p"), norcpt);
  EXPECT_EQ(stored("bretter/DE/A/"), std::vector<std::string>{good});
  EXPECT_FALSE(root.exists("box/spool/zcnews/p.0"));
  EXPECT_EQ(run(&report), 0);  // nothing waits
  EXPECT_EQ(report, "");
  EXPECT_NE(root.logmessages().find("Nachricht ohne ABS, BET oder EDA"), std::string::npos);
}

TEST_F(mailimport, damagedRestOfAPartGoesToBad) {
  std::string good = zc({"/DE/A"}, "good", "z");
  std::string rest = "EMP: /DE/A\r\nLEN: 99\r\n\r\nshort";
  root.put("box/spool/zcnews/p.0", good + rest);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(stored("bretter/DE/A/"), std::vector<std::string>{good});
  EXPECT_EQ(root.get("box/bad/1p.0"), rest);
}

TEST_F(mailimport, halfFiledMessageWaitsOnlyForTheMissingFolder) {
  std::string m = zc({"/DE/A", "/DE/B"}, "two", std::string(5000, 'q'));  // body in a file of its own
  std::string other = zc({"/DE/A"}, "other", "o");
  root.put("box/spool/zcnews/p.0", m + other);
  root.put("box/lock/folder._DE_B", "held\n");
  std::string report;
  EXPECT_EQ(run(&report), 1);
  EXPECT_EQ(report, "spool/zcnews/p.0\t2\t1\t0\t1\n");
  EXPECT_EQ(stored("bretter/DE/A/"), (std::vector<std::string>{m, other}));
  EXPECT_TRUE(std::filesystem::is_empty(root.dir + "box/bretter/DE/B"));  // no body file left behind
  // The rest took the part's place.
  EXPECT_EQ(root.get("box/spool/zcnews/p.0"), "_TARN-Zugestellt:\t/DE/A\r\n" + m);
  std::filesystem::remove(root.dir + "box/lock/folder._DE_B");
  EXPECT_EQ(run(&report), 0);
  EXPECT_EQ(report, "spool/zcnews/p.0\t1\t1\t0\t0\n");
  // Each board holds it exactly once, stored as one run would have.
  EXPECT_EQ(stored("bretter/DE/A/"), (std::vector<std::string>{m, other}));
  EXPECT_EQ(stored("bretter/DE/B/"), std::vector<std::string>{m});
  EXPECT_TRUE(std::filesystem::is_empty(root.dir + "box/spool/zcnews"));
}

TEST_F(mailimport, bytesAppendedWhileFilingWait) {
  std::string first = zc({"/DE/A"}, "first", "1");
  std::string late = zc({"/DE/A"}, "late", "2");
  root.put("box/spool/zcnews/p.0", first);
  // The folder is locked for a moment; meanwhile a writer that still holds
  // the buffer appends a message.
  root.put("box/lock/folder._DE_A", "held\n");
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ofstream(root.dir + "box/spool/zcnews/p.0", std::ios::app | std::ios::binary) << late;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::filesystem::remove(root.dir + "box/lock/folder._DE_A");
  });
  std::string report;
  EXPECT_EQ(run(&report), 1);
  writer.join();
  EXPECT_EQ(stored("bretter/DE/A/"), std::vector<std::string>{first});
  EXPECT_EQ(root.get("box/spool/zcnews/p.0"), late);  // waits, nothing lost
  EXPECT_EQ(run(&report), 0);
  EXPECT_EQ(stored("bretter/DE/A/"), (std::vector<std::string>{first, late}));
}

// A run that ended in the middle of a part (killed) left its journal and
// some filings: the next run files only what is missing, and copies filed
// before the journal's index length, or twice in the part, still count.
TEST_F(mailimport, messagesFiledByAnInterruptedRunAreNotFiledAgain) {
  std::string a = zc({"/DE/A", "/DE/B"}, "a", "same");
  std::string b = zc({"/DE/A"}, "b", std::string(5000, 'b'));  // body in a file of its own
  std::string c = zc({"/DE/A", "alice@box.zer"}, "c", "c");
  root.put("box/spool/zcnews/p.0", a + b + a + c);
  struct stat st;
  ASSERT_EQ(stat((root.dir + "box/spool/zcnews/p.0").c_str(), &st), 0);
  // Filed as the import files them: boards without, mail with envelope.
  auto file = [&](const std::string &text, const char *folder, const char *envelope) {
    zcmessaget m;
    m.start = text.data();
    m.bufend = text.data() + text.size();
    ASSERT_EQ(m.parse(), 0);
    ASSERT_EQ(spoolinfolder(m, folder, false, envelope), 0);
  };
  importt prep;
  ASSERT_EQ(prep.preparebox(), 0);
  file(a, "/DE/A", nullptr);  // the same message from another buffer, before
  root.put("box/spool/zcnews/.p.0." + std::to_string(st.st_ino) + ".journal",
           std::to_string(sizeof(folderindext)) + " /DE/A\n0 alice\n652 /DE/B");  // last line cut short
  file(a, "/DE/A", nullptr);
  file(b, "/DE/A", nullptr);
  file(c, "alice", "alice@box.zer");
  std::string report;
  EXPECT_EQ(run(&report), 0);
  EXPECT_EQ(report, "spool/zcnews/p.0\t4\t4\t0\t0\n");
  EXPECT_EQ(stored("bretter/DE/A/"), (std::vector<std::string>{a, a, b, a, c}));
  EXPECT_EQ(stored("bretter/DE/B/"), (std::vector<std::string>{a, a}));
  EXPECT_EQ(stored("user/alice/mail/"), std::vector<std::string>{env("alice@box.zer") + c});
  EXPECT_TRUE(std::filesystem::is_empty(root.dir + "box/spool/zcnews"));  // journal gone with the part
  // Exactly one body file per record that keeps its body apart.
  size_t files = 0;
  for (const auto &e : std::filesystem::directory_iterator(root.dir + "box/bretter/DE/A")) {
    std::string n = e.path().filename().string();
    files += n != "index" && n != "header" && n != "profile";
  }
  EXPECT_EQ(files, 1u);
}

// A journal whose part is gone or was replaced is left over from a run that
// ended between its last steps; it is removed and steers no filing.
TEST_F(mailimport, leftoverJournalsAreRemoved) {
  std::string a = zc({"/DE/A"}, "a", "x");
  root.put("box/spool/zcnews/p.0", a);
  struct stat st;
  ASSERT_EQ(stat((root.dir + "box/spool/zcnews/p.0").c_str(), &st), 0);
  std::string stale = "box/spool/zcnews/.p.0." + std::to_string(st.st_ino + 1) + ".journal";
  std::string orphan = "box/spool/zcnews/.q.0.7.journal";
  root.put(stale, "0 /DE/A\n");
  root.put(orphan, "0 /DE/A\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(stored("bretter/DE/A/"), std::vector<std::string>{a});
  EXPECT_FALSE(root.exists(stale));
  EXPECT_FALSE(root.exists(orphan));
  EXPECT_TRUE(std::filesystem::is_empty(root.dir + "box/spool/zcnews"));
}

// Sets or clears the immutable flag of path. 0, or 1 (not supported or
// not allowed here).
int immutable(const std::string &path, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  int flags = 0;
  int rc = ioctl(fd, FS_IOC_GETFLAGS, &flags);
  if (rc == 0) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    rc = ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  close(fd);
  return rc == 0 ? 0 : 1;
}

// The rest cannot take the part's place (the part is immutable): the run
// fails and keeps the part whole; the next run files into each folder only
// what is missing there.
TEST_F(mailimport, failedRenameOfTheRestFilesNothingTwice) {
  std::string m = zc({"/DE/A", "/DE/B"}, "m", "m");
  std::string other = zc({"/DE/A"}, "other", "o");
  std::string part = "box/spool/zcnews/p.0";
  root.put(part, m + other);
  root.mkdirs("box/bretter/DE/B/index");  // filing into /DE/B fails
  if (immutable(root.dir + part, true) != 0) GTEST_SKIP() << "no immutable files here";
  std::string report;
  int rc = run(&report);
  immutable(root.dir + part, false);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(root.get(part), m + other);  // kept whole
  EXPECT_EQ(stored("bretter/DE/A/"), (std::vector<std::string>{m, other}));
  std::filesystem::remove(root.dir + "box/bretter/DE/B/index");
  EXPECT_EQ(run(&report), 0);
  EXPECT_EQ(report, "spool/zcnews/p.0\t2\t2\t0\t0\n");
  EXPECT_EQ(stored("bretter/DE/A/"), (std::vector<std::string>{m, other}));
  EXPECT_EQ(stored("bretter/DE/B/"), std::vector<std::string>{m});
  EXPECT_TRUE(std::filesystem::is_empty(root.dir + "box/spool/zcnews"));
}

// Messages a run put aside in "bad" before it ended half-way are not put
// aside again by the next run of the part.
TEST_F(mailimport, putAsideOnceAlsoAcrossRuns) {
  std::string noeda = zc({"/DE/A"}, "noeda", "x", false);
  std::string good = zc({"/DE/A"}, "good", "g");
  std::string damaged = "EMP: /DE/A\r\nLEN: 99\r\n\r\nshort";
  root.put("box/spool/zcnews/p.0", noeda + good + noeda + damaged);
  struct stat st;
  ASSERT_EQ(stat((root.dir + "box/spool/zcnews/p.0").c_str(), &st), 0);
  // The earlier run put aside the first message and the damaged rest.
  root.put("box/spool/zcnews/.p.0." + std::to_string(st.st_ino) + ".journal",
           "aside 0\n0 /DE/A\naside " + std::to_string(2 * noeda.size() + good.size()) + "\n");
  std::string report;
  EXPECT_EQ(run(&report), 0);
  EXPECT_EQ(report, "spool/zcnews/p.0\t3\t1\t2\t0\n");
  EXPECT_EQ(stored("bretter/DE/A/"), std::vector<std::string>{good});
  std::vector<std::string> bad;
  for (const auto &e : std::filesystem::directory_iterator(root.dir + "box/bad"))
    bad.push_back(root.get("box/bad/" + e.path().filename().string()));
  EXPECT_EQ(bad, std::vector<std::string>{noeda});  // only the second, not yet put aside
  EXPECT_TRUE(std::filesystem::is_empty(root.dir + "box/spool/zcnews"));
}

}  // namespace
