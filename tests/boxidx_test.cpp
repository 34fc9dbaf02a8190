// End-to-end tests of boxidx and boxidx2: the built programs run in a
// temporary folder; the index records are built and checked byte by byte at
// the offsets of the three layouts, independently of the library's structs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string bindir() {
  const char* env = getenv("TARN_BIN_DIR");
  return env && *env ? env : TARN_BIN_DIR;
}

std::string fixture(const std::string& name) {
  return std::string(TARN_SOURCE_DIR) + "/tests/fixtures/boxidx/" + name;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void put32(std::string& rec, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) rec[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Puts text into the 100-byte field at at; pad fills the rest of the field
// behind the terminator (garbage that must not reach the output).
void puttext(std::string& rec, size_t at, const std::string& text, char pad = 0) {
  for (size_t i = 0; i < 100; i++) rec[at + i] = pad;
  rec.replace(at, text.size(), text);
  if (text.size() < 100) rec[at + text.size()] = 0;
}

struct message {
  uint8_t mark1, mark2, externbody, typed, fromrfc;
  std::string subject, sender, externname, msgid;
  int32_t created, filed;
  uint32_t bodylen, headerlen, offset;
};

// First layout, 324 bytes.
std::string firstrecord(const message& m, char pad = 0) {
  std::string r(324, '\0');
  r[0] = static_cast<char>(m.mark1);
  r[1] = static_cast<char>(m.mark2);
  r[2] = static_cast<char>(m.externbody);
  r[3] = static_cast<char>(m.typed);
  puttext(r, 4, m.subject, pad);
  puttext(r, 104, m.sender, pad);
  puttext(r, 204, m.externname, pad);
  put32(r, 304, static_cast<uint32_t>(m.created));
  put32(r, 308, static_cast<uint32_t>(m.filed));
  put32(r, 312, m.bodylen);
  put32(r, 316, m.headerlen);
  put32(r, 320, m.offset);
  return r;
}

// Second layout, 432 bytes; reserved9 goes into the reserved bytes 9-11.
std::string secondrecord(const message& m, uint32_t version = 0xDD01, char pad = 0, char reserved9 = 0) {
  std::string r(432, '\0');
  put32(r, 0, version);
  r[4] = static_cast<char>(m.mark1);
  r[5] = static_cast<char>(m.mark2);
  r[6] = static_cast<char>(m.externbody);
  r[7] = static_cast<char>(m.typed);
  r[8] = static_cast<char>(m.fromrfc);
  r[9] = r[10] = r[11] = reserved9;
  puttext(r, 12, m.subject, pad);
  puttext(r, 112, m.sender, pad);
  puttext(r, 212, m.externname, pad);
  puttext(r, 312, m.msgid, pad);
  put32(r, 412, static_cast<uint32_t>(m.created));
  put32(r, 416, static_cast<uint32_t>(m.filed));
  put32(r, 420, m.bodylen);
  put32(r, 424, m.headerlen);
  put32(r, 428, m.offset);
  return r;
}

// Third layout, 652 bytes, with every reserved byte zero.
std::string thirdrecord(const message& m, uint32_t id) {
  std::string r(652, '\0');
  put32(r, 0, 0xDD02);
  r[4] = static_cast<char>(m.mark1);
  r[5] = static_cast<char>(m.mark2);
  r[6] = static_cast<char>(m.externbody);
  r[7] = static_cast<char>(m.typed);
  r[8] = static_cast<char>(m.fromrfc);
  puttext(r, 15, m.subject);
  puttext(r, 115, m.sender);
  puttext(r, 215, m.externname);
  puttext(r, 315, m.msgid);
  put32(r, 616, static_cast<uint32_t>(m.created));
  put32(r, 620, static_cast<uint32_t>(m.filed));
  put32(r, 624, m.bodylen);
  put32(r, 628, m.headerlen);
  put32(r, 632, m.offset);
  put32(r, 636, id);
  return r;
}

class boxidxfolder : public ::testing::Test {
protected:
  std::string dir;  // ends in "/"
  std::string err;  // standard error of the last run

  void SetUp() override {
    char tmpl[] = "/tmp/tarnboxidx.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = std::string(tmpl) + "/";
    std::filesystem::create_directories(dir + "folder");
    std::filesystem::create_directories(dir + "root/system");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void put(const std::string& name, const std::string& content) {
    std::ofstream(dir + "folder/" + name, std::ios::binary) << content;
  }
  std::string get(const std::string& name) { return slurp(dir + "folder/" + name); }
  bool exists(const std::string& name) { return std::filesystem::exists(dir + "folder/" + name); }

  // Runs the tool in the folder, behind prefix (a command such as "timeout
  // 10" that starts it, or shell settings ending in ";"); returns its exit
  // status (-1 when it did not exit).
  int run(const std::string& tool, const std::string& prefix = "") {
    std::string cmd = "cd '" + dir + "folder' && " + prefix + " env TARNDIR='" + dir + "root' '" + bindir() + "/" +
                      tool + "' 2>'" + dir + "stderr'";
    int rc = std::system(cmd.c_str());
    err = slurp(dir + "stderr");
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
};

// --- boxidx ---------------------------------------------------------------

TEST_F(boxidxfolder, boxidxConvertsEveryFieldAndTakesMidFromHeader) {
  // Stored header blocks; offsets point at their first byte.
  std::string header;
  auto add = [&](const std::string& block) {
    uint32_t at = static_cast<uint32_t>(header.size());
    header += block;
    return at;
  };
  std::string longmid(150, 'm');
  struct row {
    std::string block;  // stored header block (and body)
    std::string mid;    // message id expected in the output
  } rows[] = {
      // envelope line first, MID further down
      {"X-TARN-Envelope-To: /A/B\r\nABS: a@b\r\nMID:\t<1@x>\r\nLEN: 2\r\n\r\nhi", "<1@x>"},
      // key in lower case, blanks before the value skipped
      {"abs: c@d\r\nmid:  \t<2@x>\r\n\r\n", "<2@x>"},
      // no MID: empty although the record before had one; MID in the body not taken
      {"ABS: e@f\r\nLEN: 12\r\n\r\nMID: <body>\r\n", ""},
      // a message id of 150 characters is cut to 99
      {"MID: " + longmid + "\r\n\r\n", longmid.substr(0, 99)},
      // a broken header line ends the scan with an empty id
      {"ABS x: y\r\nMID: <5@x>\r\n\r\n", ""},
      // a NUL inside the value ends the id; nothing of the rest is kept
      {std::string("MID: <6@x>\0junk\r\n\r\n", 19), "<6@x>"},
      // "header" ends inside the MID line
      {"MID: <7@x", ""},
  };
  std::string index, expected;
  uint8_t n = 0;
  for (const row& r : rows) {
    n++;
    message m{n, static_cast<uint8_t>(n + 10), static_cast<uint8_t>(n & 1), 1, 0,
              "Betreff " + std::to_string(n), "absender" + std::to_string(n) + "@box", n == 2 ? "body.2" : "",
              r.mid, 940000000 + n, -5 - n, 1000u * n, 77u + n, add(r.block)};
    index += firstrecord(m, n == 1 ? 'G' : 0);  // garbage behind the terminators of record 1
    expected += secondrecord(m);
  }
  put("index", index);
  put("header", header);
  EXPECT_EQ(run("boxidx"), 0);
  EXPECT_EQ(err, "");
  std::string got = get("index.tmp");
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i += 432)
    EXPECT_EQ(got.substr(i, 432), expected.substr(i, 432)) << "record " << i / 432 + 1;
  EXPECT_EQ(get("index"), index);  // the old index stays
  struct stat st;
  ASSERT_EQ(stat((dir + "folder/index.tmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(boxidxfolder, boxidxCutsTextsOfHundredBytes) {
  message m{0, 0, 0, 0, 0, std::string(100, 's'), "x", "", "", 1, 2, 3, 4, 0};
  put("index", firstrecord(m));
  EXPECT_EQ(run("boxidx"), 0);  // no "header": ids stay empty
  m.subject = std::string(99, 's');
  EXPECT_EQ(get("index.tmp"), secondrecord(m));
}

TEST_F(boxidxfolder, boxidxRecordCounts) {
  message m{1, 2, 0, 0, 0, "s", "a", "", "", 1, 2, 3, 4, 0};
  struct row {
    size_t bytes;          // size of "index"
    size_t records;        // records expected in "index.tmp"
    bool staletmp;         // an index.tmp of an earlier run lies there
  } rows[] = {
      {0, 0, false},    // an empty index gives an empty index.tmp
      {650, 2, false},  // two records; the last 2 bytes are dropped
      {324, 1, true},   // a longer index.tmp of an earlier run is replaced
      {0, 0, true},     // ... also by an empty one
  };
  for (const row& r : rows) {
    std::string index;
    while (index.size() + 324 <= r.bytes) index += firstrecord(m);
    index.resize(r.bytes, 'p');
    put("index", index);
    if (r.staletmp) put("index.tmp", std::string(5000, 'S'));
    EXPECT_EQ(run("boxidx"), 0);
    EXPECT_EQ(get("index.tmp").size(), r.records * 432) << r.bytes << " bytes";
  }
}

TEST_F(boxidxfolder, boxidxWithoutIndexDoesNothing) {
  EXPECT_EQ(run("boxidx"), 0);
  EXPECT_EQ(err, "");
  EXPECT_FALSE(exists("index.tmp"));
}

// --- boxidx2 --------------------------------------------------------------

message sample(uint32_t n) {
  return message{static_cast<uint8_t>(n), 0x7F, static_cast<uint8_t>(n & 1), 1, static_cast<uint8_t>(n == 2),
                 "Betreff " + std::to_string(n), "abs" + std::to_string(n) + "@box", n == 1 ? "1.txt" : "",
                 "<" + std::to_string(n) + "@box>", -1, 946684800 + static_cast<int32_t>(n), 10u * n, 80u + n,
                 900u * n};
}

TEST_F(boxidxfolder, boxidx2NumbersRecordsAndSetsNextid) {
  std::string index, expected;
  for (uint32_t n = 1; n <= 3; n++) {
    // garbage behind terminators and in reserved bytes 9-11 must not come through
    index += secondrecord(sample(n), 0xDD01, n == 3 ? 'G' : 0, n == 3 ? 'R' : 0);
    expected += thirdrecord(sample(n), n);
  }
  put("index", index);
  EXPECT_EQ(run("boxidx2"), 0);
  EXPECT_EQ(err, "");
  std::string got = get("index.tmp");
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i += 652)
    EXPECT_EQ(got.substr(i, 652), expected.substr(i, 652)) << "record " << i / 652 + 1;
  EXPECT_EQ(get("profile"), "nextid=4\n");
  EXPECT_EQ(get("index"), index);
}

TEST_F(boxidxfolder, boxidx2RecordCounts) {
  struct row {
    size_t bytes;    // size of "index"
    size_t records;  // records expected in "index.tmp"
    bool staletmp;   // an index.tmp of an earlier run lies there
  } rows[] = {
      {0, 0, false},    // empty index: empty index.tmp, nextid 1
      {900, 2, false},  // two records; the last 36 bytes are dropped, nextid 3
      {432, 1, true},   // a longer index.tmp of an earlier run is replaced
  };
  for (const row& r : rows) {
    std::string index;
    for (uint32_t n = 1; index.size() + 432 <= r.bytes; n++) index += secondrecord(sample(n));
    index.resize(r.bytes, 'p');
    put("index", index);
    if (r.staletmp) put("index.tmp", std::string(5000, 'S'));
    std::filesystem::remove(dir + "folder/profile");
    EXPECT_EQ(run("boxidx2"), 0);
    EXPECT_EQ(get("index.tmp").size(), r.records * 652) << r.bytes << " bytes";
    EXPECT_EQ(get("profile"), "nextid=" + std::to_string(r.records + 1) + "\n");
  }
}

TEST_F(boxidxfolder, boxidx2KeepsTheBoardProfileLines) {
  put("profile", slurp(fixture("profile-board-settings")));
  ASSERT_EQ(chmod((dir + "folder/profile").c_str(), 0640), 0);
  put("index", secondrecord(sample(1)) + secondrecord(sample(2)));
  EXPECT_EQ(run("boxidx2"), 0);
  struct stat st;
  ASSERT_EQ(stat((dir + "folder/profile").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // the board profile keeps its permissions
  // Every setting survives; the old nextid (spelt NextID) gets the new number.
  EXPECT_EQ(get("profile"),
            "Besitzer=sysop\nNextID=3\nBeschreibung=Allgemeine Diskussion\nSchreibrecht=alle\n"
            "MaxAlter=30\n");
  EXPECT_FALSE(exists("profile.tmp"));
}

TEST_F(boxidxfolder, boxidx2StopsAtARecordOfAnotherLayout) {
  struct row {
    uint32_t badat;   // position of the first record not in the second layout
    uint32_t version;
  } rows[] = {
      {1, 0xDD02},  // an index already converted
      {3, 0},       // a first-layout record behind two good ones
  };
  for (const row& r : rows) {
    std::string index;
    for (uint32_t n = 1; n <= 4; n++) index += secondrecord(sample(n), n == r.badat ? r.version : 0xDD01);
    std::string profile = slurp(fixture("profile-board-settings"));
    put("index", index);
    put("profile", profile);
    EXPECT_NE(run("boxidx2"), 0);
    // one line on standard error naming the record
    EXPECT_NE(err.find("Satz " + std::to_string(r.badat)), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(get("profile"), profile);
    EXPECT_EQ(get("index"), index);
    EXPECT_FALSE(exists("index.tmp"));  // only a whole conversion gives one
  }
}

TEST_F(boxidxfolder, boxidx2LeavesAProfileItCannotReadWhole) {
  std::string profile = slurp(fixture("profile-with-line-without-separator"));
  put("profile", profile);
  put("index", secondrecord(sample(1)));
  EXPECT_NE(run("boxidx2"), 0);
  EXPECT_NE(err.find("nextid=2"), std::string::npos) << err;
  EXPECT_EQ(get("profile"), profile);  // the lines behind the broken one are not lost
  EXPECT_EQ(get("index.tmp").size(), 652u);
}

TEST_F(boxidxfolder, boxidx2WithoutIndexDoesNothing) {
  put("profile", "nextid=17\n");
  EXPECT_EQ(run("boxidx2"), 0);
  EXPECT_FALSE(exists("index.tmp"));
  EXPECT_EQ(get("profile"), "nextid=17\n");
}

// boxidx output is boxidx2 input: a folder goes through both steps.
TEST_F(boxidxfolder, bothStepsInTurn) {
  std::string header = "MID: <a@b>\r\n\r\n";
  message m{3, 4, 0, 1, 0, "Hallo", "a@b", "", "<a@b>", 5, 6, 7, 15, 0};
  put("header", header);
  put("index", firstrecord(m));
  ASSERT_EQ(run("boxidx"), 0);
  std::filesystem::rename(dir + "folder/index.tmp", dir + "folder/index");
  ASSERT_EQ(run("boxidx2"), 0);
  EXPECT_EQ(get("index.tmp"), thirdrecord(m, 1));
  EXPECT_EQ(get("profile"), "nextid=2\n");
}

// --- hostile folders and failed runs --------------------------------------

// Runs under an unprivileged user (setpriv), so that file permissions count:
// the folder and its files are given to that user.
const char unprivileged[] = "setpriv --reuid=65534 --regid=65534 --clear-groups";

// Names of files in the folder that a run left besides the expected ones.
std::string leftovers(const std::string& folder) {
  std::string names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::string n = e.path().filename().string();
    if (n.rfind("index.tmp.", 0) == 0 || n.rfind("profile.tmp", 0) == 0) names += n + " ";
  }
  return names;
}

// Links planted as the files the tools write: the file behind the link is
// neither written nor given another owner or mode, and the result is a
// plain file of its own.
TEST_F(boxidxfolder, plantedLinksAreNeverWrittenThrough) {
  const std::string victim = dir + "victim";
  struct row {
    const char* tool;
    const char* link;  // planted in the folder, pointing at victim
    std::string index;
    size_t record;     // bytes of one output record
  } rows[] = {
      {"boxidx", "index.tmp", firstrecord(sample(1)), 432},
      {"boxidx2", "index.tmp", secondrecord(sample(1)), 652},
      {"boxidx2", "profile.tmp", secondrecord(sample(1)), 652},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.tool) + " " + r.link);
    std::ofstream(victim, std::ios::binary) << "do not touch\n";
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    put("index", r.index);
    put("profile", "Besitzer=sysop\n");
    ASSERT_EQ(chmod((dir + "folder/profile").c_str(), 0640), 0);
    bool root = geteuid() == 0;
    if (root) {
      ASSERT_EQ(chown((dir + "folder/profile").c_str(), 65534, 65534), 0);
    }
    std::filesystem::remove(dir + "folder/" + r.link);
    std::filesystem::create_symlink(victim, dir + "folder/" + r.link);
    EXPECT_EQ(run(r.tool), 0) << err;
    EXPECT_EQ(slurp(victim), "do not touch\n");
    struct stat st;
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_EQ(lstat((dir + "folder/index.tmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(static_cast<size_t>(st.st_size), r.record);
    if (std::string(r.tool) == "boxidx2") {
      ASSERT_EQ(lstat((dir + "folder/profile").c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
      }
      EXPECT_EQ(get("profile"), "Besitzer=sysop\nnextid=2\n");
    }
    EXPECT_EQ(leftovers(dir + "folder"), "");
    std::filesystem::remove(dir + "folder/index.tmp");
  }
}

// A FIFO, link or directory as a file the tools read ends the run with
// status 1 and one message, without hanging; no index.tmp is left that
// looks like a result, and the planted file stays as it was.
TEST_F(boxidxfolder, foreignFilesInPlaceOfInputsAreRefused) {
  std::ofstream(dir + "victim", std::ios::binary) << firstrecord(sample(1));
  enum kind { fifo, symlink, directory };
  struct row {
    const char* tool;
    const char* name;  // the planted file
    kind what;
    bool indextmp;     // a whole index.tmp is still expected (the index was converted)
  } rows[] = {
      {"boxidx", "index", fifo, false},      {"boxidx", "index", symlink, false},
      {"boxidx", "index", directory, false}, {"boxidx", "header", fifo, false},
      {"boxidx", "header", symlink, false},  {"boxidx2", "index", fifo, false},
      {"boxidx2", "index", symlink, false},  {"boxidx2", "profile", fifo, true},
      {"boxidx2", "profile", symlink, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.tool) + " " + r.name + " " + std::to_string(r.what));
    std::filesystem::remove_all(dir + "folder");
    std::filesystem::create_directories(dir + "folder");
    std::string tool = r.tool;
    put("index", tool == "boxidx" ? firstrecord(sample(1)) : secondrecord(sample(1)));
    put("index.tmp", std::string(5000, 'S'));  // stale, from an earlier run
    std::string planted = dir + "folder/" + r.name;
    std::filesystem::remove(planted);
    if (r.what == fifo) {
      ASSERT_EQ(mkfifo(planted.c_str(), 0644), 0);
    }
    if (r.what == symlink) std::filesystem::create_symlink(dir + "victim", planted);
    if (r.what == directory) std::filesystem::create_directories(planted);
    EXPECT_EQ(run(tool, "timeout -s KILL 20"), 1);
    EXPECT_NE(err.find(tool + ": "), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one message
    if (r.indextmp) {
      EXPECT_EQ(get("index.tmp").size(), 652u);
      EXPECT_NE(err.find("nextid=2"), std::string::npos) << err;
    } else {
      EXPECT_FALSE(exists("index.tmp"));
    }
    struct stat st;
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_EQ(r.what == fifo, S_ISFIFO(st.st_mode));
    EXPECT_EQ(r.what == symlink, S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(dir + "victim"), firstrecord(sample(1)));
    EXPECT_EQ(leftovers(dir + "folder"), "");
  }
}

// Whenever "index" cannot be read or "index.tmp" cannot be written whole, the
// run ends with status 1 and a message, and no index.tmp is there afterwards
// (an old one would be put in place by "tool && mv index.tmp index").
TEST_F(boxidxfolder, failedRunsEndWithStatusOneAndNoIndexTmp) {
  bool root = geteuid() == 0;
  const std::string as = root ? unprivileged : "";
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  enum failure { unreadableindex, readonlyfolder, filesizelimit };
  struct row {
    const char* tool;
    failure how;
    bool stale;  // an index.tmp of an earlier run lies there
  } rows[] = {
      {"boxidx", unreadableindex, true},  {"boxidx2", unreadableindex, true},
      {"boxidx", readonlyfolder, false},  {"boxidx2", readonlyfolder, false},
      {"boxidx", filesizelimit, true},    {"boxidx2", filesizelimit, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.tool) + " case " + std::to_string(r.how));
    std::string tool = r.tool;
    std::string folder = dir + "folder";
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::string index;
    for (uint32_t n = 1; n <= 10; n++) index += tool == "boxidx" ? firstrecord(sample(n)) : secondrecord(sample(n));
    put("index", index);
    put("profile", "nextid=17\n");
    if (r.stale) put("index.tmp", std::string(652, 'S'));
    std::string prefix = as;
    if (r.how == unreadableindex) {
      ASSERT_EQ(chmod((folder + "/index").c_str(), 0), 0);
    }
    // more than one 1024-byte block of output, written with SIGXFSZ ignored
    if (r.how == filesizelimit) prefix = "trap '' XFSZ; ulimit -f 1; " + as;
    if (root) {
      for (const auto& e : std::filesystem::directory_iterator(folder)) ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
    }
    if (root) {
      ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    }
    if (r.how == readonlyfolder) {
      ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    }
    EXPECT_EQ(run(tool, prefix), 1);
    EXPECT_NE(err.find(tool + ": "), std::string::npos) << err;
    EXPECT_FALSE(exists("index.tmp"));
    EXPECT_EQ(leftovers(folder), "");
    EXPECT_EQ(get("profile"), "nextid=17\n");
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod((folder + "/index").c_str(), 0644), 0);
    EXPECT_EQ(get("index"), index);
  }
}

}  // namespace
