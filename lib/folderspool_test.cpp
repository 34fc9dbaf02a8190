// Filing single messages into folders: stored bytes, index records, body
// files, nextid, and the repairs a failed earlier run needs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "config.h"
#include "folderindex.h"
#include "spool.h"
#include "testroot.h"

namespace {

std::string zc(const std::vector<std::string> &lines, const std::string &body) {
  std::string s;
  for (const auto &l : lines) s += l + "\r\n";
  return s + "LEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::vector<std::string> basic = {"EMP: /DE/T", "ABS: a@b.zer", "BET: Betreff", "EDA: 20000121143000W+1",
                                        "MID: id@b.zer"};

class folderspool : public ::testing::Test {
protected:
  testroot root;
  std::string buf;
  zcmessaget m;
  void SetUp() override {
    textcopy(config.boxname, "box");
    mkboxdir(config.boxdir, "box");
    root.mkdirs("box/lock");
    root.mkdirs("box/bretter/DE/T");
  }
  zcmessaget &message(const std::string &b) {
    buf = b;
    m.start = buf.data();
    m.bufend = buf.data() + buf.size();
    EXPECT_EQ(m.parse(), 0);
    return m;
  }
  std::vector<folderindext> index(const std::string &rel = "box/bretter/DE/T/index") {
    std::string raw = root.get(rel);
    EXPECT_EQ(raw.size() % sizeof(folderindext), 0u);
    std::vector<folderindext> v(raw.size() / sizeof(folderindext));
    if (!v.empty()) memcpy(v.data(), raw.data(), v.size() * sizeof(folderindext));
    return v;
  }
};

TEST_F(folderspool, storesHeaderBodyAndRecord) {
  std::string a = zc(basic, std::string(4096, 'a'));
  ASSERT_EQ(spoolinfolder(message(a), "/DE/T", false, nullptr), 0);
  std::string b = zc({"ABS: x@y", "BET: READ ME.TXT", "EDA: 20000121143000W+1", "TYP: MIME", "_TARN-RFC: 1"},
                     std::string(4097, 'b'));
  ASSERT_EQ(spoolinfolder(message(b), "/DE/T", false, "rcpt@box"), 0);
  ASSERT_EQ(spoolinfolder(message(b), "/DE/T", false, nullptr), 0);
  std::vector<folderindext> ix = index();
  ASSERT_EQ(ix.size(), 3u);
  std::string header = root.get("box/bretter/DE/T/header");
  // 4096 bytes stay in "header", 4097 get a file of their own.
  EXPECT_EQ(ix[0].externbody, 0);
  EXPECT_EQ(ix[0].offset, 0u);
  EXPECT_EQ(header.substr(ix[0].offset, ix[0].headerlen + ix[0].bodylen), a);
  EXPECT_STREQ(ix[0].subject, "Betreff");
  EXPECT_STREQ(ix[0].sender, "a@b.zer");
  EXPECT_STREQ(ix[0].msgid, "id@b.zer");
  EXPECT_EQ(ix[0].id, 1u);
  EXPECT_EQ(ix[1].externbody, 1);
  EXPECT_EQ(ix[1].typed, 1);
  EXPECT_EQ(ix[1].fromrfc, 1);
  EXPECT_EQ(ix[0].fromrfc, 0);
  std::string env = "X-TARN-Envelope-To:\trcpt@box\r\n";
  EXPECT_EQ(header.substr(ix[1].offset, ix[1].headerlen), env + b.substr(0, b.size() - 4097));
  EXPECT_STREQ(ix[1].externname, "read_me.txt");
  EXPECT_STREQ(ix[2].externname, "read_me.txt_1");
  EXPECT_EQ(root.get("box/bretter/DE/T/read_me.txt"), std::string(4097, 'b'));
  EXPECT_EQ(header.size(), ix[2].offset + ix[2].headerlen);
  EXPECT_EQ(root.get("box/bretter/DE/T/profile"), "nextid=4\n");
}

TEST_F(folderspool, bodyFileNames) {
  struct row {
    const char *line;
    const char *name;
  } rows[] = {
      {"BET: Mixed Case.txt", "Mixed_Case.txt"},  // a lower-case letter keeps the case
      {"BET: -dash", "_dash"},
      {"BET: INDEX", "index_1"},                  // never one of the folder's own names
      {"FILE: header", "header_1"},
      {"FILE: ../../etc/passwd", ".._.._etc_passwd"},
      {"BET: \x84rger", "_rger"},
      {"BET:", "mail"},
  };
  for (const row &r : rows) {
    message(zc({"ABS: a@b", r.line, "EDA: 20000121143000W+1"}, "x"));
    char dst[pathmax + 1];
    std::string dir = root.dir + "box/bretter/DE/T/";
    ASSERT_EQ(makeexternfilename(dst, m, dir.c_str()), 0) << r.line;
    EXPECT_EQ(std::string(dst), dir + r.name) << r.line;
  }
  EXPECT_TRUE(checkreserved("HeAdEr"));
  EXPECT_FALSE(checkreserved("headers"));
}

TEST_F(folderspool, nextidAndRepairsOfAnEarlierRun) {
  root.put("box/bretter/DE/T/profile", "Name=Test\nnextid=7\n");
  ASSERT_EQ(spoolinfolder(message(zc(basic, "x")), "/DE/T", false, nullptr), 0);
  EXPECT_EQ(index().back().id, 7u);
  EXPECT_EQ(root.get("box/bretter/DE/T/profile"), "Name=Test\nnextid=8\n");
  // A run that ended between its record and the profile: nextid lags.
  root.put("box/bretter/DE/T/profile", "Name=Test\nnextid=3\n");
  // ... and one that left half a record behind.
  {
    std::ofstream f(root.dir + "box/bretter/DE/T/index", std::ios::app | std::ios::binary);
    f << std::string(100, 'Z');
  }
  ASSERT_EQ(spoolinfolder(message(zc(basic, "y")), "/DE/T", false, nullptr), 0);
  std::vector<folderindext> ix = index();
  ASSERT_EQ(ix.size(), 2u);
  EXPECT_EQ(ix[1].id, 8u);  // no id handed out twice
  EXPECT_EQ(root.get("box/bretter/DE/T/profile"), "Name=Test\nnextid=9\n");
}

TEST_F(folderspool, refusals) {
  // Without ABS, BET or EDA: not filed, and said so.
  EXPECT_EQ(spoolinfolder(message(zc({"ABS: a@b", "BET: s"}, "x")), "/DE/T", false, nullptr), 1);
  EXPECT_NE(root.logmessages().find("ohne ABS, BET oder EDA"), std::string::npos);
  // A missing folder is never created here.
  EXPECT_EQ(spoolinfolder(message(zc(basic, "x")), "/DE/MISSING", false, nullptr), 1);
  EXPECT_FALSE(root.exists("box/bretter/DE/MISSING"));
  EXPECT_NE(root.logmessages().find("Zugriff auf \"" + root.dir + "box/bretter/DE/MISSING/\" nicht m\x94glich"),
            std::string::npos);
  // A name that leads out of the folder tree is never built into a path.
  root.mkdirs("box/user/alice/mail");
  EXPECT_EQ(spoolinfolder(message(zc(basic, "x")), "/DE/../../user/alice/mail", false, nullptr), 1);
  EXPECT_FALSE(root.exists("box/user/alice/mail/header"));
  folderpt p("/DE/../../user/alice/mail");
  EXPECT_STREQ(p.getpath(), "");
  EXPECT_EQ(p.lock(), 1);
  EXPECT_EQ(p.read(), 1);
  EXPECT_FALSE(root.exists("box/lock/folder._DE_.._.._user_alice_mail"));
  folderpt longname(("/" + std::string(120, 'A')).c_str());  // would be cut into another name
  EXPECT_EQ(longname.lock(), 1);
  EXPECT_TRUE(index().empty());
}

TEST_F(folderspool, failedFlushGivesIdsAndBytesBack) {
  folderspoolt s("/DE/T");
  ASSERT_EQ(s.begin(), 0);
  ASSERT_EQ(s.add(message(zc(basic, "x")), false, nullptr), 0);
  // The index cannot take the record (a closed descriptor stands for a
  // full disk): nothing of the message may stay reachable or counted.
  int saved = s.indexfd;
  s.indexfd = open("/dev/null", O_RDONLY);
  EXPECT_EQ(s.flush(), 1);
  close(s.indexfd);
  s.indexfd = saved;
  EXPECT_EQ(s.nextid, 1u);
  EXPECT_EQ(s.end(), 0);
  EXPECT_EQ(root.get("box/bretter/DE/T/header"), "");
  EXPECT_TRUE(index().empty());
  EXPECT_FALSE(root.exists("box/bretter/DE/T/profile"));  // nextid not raised
}

}  // namespace
