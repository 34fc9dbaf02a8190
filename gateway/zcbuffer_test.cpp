// The header walk over ZConnect buffers, the append check with the job
// journal, and the rewrite of a buffer to the messages that are left.
#include "zcbuffer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing.h"

namespace {

using namespace gwtest;

// One message with the given header lines (CR LF added) and body.
std::string msg(const std::string &lines, const std::string &body) {
  return lines + "LEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct zcbuffertest : testing::Test {
  tempdirt dir;
  void SetUp() override {
    examplesite();
    settings.log = fopen((dir.path + "log").c_str(), "w");
  }
  void TearDown() override {
    fclose(settings.log);
    settings.log = nullptr;
  }
  std::string log() {
    fflush(settings.log);
    return dir.read("log");
  }
};

TEST_F(zcbuffertest, WalkFollowsTheReadersLineRules) {
  const std::string a = msg("EMP: /DE/TEST\r\n", "abc"), b = msg("EMP: x@y.de\r\n", "");
  struct row {
    std::string data;
    int result;
    off_t goodend;
    unsigned long messages;
  } rows[] = {
      {"", zcwalk_whole, 0, 0},
      {a + b, zcwalk_whole, off_t(a.size() + b.size()), 2},
      // a bare LF belongs to the value, as the reader takes it
      {msg("BET: eins\nzwei\r\n", "x") + a, zcwalk_whole,
       off_t(msg("BET: eins\nzwei\r\n", "x").size() + a.size()), 2},
      // what a killed append leaves: cut inside a body, a value, a name, after CR
      {a + a.substr(0, a.size() - 1), zcwalk_cut, off_t(a.size()), 1},
      {a + "EMP: /DE/TE", zcwalk_cut, off_t(a.size()), 1},
      {a + "EM", zcwalk_cut, off_t(a.size()), 1},
      {a + "EMP: x\r", zcwalk_cut, off_t(a.size()), 1},
      {a + "LEN: 3\r\n\r", zcwalk_cut, off_t(a.size()), 1},
      // damage: no LEN, LEN twice, a bad name, a CR without LF
      {a + "EMP: x\r\n\r\nabc", zcwalk_damaged, off_t(a.size()), 1},
      {"LEN: 1\r\nLEN: 1\r\n\r\na", zcwalk_damaged, 0, 0},
      {"E M P: x\r\nLEN: 0\r\n\r\n", zcwalk_damaged, 0, 0},
      {"EMP: x\ry\r\nLEN: 0\r\n\r\n", zcwalk_damaged, 0, 0},
  };
  for (const row &r : rows) {
    FILE *f = filewith(r.data);
    off_t goodend = -1;
    unsigned long messages = 99;
    EXPECT_EQ(zcwalk(f, goodend, messages), r.result) << r.data;
    EXPECT_EQ(goodend, r.goodend) << r.data;
    EXPECT_EQ(messages, r.messages) << r.data;
    fclose(f);
  }
}

TEST_F(zcbuffertest, AppendCutsAKilledJobAndABrokenTail) {
  const std::string a = msg("EMP: /DE/TEST\r\n", "abc");
  std::string path = dir.path + "out.zc";
  // The journal of a job that is still waiting: its output goes again.
  dir.write("job", "");
  dir.write("out.zc", a + a + a);
  dir.write("out.zc.job", std::to_string(a.size()) + "\n" + dir.path + "job\n");
  FILE *out = fopen(path.c_str(), "ab");
  EXPECT_EQ(prepareappend(out, path.c_str()), 0);
  fclose(out);
  EXPECT_EQ(dir.read("out.zc"), a);
  EXPECT_FALSE(dir.exists("out.zc.job"));
  EXPECT_NE(log().find("zcpuffer: Puffer \"" + path + "\": " + std::to_string(2 * a.size()) +
                       " Bytes des abgebrochenen Jobs"),
            std::string::npos);

  // A job that finished before the kill (its file is gone) keeps its output;
  // a message cut short at the end is cut off.
  dir.write("out.zc", a + a + a.substr(0, 5));
  dir.write("out.zc.job", std::to_string(a.size()) + "\n" + dir.path + "gone\n");
  out = fopen(path.c_str(), "ab");
  EXPECT_EQ(prepareappend(out, path.c_str()), 0);
  fputs("more", out);
  fclose(out);
  EXPECT_EQ(dir.read("out.zc"), a + a + "more");
  EXPECT_FALSE(dir.exists("out.zc.job"));
  EXPECT_NE(log().find("unvollst\x84ndige letzte Nachricht abgeschnitten (5 Bytes ab Byte " +
                       std::to_string(2 * a.size()) + ")"),
            std::string::npos);

  // A damaged buffer is only reported, never cut.
  dir.write("out.zc", a + "no header\r\n" + a);
  out = fopen(path.c_str(), "ab");
  EXPECT_EQ(prepareappend(out, path.c_str()), 0);
  fclose(out);
  EXPECT_EQ(dir.read("out.zc"), a + "no header\r\n" + a);
  EXPECT_NE(log().find("Warnung: Puffer \"" + path + "\" ist ab Byte " + std::to_string(a.size()) +
                       " fehlerhaft (Nachricht 2)!"),
            std::string::npos);
}

TEST_F(zcbuffertest, JournalRecordsTheLengthBeforeTheJob) {
  const std::string a = msg("EMP: /DE/TEST\r\n", "abc");
  const std::string size = std::to_string(a.size());
  std::string path = dir.path + "out.zc";
  dir.write("out.zc", a);
  FILE *out = fopen(path.c_str(), "ab");
  ASSERT_EQ(prepareappend(out, path.c_str()), 0);
  EXPECT_EQ(beginjob(out, (dir.path + "X.job").c_str()), 0);
  EXPECT_EQ(dir.read("out.zc.job"), size + "\n" + dir.path + "X.job\n");
  fputs("678", out);
  EXPECT_EQ(cutback(out, off_t(a.size())), 0);
  endjob(out);
  EXPECT_FALSE(dir.exists("out.zc.job"));
  forgetbuffer(out);
  fclose(out);
  EXPECT_EQ(dir.read("out.zc"), a);
  // A stream without name (not prepared) has no journal.
  FILE *anon = tmpfile();
  EXPECT_EQ(beginjob(anon, "x"), 0);
  fclose(anon);
}

TEST_F(zcbuffertest, KeepMessagesDropsTheEmpLinesOfWhatWasSent) {
  const std::string both = msg("EMP: /DE/A\r\nEMP: a@x.de\r\nEMP:\tb@x.de\r\nBET: s\r\n", "body1");
  const std::string news = msg("EMP: /DE/B\r\n", "body2");
  const std::string tail = "rest of the buffer";
  std::string path = dir.path + "buf.zc";
  dir.write("buf.zc", both + news + tail);
  chmod(path.c_str(), 0640);
  FILE *in = fopen(path.c_str(), "rb");
  std::vector<zckeept> keep(3);
  keep[0].start = 0;
  keep[0].body = off_t(both.size() - 5);
  keep[0].end = off_t(both.size());
  keep[0].dropemp = {"a@x.de"};  // the job for a@x.de was made
  keep[1] = keep[0];
  keep[1].dropemp.clear();
  keep[1].dropmail = true;       // the second copy: only the board is left
  keep[2].raw = true;
  keep[2].start = off_t(both.size() + news.size());
  keep[2].end = keep[2].start + off_t(tail.size());
  EXPECT_EQ(keepmessages(path.c_str(), in, keep), 0);
  fclose(in);
  EXPECT_EQ(dir.read("buf.zc"),
            "EMP: /DE/A\r\nEMP:\tb@x.de\r\nBET: s\r\nLEN: 5\r\n\r\nbody1"
            "EMP: /DE/A\r\nBET: s\r\nLEN: 5\r\n\r\nbody1" + tail);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Only the buffer is left: no temporary file beside it.
  EXPECT_EQ(system(("test $(ls -A " + dir.path + " | wc -l) = 2").c_str()), 0);
}

TEST_F(zcbuffertest, ResumeTakesOutWhatAKilledRunSent) {
  const std::string mail = msg("EMP: a@x.de\r\n", "m"), both = msg("EMP: /DE/A\r\nEMP: b@x.de\r\nEMP: c@x.de\r\n", "b");
  const std::string news = msg("EMP: /DE/B\r\n", "n");
  std::string path = dir.path + "buf.zc";
  dir.write("buf.zc", mail + both + news);
  FILE *in = fopen(path.c_str(), "rb");
  FILE *journal = opensentlog(path.c_str(), in);
  ASSERT_NE(journal, nullptr);
  zckeept k;
  notesent(journal, k, 'm');                 // the first mail went out whole
  k.start = off_t(mail.size());
  notesent(journal, k, 'e', "b@x.de");       // of the second, one address
  fputs("n 12", journal);                    // a record cut by the kill
  fclose(journal);
  fclose(in);
  EXPECT_EQ(resumebuffer(path.c_str()), 0);
  EXPECT_EQ(dir.read("buf.zc"), msg("EMP: /DE/A\r\nEMP: c@x.de\r\n", "b") + news);
  EXPECT_FALSE(dir.exists("buf.zc.sent"));
  EXPECT_NE(log().find("zcpuffer: Puffer \"" + path + "\": 2 im abgebrochenen Lauf"),
            std::string::npos);
  // A journal of a file replaced since is dropped unused.
  in = fopen(path.c_str(), "rb");
  journal = opensentlog(path.c_str(), in);
  notesent(journal, k, 'x');
  fclose(journal);
  fclose(in);
  dir.write("other", mail);
  rename((dir.path + "other").c_str(), path.c_str());
  EXPECT_EQ(resumebuffer(path.c_str()), 0);
  EXPECT_EQ(dir.read("buf.zc"), mail);
  EXPECT_FALSE(dir.exists("buf.zc.sent"));
}

}  // namespace
