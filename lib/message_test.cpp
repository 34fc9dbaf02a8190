// Message classes over buffers held in memory.
#include "message.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A ZConnect message with the given header lines (CR LF added) and body;
// LEN is added unless the lines have one.
std::string zc(const std::vector<std::string> &lines, const std::string &body, bool addlen = true) {
  // LEN counts the body's bytes; the empty line's CR LF comes after the header lines and before
  // the body.
  std::string s;
  for (const auto &l : lines) s += l + "\r\n";
  if (addlen) s += "LEN: " + std::to_string(body.size()) + "\r\n";
  return s + "\r\n" + body;
}

// Owns a copy of the text, so the message's positions point into storage that lives as long as
// this object; start and bufend span the whole copy.
struct parsed {
  std::string buf;
  zcmessaget m;
  explicit parsed(const std::string &b) : buf(b) {
    m.start = buf.data();
    m.bufend = buf.data() + buf.size();
  }
};

// Everything a stream received.
std::string captured(FILE *f) {
  // Reads the stream back from its start and closes it, so each tmpfile can be captured only once.
  fflush(f);
  std::string s;
  rewind(f);
  char b[4096];
  size_t n;
  while ((n = fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
  fclose(f);
  return s;
}

TEST(zcmessaget, extentAndValidity) {
  std::string one = zc({"EMP: a@b"}, "hello");
  struct row {
    std::string buf;
    int rc;
  } rows[] = {
      {one, 0},                                        // ends exactly at the buffer end
      {zc({"EMP: a@b"}, "hello", false), 1},           // no LEN
      {zc({"LEN: 6"}, "hello", false), 1},             // LEN one byte beyond the buffer
      {zc({"LEN: -1"}, "", false), 1},                 // negative
      {zc({"LEN: 3", "LEN: 5"}, "hello", false), 0},   // the last LEN counts
      {"EMP: a\r\nLEN: 0\r\n", 1},                     // buffer ends before the empty line
      {zc({" EMP: a"}, ""), 1},                        // line starting with a blank
      {zc({"EMP: a\rb"}, ""), 1},                      // CR without LF
  };
  for (const row &r : rows) {
    // Each row gets its own parsed, so no state carries over from one row to the next.
    parsed p(r.buf);
    EXPECT_EQ(p.m.parse(), r.rc) << r.buf;
  }
  // Two messages back to back. The first reports 5 body bytes and a header made of everything
  // before them, and eof stays false because bytes follow.
  parsed p(one + zc({"LEN: 0"}, "", false));
  ASSERT_EQ(p.m.parse(), 0);
  EXPECT_EQ(p.m.bodylen, 5);
  EXPECT_EQ(p.m.headerlen, one.size() - 5);
  EXPECT_FALSE(p.m.eof());
  // Moving start to end steps to the second message, whose LEN 0 gives an empty body; after it end
  // equals bufend, which eof reports.
  p.m.start = p.m.end;
  ASSERT_EQ(p.m.parse(), 0);
  EXPECT_EQ(p.m.bodylen, 0);
  p.m.start = p.m.end;
  EXPECT_TRUE(p.m.eof());
}

TEST(zcmessaget, recordedLinesAndNokop) {
  parsed p(zc({"ABS: x@y", "BET: first", "BET: second", "EDA: 20000121143000W+1", "MID: m@id", "ROT: a!b",
               "WAB: w", "TYP: MIME", "STAT: nokop"},
              "b"));
  ASSERT_EQ(p.m.parse(), 0);
  char t[100];
  // The value of the second of the two BET lines was recorded.
  p.m.copyheadertext(t, p.m.bet, 99);
  EXPECT_STREQ(t, "second");  // the last of two lines
  p.m.copyheadertext(t, p.m.abs, 3);
  EXPECT_STREQ(t, "x@y");
  // A limit of 3 cuts "second" after three bytes, while "x@y" just fits.
  p.m.copyheadertext(t, p.m.bet, 3);
  EXPECT_STREQ(t, "sec");  // cut at the limit
  EXPECT_NE(p.m.eda, nullptr);
  EXPECT_NE(p.m.typ, nullptr);
  EXPECT_TRUE(p.m.nokop);
  struct row {
    const char *stat;
    bool nokop;
  } rows[] = {{"STAT: NOKOP", true}, {"STAT: NOKOP CTL", false}, {"STAT: CTL", false}};
  // Only a value of NOKOP alone sets the flag. Each row parses a fresh message, so abs stays null
  // without an ABS line.
  for (const row &r : rows) {
    parsed q(zc({r.stat}, ""));
    ASSERT_EQ(q.m.parse(), 0);
    EXPECT_EQ(q.m.nokop, r.nokop) << r.stat;
    EXPECT_EQ(q.m.abs, nullptr);
  }
}

TEST(zcmessaget, findheaderVisitsEveryLineInOrder) {
  parsed p(zc({"EMP: one", "BET: s", "Emp: two", "eMP: three"}, "EMP: not in the header"));
  ASSERT_EQ(p.m.parse(), 0);
  std::vector<std::string> got;
  const char *pos = p.m.start, *value;
  // Reusing pos lets each call go on behind the last match. The search stops with 1 at the empty
  // line, so the EMP text in the body is never reached.
  while (p.m.findheader(pos, "emp", value) == 0) {
    char t[100];
    p.m.copyheadertext(t, value, 99);
    got.push_back(t);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));
  char t[100] = "untouched";
  // A failed search leaves dst as it was.
  EXPECT_FALSE(p.m.findsingleheader(t, "MISSING", 99));
  EXPECT_STREQ(t, "untouched");
  EXPECT_TRUE(p.m.findsingleheader(t, "bet", 99));
  EXPECT_STREQ(t, "s");
  char key[10];
  // The first header line is EMP, and copyheaderid stops at its colon.
  p.m.copyheaderid(key, p.m.start, 9);
  EXPECT_STREQ(key, "EMP");
}

TEST(zcmessaget, copyheaderSpecial) {
  parsed p(zc({"EMP: a", "EMP: b", "EMP: c", "ROT: v", "_TARN-X: i", "BET: s"}, "body"));
  ASSERT_EQ(p.m.parse(), 0);
  // EMP a is kept, b becomes a KOP line and c is dropped.
  const unsigned char marks[] = {0, 1, 2};
  FILE *f = tmpfile();
  EXPECT_EQ(p.m.copyheader_special(f, marks, "r", true), 0);
  // ROT gets "r" in front and the _TARN-X line is dropped; LEN passes through, and the final CR LF
  // comes from the end line.
  EXPECT_EQ(captured(f), "EMP: a\r\nKOP:\tb\r\nROT:\tr!v\r\nBET: s\r\nLEN: 4\r\n\r\n");
  f = tmpfile();
  EXPECT_EQ(p.m.copyheader_special(f, marks, nullptr, false), 0);
  // Without a route and with dropinternal false, ROT and _TARN-X stay as they were.
  EXPECT_EQ(captured(f), "EMP: a\r\nKOP:\tb\r\nROT: v\r\n_TARN-X: i\r\nBET: s\r\nLEN: 4\r\n\r\n");
  parsed q(zc({"ROT:"}, ""));
  ASSERT_EQ(q.m.parse(), 0);
  f = tmpfile();
  EXPECT_EQ(q.m.copyheader_special(f, nullptr, "me", false), 0);
  // With null marks and an empty ROT value, only the route is written, followed by CR LF.
  EXPECT_EQ(captured(f), "ROT:\tme\r\nLEN: 0\r\n\r\n");
}

TEST(zcmessaget, copiesAndBodyLines) {
  std::string msg = zc({"BET: s"}, "abcdef\r\nline2\nend");
  // A second message follows in the buffer, so each copy must stop at the first message's end.
  parsed p(msg + zc({"BET: next"}, "zz"));
  ASSERT_EQ(p.m.parse(), 0);
  FILE *f = tmpfile();
  EXPECT_FALSE(p.m.copy(f));
  EXPECT_EQ(captured(f), msg);
  f = tmpfile();
  EXPECT_FALSE(p.m.copyheader(f));
  EXPECT_EQ(captured(f), msg.substr(0, p.m.headerlen));
  f = tmpfile();
  EXPECT_FALSE(p.m.copybody(f));
  EXPECT_EQ(captured(f), "abcdef\r\nline2\nend");

  char line[4];
  const char *pos = p.m.start;
  // pos lies in the header, so the read is refused.
  EXPECT_EQ(p.m.getbodyline(line, pos, sizeof line), 1);  // inside the header
  pos = p.m.start + p.m.headerlen;
  EXPECT_EQ(p.m.getbodyline(line, pos, sizeof line), 0);
  EXPECT_STREQ(line, "abc");  // cut, the rest of the line passed over
  // "line2" ends at a lone LF, and the CR of the first line was dropped.
  EXPECT_EQ(p.m.getbodyline(line, pos, sizeof line), 0);
  EXPECT_STREQ(line, "lin");
  EXPECT_EQ(p.m.getbodyline(line, pos, sizeof line), 0);
  // The last line ends at the message's end, not at bufend, so nothing of the following message is
  // read.
  EXPECT_STREQ(line, "end");  // the message end ends the last line
  EXPECT_EQ(p.m.getbodyline(line, pos, sizeof line), 1);
  EXPECT_EQ(getline(p.m, line, 0, pos), 1);
}

TEST(rfcmessaget, foldedLinesAndBody) {
  std::string buf = "Subject: one\n\ttwo\r\nX-Key0: v\nFrom: a@b\n\nbody\n";
  rfcmessaget m;
  m.start = buf.data();
  m.bufend = buf.data() + buf.size();
  ASSERT_EQ(m.parse(), 0);
  // The header runs through the LF after From and leaves out the empty line.
  EXPECT_EQ(m.headerlen, buf.find("\n\n") + 1);
  EXPECT_EQ(m.bodylen, 6);  // the empty line and "body\n"
  EXPECT_EQ(m.end, m.bufend);
  const char *pos = m.start, *value;
  ASSERT_EQ(m.findheader(pos, "subject", value), 0);
  char t[100];
  m.copyheadertext(t, value, 99);
  // The folded continuation belongs to the Subject value, line ends included.
  EXPECT_STREQ(t, "one\n\ttwo\r\n");
  ASSERT_EQ(m.findheader(pos, "x-key0", value), 0);  // a digit in the key
  // Only From and the empty line remain, so the search ends with 1.
  EXPECT_EQ(m.findheader(pos, "subject", value), 1);
  std::string cut = "Subject: x";  // no line end before the buffer end
  rfcmessaget c;
  c.start = cut.data();
  c.bufend = cut.data() + cut.size();
  // With no LF before bufend, the only line is malformed.
  EXPECT_EQ(c.parse(), 1);
}

TEST(isnewsemp, boardsAndMail) {
  EXPECT_TRUE(isnewsemp("/Z-NETZ/TEST"));
  EXPECT_FALSE(isnewsemp("user@box.zer"));
  EXPECT_FALSE(isnewsemp("/a/b@box"));
  EXPECT_FALSE(isnewsemp("hans"));
}

}  // namespace
