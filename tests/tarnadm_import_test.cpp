// The road of incoming news and mail end to end: the built zgate converts an
// rnews batch (command 6) and rmail jobs (command 3) into ZConnect buffers,
// tarnadm import files them into a box in a temporary directory, and every
// filed message is read back through its folder's index and compared byte
// for byte with the message of the buffer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string bindir() {
  const char *env = getenv("TARN_BIN_DIR");
  return env && *env ? env : TARN_BIN_DIR;
}

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void spit(const std::string &path, const std::string &data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

int sh(const std::string &cmd) {
  int st = system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// One message of a buffer, as raw bytes, with its recipients.
struct rawmsg {
  std::string bytes;
  std::vector<std::string> emp;
  std::string mid;
};

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits a ZConnect buffer into its messages (the last LEN counts).
std::vector<rawmsg> split(const std::string &buf) {
  std::vector<rawmsg> v;
  size_t pos = 0;
  while (pos < buf.size()) {
    size_t hend = buf.find("\r\n\r\n", pos);
    if (hend == std::string::npos) break;
    rawmsg m;
    long len = -1;
    std::istringstream lines(buf.substr(pos, hend - pos));
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t colon = line.find(':');
      std::string key = lower(line.substr(0, colon));
      size_t v = line.find_first_not_of(" \t", colon + 1);
      std::string value = v == std::string::npos ? "" : line.substr(v);
      if (key == "len") len = atol(value.c_str());
      if (key == "emp") m.emp.push_back(value);
      if (key == "mid") m.mid = value;
    }
    size_t end = hend + 4 + static_cast<size_t>(len);
    m.bytes = buf.substr(pos, end - pos);
    v.push_back(m);
    pos = end;
  }
  return v;
}

// The 652-byte index record, fields used here.
struct record {
  uint8_t externbody;
  std::string externname;
  uint32_t bodylen, headerlen, offset, id;
};

class importroad : public ::testing::Test {
protected:
  std::string w, box;
  void SetUp() override {
    char tmpl[] = "/tmp/tarnadm-import.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    w = tmpl;
    box = w + "/root/mybox/";
    spit(w + "/root/system/profile", "boxname=mybox\n");
    spit(box + "system/profile", "");
    for (const char *d : {"bretter/DE/TEST", "bretter/DE/COMM/MISC", "user/sysop", "user/alice/mail"})
      std::filesystem::create_directories(box + d);
    // zgate beside its configuration; its home holds the board table.
    std::filesystem::create_directories(w + "/bin");
    std::filesystem::create_directories(w + "/tmp");
    ASSERT_EQ(sh("cp '" + bindir() + "/zgate' '" + w + "/bin/zgate'"), 0);
    spit(w + "/bin/zgate.cfg", "site=mybox\ndomain=example.org\nhomedir=" + w + "/home\ntempdir=" + w +
                                   "/tmp\nlogfile=" + w + "/zgate.log\n");
    spit(w + "/home/system/newsgrps", "de.* = /DE/*\n");
  }
  void TearDown() override { sh("rm -rf '" + w + "'"); }

  // tarnadm in the work directory with the test's system root.
  int tarnadm(const std::string &args, std::string *out = nullptr) {
    int rc = sh("cd '" + w + "' && TARNDIR='" + w + "/root' '" + bindir() + "/tarnadm' " + args + " >'" + w +
                "/out' 2>'" + w + "/err'");
    if (out) *out = slurp(w + "/out");
    return rc;
  }

  // An rnews batch of articles; article i goes to groups[i].
  static std::string batch(const std::string &tag, const std::vector<std::string> &groups,
                           const std::vector<std::string> &bodies) {
    std::string b;
    for (size_t i = 0; i < groups.size(); i++) {
      std::string a = "From: Alice <alice@hub.example.org>\nNewsgroups: " + groups[i] + "\nSubject: " + tag +
                      " " + std::to_string(i) + "\nMessage-ID: <" + tag + std::to_string(i) +
                      "@hub.example.org>\nDate: Tue, 26 Dec 2000 10:00:00 GMT\n\n" + bodies[i];
      b += "#! rnews " + std::to_string(a.size()) + "\n" + a;
    }
    return b;
  }
  // zgate 6 on a batch into the buffer file name (in the work directory).
  void news(const std::string &batchtext, const std::string &buffer) {
    spit(w + "/batch", batchtext);
    ASSERT_EQ(sh("cd '" + w + "' && bin/zgate 6 batch " + buffer + " hub 2>/dev/null"), 0);
  }
  // zgate 3 on rmail jobs, one per recipient, into the buffer file name.
  void mail(const std::vector<std::string> &rcpts, const std::string &buffer) {
    std::string spool = w + "/uucp";
    for (size_t i = 0; i < rcpts.size(); i++) {
      std::string job = "hubC" + std::to_string(1000 + i);
      spit(spool + "/X./X." + job, "U uucp hub\nF D." + job + "\nI D." + job + "\nC rmail " + rcpts[i] + "\n");
      spit(spool + "/D./D." + job, "From alice Tue Dec 26 10:00:00 2000 remote from hub\nFrom: alice@hub.example.org\nTo: " +
                                       rcpts[i] + "\nSubject: mail " + std::to_string(i) + "\nMessage-ID: <m" +
                                       std::to_string(i) + "@hub.example.org>\nDate: Tue, 26 Dec 2000 10:00:00 GMT\n\nHallo " +
                                       std::to_string(i) + "\n");
    }
    ASSERT_EQ(sh("cd '" + w + "' && bin/zgate 3 uucp " + buffer + " hub 2>/dev/null"), 0);
  }

  // Every message of a folder directory (below the box) as filed, read
  // through the index; the records' ids in ids.
  std::vector<std::string> stored(const std::string &rel, std::vector<uint32_t> *ids = nullptr) {
    std::string raw = slurp(box + rel + "index");
    std::string header = slurp(box + rel + "header");
    EXPECT_EQ(raw.size() % 652, 0u) << rel;
    std::vector<std::string> v;
    for (size_t i = 0; i + 652 <= raw.size(); i += 652) {
      const char *r = raw.data() + i;
      uint32_t version, bodylen, headerlen, offset, id;
      memcpy(&version, r, 4);
      memcpy(&bodylen, r + 624, 4);
      memcpy(&headerlen, r + 628, 4);
      memcpy(&offset, r + 632, 4);
      memcpy(&id, r + 636, 4);
      EXPECT_EQ(version, 0xDD02u);
      std::string body = r[6] ? slurp(box + rel + std::string(r + 215, strnlen(r + 215, 100)))
                              : header.substr(offset + headerlen, bodylen);
      EXPECT_EQ(body.size(), bodylen);
      v.push_back(header.substr(offset, headerlen) + body);
      if (ids) ids->push_back(id);
    }
    return v;
  }
};

TEST_F(importroad, newsAndMailFiledByteForByte) {
  std::string big;
  for (int i = 0; big.size() < 9000; i++) big += "Zeile " + std::to_string(i) + " eines langen Artikels\n";
  news(batch("road", {"de.test", "de.comm.misc,de.test", "de.test", "de.nope", "de.comm.misc"},
             {"eins\n", "zwei\n", big, "niemand\n", "fuenf\n"}),
       "news.zc");
  mail({"sysop@mybox.example.org", "Alice@mybox.example.org", "nobody@mybox.example.org"}, "mail.zc");
  std::vector<rawmsg> msgs = split(slurp(w + "/news.zc"));
  ASSERT_EQ(msgs.size(), 5u);
  std::vector<rawmsg> mails = split(slurp(w + "/mail.zc"));
  ASSERT_EQ(mails.size(), 3u);

  std::string out;
  ASSERT_EQ(tarnadm("import news.zc mail.zc", &out), 0) << slurp(w + "/err");
  EXPECT_EQ(out, "spool/zcnews/news.zc.0\t5\t5\t1\t0\nspool/zcmail/mail.zc.0\t3\t3\t1\t0\n");
  EXPECT_FALSE(std::filesystem::exists(w + "/news.zc"));
  EXPECT_FALSE(std::filesystem::exists(w + "/mail.zc"));

  // Where each message must be, in buffer order.
  std::map<std::string, std::vector<std::string>> want;
  for (const rawmsg &m : msgs)
    for (const std::string &e : m.emp) {
      if (e == "/DE/NOPE")
        want["bretter/SYS/UNZUSTELLBAR/BRT/"].push_back("X-TARN-Envelope-To:\t" + e + "\r\n" + m.bytes);
      else
        want["bretter" + e + "/"].push_back(m.bytes);
    }
  for (const rawmsg &m : mails) {
    ASSERT_EQ(m.emp.size(), 1u);
    std::string local = lower(m.emp[0].substr(0, m.emp[0].find('@')));
    std::string folder = local == "nobody" ? "bretter/SYS/UNZUSTELLBAR/PRV/" : "user/" + local + "/mail/";
    want[folder].push_back("X-TARN-Envelope-To:\t" + m.emp[0] + "\r\n" + m.bytes);
  }
  ASSERT_EQ(want.size(), 6u);
  for (const auto &f : want) {
    std::vector<uint32_t> ids;
    EXPECT_EQ(stored(f.first, &ids), f.second) << f.first;
    for (size_t i = 0; i < ids.size(); i++) EXPECT_EQ(ids[i], i + 1) << f.first;
  }
  // The user without a mail folder got one.
  struct stat st;
  ASSERT_EQ(stat((box + "user/sysop/mail").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // list and show read the folders back.
  ASSERT_EQ(tarnadm("list /DE/TEST", &out), 0);
  EXPECT_EQ(out.substr(0, out.find('\n')),
            "1\t2000-12-26 10:00:00\talice@hub.example.org (Alice)\troad 0\t" +
                std::to_string(msgs[0].bytes.size() - msgs[0].bytes.find("\r\n\r\n") - 4));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
  ASSERT_EQ(tarnadm("show /DE/TEST 3", &out), 0);
  EXPECT_EQ(out, msgs[2].bytes);  // the long body comes from its own file
  ASSERT_EQ(tarnadm("show sysop 1", &out), 0);
  EXPECT_EQ(out, want["user/sysop/mail/"][0]);
  EXPECT_EQ(tarnadm("show /DE/TEST 4", &out), 1);
  EXPECT_EQ(tarnadm("list /DE/../../user/sysop/mail", &out), 1);
  EXPECT_EQ(tarnadm("show /DE/TEST x", &out), 2);

  // A second run finds nothing waiting and files nothing again.
  ASSERT_EQ(tarnadm("import", &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(stored("bretter/DE/TEST/").size(), 3u);
}

TEST_F(importroad, concurrentImportsFileEveryMessageOnce) {
  const int n = 150;
  std::vector<std::string> groups, bodies;
  for (int i = 0; i < n; i++) {
    groups.push_back(i % 3 == 0 ? "de.comm.misc,de.test" : i % 3 == 1 ? "de.test" : "de.comm.misc");
    bodies.push_back(std::string(static_cast<size_t>(i * 97 % 6000), 'x') + "\n");
  }
  news(batch("a", groups, bodies), "a.zc");
  news(batch("b", groups, bodies), "b.zc");
  std::vector<rawmsg> all = split(slurp(w + "/a.zc"));
  for (const rawmsg &m : split(slurp(w + "/b.zc"))) all.push_back(m);
  std::string cmd = "cd '" + w + "' && export TARNDIR='" + w + "/root'; t='" + bindir() +
                    "/tarnadm'; $t import a.zc >outa 2>erra & $t import b.zc >outb 2>errb & wait";
  sh(cmd);
  EXPECT_EQ(slurp(w + "/erra") + slurp(w + "/errb"), "");
  for (const std::string board : {"/DE/TEST", "/DE/COMM/MISC"}) {
    std::multiset<std::string> want, got;
    for (const rawmsg &m : all)
      for (const std::string &e : m.emp)
        if (e == board) want.insert(m.bytes);
    std::vector<uint32_t> ids;
    for (const std::string &s : stored("bretter" + board + "/", &ids)) got.insert(s);
    EXPECT_EQ(got, want) << board;  // every message exactly once, byte for byte
    for (size_t i = 0; i < ids.size(); i++) EXPECT_EQ(ids[i], i + 1) << board;
    EXPECT_EQ(slurp(box + "bretter" + board + "/profile"), "nextid=" + std::to_string(ids.size() + 1) + "\n");
  }
  EXPECT_TRUE(std::filesystem::is_empty(box + "spool/zcnews"));
}

TEST_F(importroad, damagedBufferLandsInBadWhole) {
  news(batch("d", {"de.test", "de.test", "de.test"}, {"eins\n", "zwei\n", "drei\n"}), "d.zc");
  std::string buf = slurp(w + "/d.zc");
  std::vector<rawmsg> msgs = split(buf);
  ASSERT_EQ(msgs.size(), 3u);
  // The second of three messages lost its LEN line.
  std::string middle = msgs[1].bytes;
  ASSERT_NE(middle.find("\r\nLEN:"), std::string::npos);
  middle.replace(middle.find("\r\nLEN:"), 6, "\r\nLEX:");
  std::string damaged = msgs[0].bytes + middle + msgs[2].bytes;
  spit(w + "/d.zc", damaged);
  std::string out;
  EXPECT_EQ(tarnadm("import d.zc", &out), 1);
  EXPECT_EQ(out, "spool/zcnews/d.zc.0\t1\t1\t0\t0\n");
  EXPECT_EQ(stored("bretter/DE/TEST/"), std::vector<std::string>{msgs[0].bytes});
  EXPECT_EQ(slurp(box + "bad/1d.zc"), damaged);
  EXPECT_FALSE(std::filesystem::exists(w + "/d.zc"));
}

// Imports that end in the middle of a part (killed) and a final run that
// completes: each message must then be in each of its folders exactly once,
// stored as one run stores it, with consecutive ids and whole indexes.
class importkilled : public importroad {
protected:
  std::vector<rawmsg> all;
  // A news buffer "k.zc" of n articles to two boards, some to both, some to
  // a board the box has no folder for; every third body over 4096 bytes.
  void makebuffer(int n) {
    std::vector<std::string> groups, bodies;
    for (int i = 0; i < n; i++) {
      groups.push_back(i % 4 == 0 ? "de.comm.misc,de.test" : i % 4 == 1 ? "de.test" : i % 4 == 2 ? "de.comm.misc" : "de.test,de.nowhere");
      bodies.push_back(std::string(static_cast<size_t>(i % 3 == 0 ? 4200 + i % 700 : i * 53 % 1500), 'a' + static_cast<char>(i % 26)) + "\n");
    }
    news(batch("k", groups, bodies), "k.zc");
    all = split(slurp(w + "/k.zc"));
    ASSERT_EQ(all.size(), static_cast<size_t>(n));
  }
  // A killed import leaves its folder locks behind; the sysop removes them.
  void clearlocks() { sh("rm -f '" + box + "lock/'folder.*"); }
  void checkfolders() {
    struct folder {
      std::string board, rel;
    } folders[] = {{"/DE/TEST", "bretter/DE/TEST/"}, {"/DE/COMM/MISC", "bretter/DE/COMM/MISC/"},
                   {"/DE/NOWHERE", "bretter/SYS/UNZUSTELLBAR/BRT/"}};
    for (const folder &f : folders) {
      std::multiset<std::string> want, got;
      for (const rawmsg &m : all)
        for (const std::string &e : m.emp)
          if (e == f.board)
            want.insert(f.board == "/DE/NOWHERE" ? "X-TARN-Envelope-To:\t/DE/NOWHERE\r\n" + m.bytes : m.bytes);
      std::vector<uint32_t> ids;
      for (const std::string &s : stored(f.rel, &ids)) got.insert(s);
      EXPECT_EQ(got.size(), want.size()) << f.board;
      EXPECT_TRUE(got == want) << f.board;  // each exactly once, byte for byte
      for (size_t i = 0; i < ids.size(); i++) ASSERT_EQ(ids[i], i + 1) << f.board;
    }
    // No part and no journal waits.
    EXPECT_TRUE(std::filesystem::is_empty(box + "spool/zcnews"));
  }
};

// The file size limit kills the import with SIGXFSZ when a folder's header
// file reaches it: at a later message of the first board with every round,
// then in the second, and so on, with records of the killed runs in the
// indexes (the import writes them in batches).
TEST_F(importkilled, killedByTheFileSizeLimitAtGrowingPoints) {
  makebuffer(2400);
  int killed = 0, rc = -1;
  for (long limit = 200; limit < 100000 && rc != 0; limit = limit * 3 / 2) {
    rc = sh("cd '" + w + "' && ulimit -f " + std::to_string(limit) + " && TARNDIR='" + w + "/root' '" + bindir() +
            "/tarnadm' import " + (killed == 0 ? "k.zc" : "") + " >/dev/null 2>&1; echo $? >status; exit $(cat status)");
    if (rc == 128 + SIGXFSZ) killed++;
    else ASSERT_EQ(rc, 0) << slurp(w + "/err");
    clearlocks();
  }
  EXPECT_GE(killed, 3);
  EXPECT_EQ(rc, 0);
  checkfolders();
}

// SIGKILL at a random moment after the run has begun to write into the
// folders, round after round until a run ends by itself.
TEST_F(importkilled, killedAtRandomMomentsThenRerun) {
  makebuffer(8000);
  ASSERT_EQ(sh("cd '" + w + "' && mkdir -p root/mybox/spool/zcnews && mv k.zc root/mybox/spool/zcnews/k.zc.0"), 0);
  srand(static_cast<unsigned>(getpid()));
  std::string sizes = "stat -c %s bretter/DE/TEST/header bretter/DE/COMM/MISC/header bretter/SYS/UNZUSTELLBAR/BRT/header "
                      "2>/dev/null";
  int killed = 0, rc = -1;
  for (int round = 0; round < 30 && rc != 0; round++) {
    int ms = rand() % 10;
    rc = sh("cd '" + box + "' && { s0=$(" + sizes + "); TARNDIR='" + w + "/root' '" + bindir() +
            "/tarnadm' import >/dev/null 2>&1 & pid=$!; i=0; while [ \"$(" + sizes +
            ")\" = \"$s0\" ] && kill -0 $pid 2>/dev/null && [ $i -lt 5000 ]; do i=$((i+1)); done; sleep " +
            std::to_string(ms / 1000.0) + "; kill -9 $pid 2>/dev/null; wait $pid; }");
    ASSERT_TRUE(rc == 0 || rc == 128 + SIGKILL) << rc;
    if (rc != 0) killed++;
    clearlocks();
  }
  EXPECT_GE(killed, 2);
  ASSERT_EQ(tarnadm("import"), 0) << slurp(w + "/err");
  checkfolders();
}

// A damaged buffer that must go to "bad" while "bad" cannot be written:
// nothing of it is handed on and it stays whole; the next run files the
// messages before the damage once.
TEST_F(importroad, failedMoveToBadFilesNothingTwice) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the import as another user";
  news(batch("d", {"de.test", "de.test", "de.test"}, {"eins\n", "zwei\n", "drei\n"}), "d.zc");
  std::vector<rawmsg> msgs = split(slurp(w + "/d.zc"));
  ASSERT_EQ(msgs.size(), 3u);
  std::string middle = msgs[1].bytes;
  middle.replace(middle.find("\r\nLEN:"), 6, "\r\nLEX:");
  std::string damaged = msgs[0].bytes + middle + msgs[2].bytes;
  spit(w + "/d.zc", damaged);
  ASSERT_EQ(sh("mkdir -p '" + box + "bad' && chown -R nobody:nogroup '" + w + "' && chmod 755 '" + w +
               "' && chmod 500 '" + box + "bad'"), 0);
  for (int run = 0; run < 2; run++) {
    int rc = sh("cd '" + w + "' && TARNDIR='" + w + "/root' setpriv --reuid=nobody --regid=nogroup --clear-groups '" +
                bindir() + "/tarnadm' import d.zc >out 2>err");
    EXPECT_EQ(rc, 1) << slurp(w + "/err");
    EXPECT_EQ(slurp(w + "/d.zc"), damaged);  // kept whole
    EXPECT_EQ(stored("bretter/DE/TEST/"), std::vector<std::string>{});
  }
  ASSERT_EQ(sh("chmod 700 '" + box + "bad'"), 0);
  EXPECT_EQ(tarnadm("import d.zc"), 1);  // the damage is reported
  EXPECT_EQ(stored("bretter/DE/TEST/"), std::vector<std::string>{msgs[0].bytes});
  EXPECT_EQ(slurp(box + "bad/1d.zc"), damaged);
  EXPECT_FALSE(std::filesystem::exists(w + "/d.zc"));
  EXPECT_TRUE(std::filesystem::is_empty(box + "spool/zcnews"));
}

}  // namespace
