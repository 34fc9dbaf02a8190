// Buffer walker, splitting into the spools, moving aside, name claims.
#include "spool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config.h"
#include "testroot.h"

namespace {

// Builds one message in the buffer format: one "EMP:" line per receiver, fixed "ABS:", "BET:" and
// "EDA:" lines, a "LEN:" line with the body's byte count unless withlen is false, then a blank
// line and the body, all lines ending in CRLF; body "body" gives "LEN: 4".
std::string zc(const std::vector<std::string> &emps, const std::string &subject, const std::string &body,
               bool withlen = true) {
  std::string s;
  for (const auto &e : emps) s += "EMP: " + e + "\r\n";
  s += "ABS: a@b.zer\r\nBET: " + subject + "\r\nEDA: 20000121143000W+1\r\n";
  if (withlen) s += "LEN: " + std::to_string(body.size()) + "\r\n";
  return s + "\r\n" + body;
}

// Each test gets its own testroot; SetUp names the box "box", points config.boxdir at it and makes
// both spool directories, the "bad" directory and "tmp", all of which the spooling paths below
// rely on.
class spool : public ::testing::Test {
protected:
  testroot root;
  void SetUp() override {
    textcopy(config.boxname, "box");
    mkboxdir(config.boxdir, "box");
    for (const char *d : {"box/spool/zcmail", "box/spool/zcnews", "box/bad", "tmp"}) root.mkdirs(d);
  }
  // Returns the names of a directory below the root in sorted order, so that comparisons do not
  // depend on the order the directory iterator yields them.
  std::vector<std::string> files(const std::string &rel) {
    std::vector<std::string> v;
    for (auto &e : std::filesystem::directory_iterator(root.dir + rel)) v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
  }
};

// Buffers of 5 bytes and of 0 bytes are both removed, but only the 5-byte one is logged as too
// small; the empty one leaves no log message at all.
TEST_F(spool, tinyBuffersAreDropped) {
  root.put("in5", "12345");
  root.put("in0", "");
  spool_puffer((root.dir + "in5").c_str(), "in5");
  spool_puffer((root.dir + "in0").c_str(), "in0");
  EXPECT_FALSE(root.exists("in5"));
  EXPECT_FALSE(root.exists("in0"));
  EXPECT_EQ(root.logmessages(), "spool_puffer: \"" + root.dir + "in5\" too small\n");
}

TEST_F(spool, mailAndNewsPartsWithKopLines) {
  std::string m = zc({"user@box.zer", "/DE/TEST"}, "both", "body");
  root.put("in", m + zc({"/DE/X"}, "news only", "n"));
  EXPECT_EQ(spool_puffer((root.dir + "in").c_str(), "in"), 0);
  EXPECT_FALSE(root.exists("in"));
  std::string mail = root.get("box/spool/zcmail/in.0");
  std::string news = root.get("box/spool/zcnews/in.0");
  std::string mailexpect = m;
  mailexpect.replace(mailexpect.find("EMP: /DE/TEST"), 13, "KOP:\t/DE/TEST");
  EXPECT_EQ(mail, mailexpect);
  std::string newsexpect = m;
  newsexpect.replace(newsexpect.find("EMP: user@box.zer"), 17, "KOP:\tuser@box.zer");
  EXPECT_EQ(news, newsexpect + zc({"/DE/X"}, "news only", "n"));
  // A second buffer of the same name never overwrites the first part.
  root.put("in", m);
  EXPECT_EQ(spool_puffer((root.dir + "in").c_str(), "in"), 0);
  // The second run claims the next free number "in.1" instead of replacing "in.0", and no
  // temporary file is left behind in "tmp".
  EXPECT_EQ(files("box/spool/zcmail"), (std::vector<std::string>{"in.0", "in.1"}));
  EXPECT_EQ(files("tmp"), std::vector<std::string>{});
}

// A buffer whose messages are all news is renamed, not copied: the spooled file keeps the inode of
// the buffer, and the mail spool stays empty.
TEST_F(spool, bufferOfOneKindIsMovedWhole) {
  std::string buf = zc({"/DE/A"}, "one", "1") + zc({"/DE/B", "/DE/C"}, "two", "2");
  root.put("in", buf);
  struct stat before, after;
  ASSERT_EQ(stat((root.dir + "in").c_str(), &before), 0);
  EXPECT_EQ(spool_puffer((root.dir + "in").c_str(), "in"), 0);
  ASSERT_EQ(stat((root.dir + "box/spool/zcnews/in.0").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(root.get("box/spool/zcnews/in.0"), buf);
  EXPECT_FALSE(root.exists("in"));
  EXPECT_EQ(files("box/spool/zcmail"), std::vector<std::string>{});
}

// The second message has no "LEN:" line. The first message is still spooled, the whole buffer is
// saved under the next free number in "bad" and spool_puffer returns 1.
TEST_F(spool, damagedBufferGoesToBadWhole) {
  std::string buf = zc({"/DE/A"}, "one", "1") + zc({"/DE/A"}, "two", "2", false) + zc({"/DE/A"}, "three", "3");
  root.put("box/bad/1in", "taken");  // the next free number is used
  root.put("in", buf);
  EXPECT_EQ(spool_puffer((root.dir + "in").c_str(), "in"), 1);
  EXPECT_EQ(root.get("box/bad/2in"), buf);
  EXPECT_EQ(root.get("box/bad/1in"), "taken");
  EXPECT_EQ(root.get("box/spool/zcnews/in.0"), zc({"/DE/A"}, "one", "1"));
  std::string log = root.logmessages();
  size_t at = log.find("spoolft::spoolf2: FATAL: Fehler in der Pufferdatei!");
  EXPECT_NE(at, std::string::npos) << log;
  // The first "Pufferdatei" begins 39 characters after at, so a search from at + 40 finds only a
  // second report of the error.
  EXPECT_EQ(log.find("Pufferdatei", at + 40), std::string::npos) << log;  // said once
  EXPECT_NE(log.find("movetobad: File " + root.dir + "in saved as " + root.dir + "box/bad/2in"), std::string::npos)
      << log;
}

// A plain file stands where the "bad" directory belongs, so the rename fails; movetobad returns 1,
// logs the failure and leaves the spooled file where it was.
TEST_F(spool, movetobadNeverDeletes) {
  root.put("box/spool/zcnews/x", "data");
  std::filesystem::remove_all(root.dir + "box/bad");
  root.put("box/bad", "a file where the directory should be");
  EXPECT_EQ(movetobad(false, "x", config.boxdir), 1);
  EXPECT_EQ(root.get("box/spool/zcnews/x"), "data");  // still there
  EXPECT_NE(root.logmessages().find("movetobad: Fatal: rename(\"x\""), std::string::npos);
}

// t.0 is an existing file and t.1 a link to nothing; both count as taken, so claimfreename moves
// "a" to t.2 and writes that name into dst. renamenoreplace onto the existing t.0 returns 1.
TEST_F(spool, claimsNeverReplace) {
  root.put("a", "A");
  root.put("t.0", "old");
  ASSERT_EQ(symlink("/nonexistent", (root.dir + "t.1").c_str()), 0);  // a dangling link is taken too
  char dst[pathmax + 1];
  ASSERT_EQ(claimfreename((root.dir + "a").c_str(), dst, (root.dir + "t.%lu").c_str(), 0), 0);
  EXPECT_EQ(std::string(dst), root.dir + "t.2");
  EXPECT_EQ(root.get("t.0"), "old");
  EXPECT_EQ(root.get("t.2"), "A");
  EXPECT_EQ(renamenoreplace((root.dir + "t.2").c_str(), (root.dir + "t.0").c_str()), 1);
}

// A walker that cuts its own buffer short after the first message.
class shrinkingwalker : public spoolft {
public:
  // Path of the buffer that spoolf3 cuts short.
  std::string path;
  int handled = 0;
  int spoolf3() override {
    // Only the first call truncates the buffer to 100 bytes; a failing truncate makes that call
    // return 1.
    if (handled++ == 0 && truncate(path.c_str(), 100) != 0) return 1;
    return 0;
  }
};

// Builds about 200000 bytes of messages with 5000-byte bodies. After the first message the file
// shrinks under the walker, which must stop: spoolf returns 1, readerror is set but failed is not,
// spoolf3 ran once and the buffer is kept.
TEST_F(spool, bufferThatShrinksUnderTheMapping) {
  std::string buf;
  for (int i = 0; buf.size() < 200000; i++) buf += zc({"/DE/A"}, "m" + std::to_string(i), std::string(5000, 'x'));
  root.put("big", buf);
  shrinkingwalker w;
  w.path = root.dir + "big";
  EXPECT_EQ(w.spoolf(w.path.c_str()), 1);
  EXPECT_EQ(w.handled, 1);
  EXPECT_TRUE(w.readerror);
  EXPECT_FALSE(w.failed);
  EXPECT_TRUE(root.exists("big"));  // kept, never removed
}

class countingwalker : public spoolft {
public:
  int handled = 0;
  // Counts each message the walker hands over and always reports success.
  int spoolf3() override { return handled++, 0; }
};

TEST_F(spool, walkerHandlesSmallAndMappedBuffers) {
  // Each message here is 370 bytes (a 300-byte body plus 70 bytes of header lines), so the
  // 1000-byte target takes 3 messages; for both sizes every message reaches spoolf3 once and the
  // buffer is removed afterwards.
  for (size_t target : {size_t(1000), size_t(100000)}) {
    std::string buf;
    int n = 0;
    for (; buf.size() < target; n++) buf += zc({"/DE/A"}, "m", std::string(300, 'y'));
    root.put("b", buf);
    countingwalker w;
    EXPECT_EQ(w.spoolf((root.dir + "b").c_str()), 0);
    EXPECT_EQ(w.handled, n);
    EXPECT_FALSE(root.exists("b"));
  }
  countingwalker w;
  root.put("empty", "");
  // An empty buffer is no error.
  EXPECT_EQ(w.spoolf((root.dir + "empty").c_str()), 0);
  ASSERT_EQ(symlink((root.dir + "x").c_str(), (root.dir + "link").c_str()), 0);
  // The link points at a file that does not exist; spoolf returns 1 for it.
  EXPECT_EQ(w.spoolf((root.dir + "link").c_str()), 1);  // links are not followed
}

// A parsed message with three receivers counts all three and reports both kinds present; the
// message is parsed straight from the string's memory.
TEST(checkmailnews, countsAndKinds) {
  std::string buf = zc({"a@b", "/DE/X", "/x/y@z"}, "s", "");
  zcmessaget m;
  m.start = buf.data();
  m.bufend = buf.data() + buf.size();
  ASSERT_EQ(m.parse(), 0);
  bool mail, news;
  int count;
  checkmailnews(m, mail, news, count);
  EXPECT_TRUE(mail);
  EXPECT_TRUE(news);
  EXPECT_EQ(count, 3);
}

}  // namespace
