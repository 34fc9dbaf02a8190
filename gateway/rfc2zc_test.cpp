// RFC to ZConnect header conversion: field readers, encoded words, address,
// newsgroup and path conversion, the shared field table, and the news and
// mail header passes with their closing lines.
#include "rfc2zc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "boards.h"
#include "testing.h"

namespace {

using gwtest::filewith;
using gwtest::readall;

// Fixture: each test gets a fresh conversion state with site "uplink", an empty board table and a
// temporary output file. The helpers below feed text as input, run a header pass with its closing
// lines, and hand back what was written since the last read.
class rfctest : public ::testing::Test {
 protected:
  void SetUp() override {
    gwtest::examplesite();
    // Zeroed before any setboards call, so that setboards' free loop only ever covers entries this
    // fixture strdup'ed itself.
    boardcount = 0;
    initconvstate(state);
    // Mails without any Received field fall back to this site as their ROT value, as
    // MailEnvelopeSenderRules expects.
    copytext(state.site, sizeof state.site, "uplink");
    state.output = tmpfile();
  }
  // Frees the board strings and closes every file a test may have opened. The global mail log goes
  // back to nullptr so that the next test starts without one.
  void TearDown() override {
    // Empties the global board table, so no test sees entries left by an earlier one.
    setboards({});
    fclose(state.output);
    if (state.input) fclose(state.input);
    if (settings.maillog) fclose(settings.maillog);
    settings.maillog = nullptr;
  }
  // Replaces the global board table. It first frees the strings of the previous entries, then
  // stores strdup'ed copies of each pair, so the table owns its strings until the next call or
  // TearDown.
  void setboards(const std::vector<std::pair<const char *, const char *>> &pairs) {
    for (int i = 0; i < boardcount; i++) {
      free(boardtable[i].newsgroup);
      free(boardtable[i].board);
    }
    boardcount = 0;
    for (const auto &p : pairs) {
      // The newsgroup text may carry a ", moderator" part; the conversion code has to cut it off
      // itself.
      boardtable[boardcount].newsgroup = strdup(p.first);
      boardtable[boardcount].board = strdup(p.second);
      boardcount++;
    }
  }
  // Closes any previous input before opening the new one, so each helper call reads only its own
  // text.
  void input(const std::string &data) {
    if (state.input) fclose(state.input);
    state.input = filewith(data);
  }
  // Returns everything written so far and swaps in a new temporary file. A second call therefore
  // sees only the lines written after the first.
  std::string output() {
    std::string s = readall(state.output);
    fclose(state.output);
    state.output = tmpfile();
    return s;
  }
  // Header pass and closing lines of one news article.
  std::string news(const std::string &header, int expect = 0) {
    input(header);
    newsheadert n;
    initnewsheader(n);
    EXPECT_EQ(newsheaderpass(state, n), expect) << header;
    // Closing lines are written only after a pass that reached the empty line. A failing pass
    // leaves just the lines it had already written.
    if (expect == 0) closenewsheader(state, n);
    // Kept so that tests can check board, sender and subject after the call.
    lastnews = n;
    return output();
  }
  std::string mail(const std::string &header, const char *rcpts, const char *sender,
                   int expect = 0) {
    input(header);
    mailheadert m;
    initmailheader(m);
    // record is a fixture member, so the sender and message id the pass stores there stay
    // available for checks afterwards.
    EXPECT_EQ(mailheaderpass(state, m, record), expect) << header;
    // 91 bytes, the size closemailheader requires for the last recipient.
    char last[91];
    if (expect == 0) closemailheader(state, m, rcpts, sender, record, last);
    return output();
  }
  convstate state;
  newsheadert lastnews;
  // Zero-initialized; tests fill single fields with copytext where the log lines need them.
  mailogrecordt record = {};
};

// The closing GATE line for the fixture's settings; most expectations end with it.
const char gate[] = "GATE:\tRFC1036/822 UU mybox.example.org [ZGATE BETA vom 25.09.2000]\r\n";

TEST_F(rfctest, ReadHeaderName) {
  struct {
    std::string in;
    int rc;
    const char *name;
  } cases[] = {
      {"Subject: x", 0, "Subject"},
      {"\r\n", 0, ""},            // the empty line
      {"\n", 0, ""},
      {"Sub ject\t:x", 0, "Subject"},  // blanks anywhere are skipped
      {": x", 2, ""},             // colon first
      {"Subject\n", 2, "Subject"},
      {"", 1, ""},
      {"\xff" "abc:", 1, ""},     // 0xFF counts as the end of input
      {"Sub", 2, "Sub"},
      {std::string(999, 'a') + ":", 0, nullptr},
      {std::string(1000, 'a') + ":", 2, nullptr},
  };
  // A nullptr name skips the name check for the long cases. There only the return code matters:
  // 999 characters fit maxfieldtext, 1000 give 2.
  for (const auto &c : cases) {
    FILE *f = filewith(c.in);
    char name[maxfieldtext + 1];
    // Passing maxfieldtext as max means the buffer needs max+1 bytes for the terminator.
    EXPECT_EQ(readheadername(f, name, maxfieldtext), c.rc) << c.in;
    if (c.name) {
      EXPECT_STREQ(name, c.name);
    }
    fclose(f);
  }
}

TEST_F(rfctest, ReadHeaderValueAndSkip) {
  struct {
    std::string in;
    int rc;
    std::string value;
    int next;  // byte read after the value
  } cases[] = {
      {"  hello\r\nNext", 0, "hello", 'N'},
      {"a\n\tb\n  c\nX", 0, "a b  c", 'X'},  // continuations
      {"a\tb\n", 0, "a b", EOF},
      {"\n x\nY", 0, "x", 'Y'},             // value only on the continuation
      {"abc", 2, "abc", EOF},               // cut off inside the field
      {std::string(1500, 'v') + "\nZ", 0, std::string(999, 'v'), 'Z'},
  };
  // Each case also reads the byte after the value. This shows that the first byte of the next
  // field was pushed back, or that EOF follows when the input ended with the line break.
  for (const auto &c : cases) {
    FILE *f = filewith(c.in);
    char value[maxfieldtext + 1];
    EXPECT_EQ(readheadervalue(f, value, maxfieldtext), c.rc) << c.in;
    // The 1500-character value comes back cut to 999 characters, while the reader still consumes
    // the rest of the line.
    EXPECT_EQ(std::string(value), c.value);
    EXPECT_EQ(fgetc(f), c.next) << c.in;
    fclose(f);
  }
  // Lines starting with a blank or a tab are continuations; skipheader stops before the 'N' of the
  // next field name.
  FILE *f = filewith("v1\n cont\n\tmore\nNext:");
  skipheader(f);
  EXPECT_EQ(fgetc(f), 'N');
  fclose(f);
}

TEST_F(rfctest, DecodeHeaderWords) {
  struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"=?ISO-8859-1?Q?J=F6rg?=", "J\xf6rg"},
      {"=?iso-8859-1?q?a_b?= c", "a b c"},
      {"=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=", "a b"},   // blank between words stays
      {"x=?ISO-8859-1?Q?=e4?=y", "x\xe4y"},
      {"=?UTF-8?Q?x?=", "=?UTF-8?Q?x?="},                 // other sets untouched
      {"=?ISO-8859-1?B?eA==?=", "=?ISO-8859-1?B?eA==?="},
      {"=?ISO-8859-1?Q?a=0Ab=7F?=", "ab"},                 // control characters dropped
      {"=?ISO-8859-1?Q?ab=", "ab"},                        // "=" at the end
      {"=?ISO-8859-1?Q?ab=4", "ab"},                       // half a pair at the end
      {"=?ISO-8859-1?Q?no end", "no end"},
      {"plain text", "plain text"},
  };
  // Decoding works in place, so each case is copied into a writable buffer first.
  for (const auto &c : cases) {
    char buf[200];
    copytext(buf, sizeof buf, c.in);
    decodeheaderwords(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

// Quoted text loses its quotes but keeps its commas. Comments may nest; their parentheses vanish
// and their text goes to the inside buffer. An escaped parenthesis is literal text and opens no
// comment.
TEST_F(rfctest, SplitAddress) {
  struct {
    const char *in;
    const char *outside;
    const char *inside;
  } cases[] = {
      {"Hans Meier <hans@host>", "Hans Meier <hans@host>", ""},
      {"hans@host (Hans Meier)", "hans@host", "Hans Meier"},
      {"\"Meier, Hans\" <h@x>", "Meier, Hans <h@x>", ""},
      {"a   b", "a b", ""},
      {"a @ b", "a@ b", ""},                     // blank before a special character dropped
      {"(c1 (nested) c2) x", " x", "c1 nested c2"},
      {"a\\(b\\)", "a(b)", ""},
      {"\"(no comment)\" x", "(no comment) x", ""},
      {"a (b", "a", "b"},
      {"a) b", "a b", ""},
  };
  for (const auto &c : cases) {
    char out[200], in[200];
    splitaddress(c.in, out, sizeof out, in, sizeof in);
    EXPECT_STREQ(out, c.outside) << c.in;
    EXPECT_STREQ(in, c.inside) << c.in;
  }
  // Outputs are bounded by their sizes.
  std::string big(500, 'x');
  char small[10];
  splitaddress(big.c_str(), small, sizeof small, nullptr, 0);
  EXPECT_EQ(std::string(small), std::string(9, 'x'));
}

TEST_F(rfctest, ConvertFromNewsStyle) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"User Name <user@host.example>", "user@host.example (User Name)"},
      {"host!user", "user@host.uucp"},
      {"user", "user@unknown.uucp"},
      {"", "unknown@unknown.uucp"},
      {"user@host", "user@host.uucp"},
      {"@route:user@host.de", "@route:user@host.de"},
      {"user@host.de (Hans Meier)", "user@host.de (Hans Meier)"},
      {"<  user@x.de>", "user@x.de"},
      {"\"Hans\" <a b@x.de>", "a_b@x.de (Hans)"},
      // Name bytes from 0x80 up are dropped; encoded words become code page 437.
      {"J\xf6rg <j@x.de>", "j@x.de (Jrg)"},
      {"=?ISO-8859-1?Q?J=F6rg?= <j@x.de>", "j@x.de (J\x94rg)"},
      // Address and name are cut to 98 characters each.
      {std::string(150, 'a') + "@x.de", std::string(98, 'a') + "@unknown.uucp"},
      {std::string(150, 'n') + " <a@x.de>", "a@x.de (" + std::string(98, 'n') + ")"},
  };
  for (const auto &c : cases) {
    // 200 bytes, as the contract requires for result.
    char result[200];
    convertfrom(c.in.c_str(), result);
    EXPECT_EQ(std::string(result), c.out) << c.in;
  }
}

// Mail style: a comment becomes the name only when there is no phrase before the angle brackets.
// Blanks around "@" and inside the comment are trimmed.
TEST_F(rfctest, ConvertMailFrom) {
  struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"Hans Meier <hans@host.de>", "hans@host.de (Hans Meier)"},
      {"hans@host.de (Hans Meier)", "hans@host.de (Hans Meier)"},
      {"\"Meier, Hans\" <hans@host.de>", "hans@host.de (Meier, Hans)"},
      {"hans @ host.de", "hans@host.de"},
      {"Hans (Hansi) <h@x.de>", "h@x.de (Hans)"},
      {"  h@x.de  ( Hans )", "h@x.de (Hans)"},
  };
  for (const auto &c : cases) {
    char result[200];
    convertmail_from(c.in, result);
    EXPECT_STREQ(result, c.out) << c.in;
  }
}

// Bang routes keep only the hop just before the user. The own site vanishes in any case and in
// full domain form. A host without a dot gets the default domain, here ZER. A source route yields
// its first host, and a "%" address yields the host after "%".
TEST_F(rfctest, NormalizeRoute) {
  struct {
    const char *in;
    const char *local;
    const char *host;
  } cases[] = {
      {"alpha!user", "user", "alpha.ZER"},
      {"mybox!user", "user", ""},                  // own site dropped
      {"a!b!user", "user", "b.ZER"},               // only the last hop counts
      {"host.!user@x", "user", "host.ZER"},        // trailing "." and "@" part dropped
      {"user@host.de", "user", "host.de"},
      {"user@mybox", "user", ""},
      {"user@MyBox.example.org", "user", ""},
      {"@a.de:user@b.de", "user", "a.de"},         // source route
      {"user%host.de@mybox", "user", "host.de"},   // "%" hack
      {"!user", "user", ""},
      {"user", "user", ""},
      {"", "", ""},
  };
  // host comes back empty whenever the address names no foreign host, including the empty address.
  for (const auto &c : cases) {
    char local[200], host[200];
    normalizeroute(c.in, local, host);
    EXPECT_STREQ(local, c.local) << c.in;
    EXPECT_STREQ(host, c.host) << c.in;
  }
}

// postmaster is delivered to the sysop of the own site. A recipient without host is completed with
// the own site and domain. Each recipient also gets one mail log line holding the sender without
// name, the recipient, the message id in angle brackets and the size.
TEST_F(rfctest, ConvertRmailTo) {
  settings.maillog = tmpfile();
  copytext(record.sender, sizeof record.sender, "s@x.de (S)");
  copytext(record.msgid, sizeof record.msgid, "id@x");
  record.size = 42;
  char last[91];
  // Commas, blanks, tabs and the trailing CRLF all separate recipients, so four EMP lines result.
  convertrmail_to("postmaster, alpha!user mybox!user  \tx@y.de\r\n", state.output, last, record);
  EXPECT_EQ(output(),
            "EMP:\tsysop@mybox.example.org\r\nEMP:\tuser@alpha.ZER\r\n"
            "EMP:\tuser@mybox.example.org\r\nEMP:\tx@y.de\r\n");
  EXPECT_STREQ(last, "x@y.de");
  std::string log = readall(settings.maillog);
  // The log shows the sender address without its "(S)" name part and the message id wrapped in
  // angle brackets.
  EXPECT_NE(log.find("\ts@x.de\tsysop@mybox.example.org\t<id@x>\t42\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\ts@x.de\tx@y.de\t<id@x>\t42\n"), std::string::npos) << log;
  // A tab inside the list separates too: no recipient carries one.
  convertrmail_to("a@x.de\tb@x.de", state.output, last, record);
  EXPECT_EQ(output(), "EMP:\ta@x.de\r\nEMP:\tb@x.de\r\n");
  // Had the tab not split the list, the log would hold both addresses joined by a tab.
  EXPECT_EQ(readall(settings.maillog).find("a@x.de\tb@x.de"), std::string::npos);
  // The last recipient is cut to 90 characters.
  std::string longrcpt = std::string(120, 'u') + "@x.de";
  // 120 'u' plus "@x.de" is 125 characters; last keeps the first 90.
  convertrmail_to(longrcpt.c_str(), state.output, last, record);
  EXPECT_EQ(std::string(last), longrcpt.substr(0, 90));
  // A list without recipients leaves no stale last recipient behind.
  output();
  for (const char *none : {"", " , ,", "\r\n"}) {
    // Filling with 'z' makes a left-over value visible if the function failed to clear last.
    memset(last, 'z', sizeof last);
    convertrmail_to(none, state.output, last, record);
    EXPECT_STREQ(last, "") << none;
    EXPECT_EQ(output(), "") << none;
  }
}

TEST_F(rfctest, ConvertNewsgroup) {
  // Static, so the pointer that the table stores via c_str stays valid for the whole case loop.
  static const std::string longboard(400, 'B');
  struct {
    std::vector<std::pair<const char *, const char *>> table;
    std::string group;
    std::string board;
  } cases[] = {
      {{}, "de.comp.misc", "/DE/COMP/MISC"},
      {{}, "alt.foo@bar", "/ALT/FOO_BAR"},
      {{{"de.*", "/USENET/DE/*"}}, "de.comp.misc", "/USENET/DE/COMP/MISC"},
      {{{"de.*", "/usenet/de/*"}}, "DE.Comp.Misc", "/USENET/DE/COMP/MISC"},
      {{{"de.*", "/ALL"}}, "de.x", "/ALL"},
      {{{"de.comp.misc", "/lokal/misc"}}, "de.comp.misc", "/lokal/misc"},
      {{{"de.comp.misc", "/lokal/misc"}}, "de.comp.misc.x", "/DE/COMP/MISC/X"},
      // The moderator of an entry is no part of the newsgroup; the board is
      // cut at its first blank, tab or comma.
      {{{"de.comp.misc, mod@x.de", "/lokal/misc extra"}}, "de.comp.misc", "/lokal/misc"},
      // The first matching entry wins.
      {{{"de.comp.*", "/C/*"}, {"de.*", "/D/*"}}, "de.comp.x", "/C/X"},
      {{{"de.comp.*", "/C/*"}, {"de.*", "/D/*"}}, "de.rec.x", "/D/REC/X"},
      // The newsgroup is cut to 79 characters, the board to 199.
      {{}, std::string(100, 'g'), "/" + std::string(79, 'G')},
      {{{"de.*", longboard.c_str()}}, "de.x", std::string(199, 'B')},
  };
  // Each case installs its own table, so entries never leak from one case into the next.
  for (const auto &c : cases) {
    setboards(c.table);
    char board[200];
    convertnewsgroup(c.group.c_str(), board);
    EXPECT_EQ(std::string(board), c.board) << c.group;
  }
}

// The "control" entry is matched by its name before the comma, ignoring case. Its board comes back
// upper-cased and cut to 90 characters: "/" plus 89 letters.
TEST_F(rfctest, ControlBoardAndPath) {
  char board[91];
  controlboard(board);
  EXPECT_STREQ(board, "");
  setboards({{"de.*", "/DE/*"}, {"Control, x@y", "/netz/control"}});
  controlboard(board);
  EXPECT_STREQ(board, "/NETZ/CONTROL");
  std::string longboard = "/" + std::string(150, 'c');
  setboards({{"control", longboard.c_str()}});
  controlboard(board);
  EXPECT_EQ(std::string(board), "/" + std::string(89, 'C'));

  // Commas, colons, semicolons and blanks act like "!", and empty hops are dropped, so "!a!!b!"
  // collapses to "a!b".
  struct {
    const char *in;
    const char *out;
  } paths[] = {
      {"a!b!c", "a!b!c"}, {"a, b", "a!b"}, {"!a!!b!", "a!b"}, {"a:b;c d", "a!b!c!d"}, {"", ""},
  };
  for (const auto &p : paths) {
    char result[100];
    convertpath(p.in, result, sizeof result);
    EXPECT_STREQ(result, p.out) << p.in;
  }
}

// The shared field table, field by field in one message: marks carry over.
TEST_F(rfctest, ConvertHeaderSharedFields) {
  struct {
    std::string name, value;
    bool handled;
    std::string lines;
  } cases[] = {
      {"X-Mailer", "Mutt =?ISO-8859-1?Q?=E4?=", true, "MAILER:\tMutt \x84\r\n"},
      {"X-Newsreader", "tin", true, ""},  // MAILER already written
      {"Organization", "Org \xe4", true, "ORG:\tOrg \x84\r\n"},
      {"Summary", "", true, ""},          // empty: mark stays clear
      {"summary", "kurz", true, "ZUSAMMENFASSUNG:\tkurz\r\n"},
      {"X-Gateway", "FIDO \xfc", true,
       "GATE:\tRFC1036/822 UU mybox.example.org [ZGATE BETA vom 25.09.2000], FIDO \x81\r\n"},
      {"X-ZC-TELEFON", "12345", true, "TELEFON:\t12345\r\n"},
      {"x-zc-Pgp-Key", "k", true, "Pgp-Key:\tk\r\n"},
      {"X-ZC-X-Test", "t", true, "X-Test:\tt\r\n"},
      {"X-ZC-FOO", "x", true, ""},
      {"X-Face", "abc", true, "U-X-Face:\tabc\r\n"},
      {"Content-Disposition", "inline", true, "U-Content-Disposition:\tinline\r\n"},
      {"Content-Description", "d", true, "U-Content-Description:\td\r\n"},
      // A name that is no ZConnect key is read and dropped.
      {"X-\x01" "bad", "v", true, ""},
      {"X-" + std::string(200, 'n'), "v", true, "U-X-" + std::string(93, 'n') + ":\tv\r\n"},
      {"Keywords", "k", false, ""},
      {"MIME-Version", "1.0", true, ""},
      {"Content-Type", "text/plain; charset=iso-8859-1", true, "CHARSET:\tISO1\r\n"},
  };
  for (const auto &c : cases) {
    // Every value is followed by a further field, to check that the reader stops right before its
    // name.
    input(c.value + "\nNext: x\n");
    EXPECT_EQ(convertheader(state, c.name.c_str()), c.handled) << c.name;
    EXPECT_EQ(output(), c.lines) << c.name;
    // Only handled fields must have read their value; for an unhandled one the caller skips it.
    if (c.handled) {
      EXPECT_EQ(fgetc(state.input), 'N') << c.name;
    }
  }
  // GATE was written: the closing line leaves it out; no content type kept.
  writegateline(state);
  EXPECT_EQ(output(), "");
  // A value with no line break ends inside the field, so the value read fails and convertheader
  // reports false.
  input("abc");
  EXPECT_FALSE(convertheader(state, "X-Face"));  // value cut off by the end
}

TEST_F(rfctest, GateAndMimeClosingLines) {
  // In this test every writegateline call writes GATE again, since nothing here marks it as
  // written.
  writegateline(state);
  EXPECT_EQ(output(), gate);
  // A multipart content type is kept, so the closing adds U-MIME-Version 1.0 and the
  // U-Content-Type line.
  contenttypefield(state, "multipart/mixed; boundary=x");
  writegateline(state);
  EXPECT_EQ(output(), std::string(gate) +
                          "U-MIME-Version:\t1.0\r\nU-Content-Type:\tmultipart/mixed; boundary=x\r\n");
  // Once a MIME-Version field was seen, its whole value, comment included, replaces the default
  // 1.0.
  mimeversionfield(state, "1.0 (produced by x)");
  writegateline(state);
  EXPECT_EQ(output(), std::string(gate) +
                          "U-MIME-Version:\t1.0 (produced by x)\r\n"
                          "U-Content-Type:\tmultipart/mixed; boundary=x\r\n");
}

// Fields come out in input order, and the EMP lines follow only in the closing. The EDA date is
// given in UTC with the original offset: 14:00 +0200 becomes 120000 with W+2:00. Lines and Xref
// give no line at all.
TEST_F(rfctest, NewsHeaderInFieldOrder) {
  setboards({{"de.*", "/DE/*"}});
  std::string got = news(
      "Path: news.a.de!b.de!not-for-mail\n"
      "From: Hans Meier <hans@a.de>\n"
      "Newsgroups: de.test,de.comp.misc\n"
      "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?=\n"
      "Date: Mon, 25 Sep 2000 14:00:00 +0200\n"
      "Message-ID: <abc@a.de>\n"
      "References: <r1@a.de> <r2@b.de>\n"
      "Sender: s@a.de\n"
      "Expires: 1 Oct 2000 00:00 GMT\n"
      "Keywords: eins, zwei  drei\n"
      "NNTP-Posting-Host: host.a.de\n"
      "Approved: mod@a.de\n"
      "Organization: Verein\n"
      "X-Trace: t\n"
      "Lines: 3\n"
      "Xref: a de.test:1\n"
      "\n");
  EXPECT_EQ(got,
            "ROT:\tnews.a.de!b.de!not-for-mail\r\n"
            "ABS:\thans@a.de (Hans Meier)\r\n"
            "BET:\tGr\x81\xe1" "e\r\n"
            "U-Date:\tMon, 25 Sep 2000 14:00:00 +0200\r\n"
            "EDA:\t20000925120000W+2:00\r\n"
            "MID:\tabc@a.de\r\n"
            "BEZ:\tr1@a.de\r\nBEZ:\tr2@b.de\r\n"
            "WAB:\ts@a.de\r\n"
            "LDA:\t20001001000000W+0:00\r\n"
            "STICHWORT:\teins\r\nSTICHWORT:\tzwei\r\nSTICHWORT:\tdrei\r\n"
            "U-NNTP-Posting-Host:\thost.a.de\r\n"
            "U-Approved:\tmod@a.de\r\n"
            "ORG:\tVerein\r\n"
            "U-X-Trace:\tt\r\n"
            "EMP:\t/DE/TEST\r\nEMP:\t/DE/COMP/MISC\r\n" +
                std::string(gate));
  // board keeps the last EMP value written, for the progress line.
  EXPECT_STREQ(lastnews.board, "/DE/COMP/MISC");
  EXPECT_STREQ(lastnews.sender, "hans@a.de (Hans Meier)");
}

TEST_F(rfctest, NewsFirstFieldsAndDefaults) {
  // Second Subject skipped, an empty first one does not count; the second
  // From, Date and Message-ID are skipped; an unreadable Expires leaves room
  // for a later one.
  std::string got = news(
      "Subject:\nSubject: zwei\nSubject: drei\n"
      "From: a@b.de\nFrom: c@d.de\n"
      "Message-ID: <>\nMessage-ID: <m@x>\nMessage-ID: <n@x>\n"
      "Expires: bald\nExpires: 2 Oct 2000 10:00 GMT\nExpires: 3 Oct 2000 10:00 GMT\n"
      "Path:\nPath: a, b\n"
      "\n");
  // The empty first Subject and Path do not count, while the empty "<>" Message-ID gives no MID.
  // The unreadable Expires writes nothing and leaves LDA to the next one.
  EXPECT_EQ(got,
            "BET:\tzwei\r\nABS:\ta@b.de\r\nMID:\tm@x\r\n"
            "LDA:\t20001002100000W+0:00\r\nROT:\ta!b\r\n" + std::string(gate));
  // No subject at all: the default, and no EMP without Newsgroups.
  EXPECT_EQ(news("From: a@b.de\n\n"), "ABS:\ta@b.de\r\nBET:\t(no subject)\r\n" + std::string(gate));
  EXPECT_STREQ(lastnews.subject, "(no subject)");
}

// A follow-up address is taken only from a From or Reply-To that comes after a Followup-To naming
// "poster" (in any case). A Reply-To overrides From, and fields before the Followup-To do not
// count.
TEST_F(rfctest, NewsFollowupToPoster) {
  struct {
    const char *header;
    const char *closing;  // closing DISKUSSION-IN value, or nullptr
  } cases[] = {
      {"Followup-To: poster\nFrom: a@b.de\n\n", "a@b.de"},
      {"From: a@b.de\nFollowup-To: poster\n\n", nullptr},
      {"Followup-To: de.test, poster\nFrom: a@b.de\nReply-To: r@b.de\n\n", "r@b.de"},
      {"From: a@b.de\nFollowup-To: Poster\nReply-To: r@b.de, s@b.de\n\n", "r@b.de"},
      {"Reply-To: r@b.de\nFollowup-To: poster\n\n", nullptr},
  };
  for (const auto &c : cases) {
    std::string got = news(c.header);
    // The closing DISKUSSION-IN must stand directly before the GATE line.
    std::string closing = std::string("DISKUSSION-IN:\t") + (c.closing ? c.closing : "") + "\r\n" + gate;
    if (c.closing) {
      EXPECT_NE(got.find(closing), std::string::npos) << c.header << got;
    } else {
      // The search starts at the last BET line, so a DISKUSSION-IN that Followup-To wrote earlier
      // for newsgroups is ignored.
      EXPECT_EQ(got.find("DISKUSSION-IN:", got.rfind("BET:")), std::string::npos) << c.header << got;
    }
  }
  // Empty Reply-To parts are skipped; the first part is the follow-up address.
  std::string got = news("Followup-To: de.test, poster\nReply-To: a@b.de, ,c@d.de\n\n");
  // The first non-empty Reply-To part becomes the closing DISKUSSION-IN. Both parts are also
  // written as ANTWORT-AN.
  EXPECT_EQ(got,
            "DISKUSSION-IN:\t/DE/TEST\r\nANTWORT-AN:\ta@b.de\r\nANTWORT-AN:\tc@d.de\r\n"
            "BET:\t(no subject)\r\nDISKUSSION-IN:\ta@b.de\r\n" + std::string(gate));
}

TEST_F(rfctest, NewsControlMessages) {
  setboards({{"control", "/netz/control"}});
  // Takes the control board from the table into the state, where closenewsheader uses it in place
  // of the newsgroups.
  controlboard(state.controlboard);
  EXPECT_EQ(news("Newsgroups: de.test\nSubject: cmsg cancel <x@y>\nControl: cancel <x@y>\n\n"),
            "BET:\tcmsg cancel <x@y>\r\nU-Control:\tcancel <x@y>\r\n"
            "STAT:\tCTL\r\nEMP:\t/NETZ/CONTROL\r\n" + std::string(gate));
  // Clears the control board, so the next article falls back to its newsgroups.
  state.controlboard[0] = 0;
  // Without control board the newsgroups are converted; an empty Control
  // field still marks the message.
  EXPECT_EQ(news("Newsgroups: de.test\nControl:\n\n"),
            "STAT:\tCTL\r\nEMP:\t/DE/TEST\r\nBET:\t(no subject)\r\n" + std::string(gate));
}

// Single fields of a news article and the lines they give (closing lines
// included, without the GATE line).
TEST_F(rfctest, NewsSingleFields) {
  struct {
    const char *header;
    std::string lines;
  } cases[] = {
      // A subject beginning "cmsg" (exact case) marks a control message.
      {"Newsgroups: de.test\nSubject: cmsg newgroup de.neu\n\n",
       "BET:\tcmsg newgroup de.neu\r\nSTAT:\tCTL\r\nEMP:\t/DE/TEST\r\n"},
      {"Newsgroups: de.test\nSubject: Cmsg newgroup\n\n", "BET:\tCmsg newgroup\r\nEMP:\t/DE/TEST\r\n"},
      // Message-ID without "<": the whole value up to ">".
      {"Message-ID: abc@x.de>junk\nSubject: s\n\n", "MID:\tabc@x.de\r\nBET:\ts\r\n"},
      {"Message-ID: x <id@y> z\nSubject: s\n\n", "MID:\tid@y\r\nBET:\ts\r\n"},
      // References: only entries beginning "<"; ISO 8859-1 to code page 437.
      {"References: a@b <c@d>,<e\xe4@f>x\nSubject: s\n\n", "BEZ:\tc@d\r\nBEZ:\te\x84@f\r\nBET:\ts\r\n"},
      // Empty NNTP-Posting-Host and Approved write nothing.
      {"NNTP-Posting-Host:\nApproved:\nSubject: s\n\n", "BET:\ts\r\n"},
      // The last non-empty Newsgroups field counts.
      {"Newsgroups: de.a\nNewsgroups: de.b, ,de.c\nNewsgroups:\nSubject: s\n\n",
       "BET:\ts\r\nEMP:\t/DE/B\r\nEMP:\t/DE/C\r\n"},
      // Keywords with an encoded word.
      {"Keywords: =?ISO-8859-1?Q?K=E4se?=,,Brot\nSubject: s\n\n",
       "STICHWORT:\tK\x84se\r\nSTICHWORT:\tBrot\r\nBET:\ts\r\n"},
      // A Sender field is converted like From; only the first one.
      {"Sender: news\nSender: other\nSubject: s\n\n", "WAB:\tnews@unknown.uucp\r\nBET:\ts\r\n"},
  };
  for (const auto &c : cases) {
    std::string got = news(c.header);
    // Appending gate checks that nothing follows the closing GATE line.
    EXPECT_EQ(got, c.lines + gate) << c.header;
  }
}

// Each header ends before the empty line or holds a malformed name, so the pass returns 1 and no
// closing lines are written.
TEST_F(rfctest, NewsHeaderFailures) {
  news("Subject: x\nbroken line\n\n", 1);        // name without colon
  news("Subject: x\n", 1);                        // no empty line
  news("Subject: x", 1);                          // cut off inside the value
  news("X-Face: x", 1);                           // cut off in a shared field
  news("Unknown: x", 1);                          // cut off in a skipped field
  news(": x\n\n", 1);
}

// Received continuations are joined with a blank, and their "by" hosts form ROT in order. To and
// Cc become U- lines. postmaster goes to the sysop, and a recipient without host gets the own
// site.
TEST_F(rfctest, MailHeaderAndClosingLines) {
  settings.maillog = tmpfile();
  copytext(record.msgid, sizeof record.msgid, "<none>");
  std::string got = mail(
      "Received: from x by a.example.de (8.9) id 1; Mon, 25 Sep 2000\n"
      "Received: from y\n\tby b.example.de with smtp\n"
      "Received: by c.example.de; Mon\n"
      "From: \"Meier, Hans\" <hans@a.example.de>\n"
      "To: user@mybox.example.org\n"
      "Cc: other@x.de\n"
      "Subject: Hallo =?ISO-8859-1?Q?J=F6rg?=\n"
      "Date: Mon, 25 Sep 2000 14:00:00 +0200 (MEST)\n"
      "Message-ID: <a b@a.example.de> (comment)\n"
      "In-Reply-To: <p@x.de> (Hans)\n"
      "References: <r1@x.de>, <r2@x.de>\n"
      "Reply-To: a@x.de, Hans <h@x.de>\n"
      "Return-Receipt-To: r@x.de\n"
      "X-Mailer: mutt\n"
      "Content-Type: text/plain; charset=iso-8859-1\n"
      "\n",
      "user, postmaster", "hans@a.example.de");
  EXPECT_EQ(got,
            "U-Received:\tfrom x by a.example.de (8.9) id 1; Mon, 25 Sep 2000\r\n"
            "U-Received:\tfrom y by b.example.de with smtp\r\n"
            "U-Received:\tby c.example.de; Mon\r\n"
            "ABS:\thans@a.example.de (Meier, Hans)\r\n"
            "U-To:\tuser@mybox.example.org\r\n"
            "U-cc:\tother@x.de\r\n"
            "BET:\tHallo J\x94rg\r\n"
            "U-Date:\tMon, 25 Sep 2000 14:00:00 +0200 (MEST)\r\n"
            "EDA:\t20000925120000W+2:00\r\n"
            "MID:\ta_b@a.example.de\r\n"
            "BEZ:\tp@x.de\r\n"
            "BEZ:\tr1@x.de\r\nBEZ:\tr2@x.de\r\n"
            "ANTWORT-AN:\ta@x.de\r\nANTWORT-AN:\th@x.de (Hans)\r\n"
            "EB:\tr@x.de\r\n"
            "MAILER:\tmutt\r\n"
            "CHARSET:\tISO1\r\n"
            "ROT:\ta.example.de!b.example.de!c.example.de\r\n"
            "WAB:\thans@a.example.de\r\n"
            "EMP:\tuser@mybox.example.org\r\nEMP:\tsysop@mybox.example.org\r\n" +
                std::string(gate));
  // The header pass stores the converted message id, with its blank turned into "_", and the From
  // with its name into record.
  EXPECT_STREQ(record.msgid, "a_b@a.example.de");
  EXPECT_STREQ(record.sender, "hans@a.example.de (Meier, Hans)");
  std::string log = readall(settings.maillog);
  // The log line carries the new message id, which shows the log is written after the header pass.
  EXPECT_NE(log.find("\thans@a.example.de\tuser@mybox.example.org\t<a_b@a.example.de>\t"),
            std::string::npos) << log;
}

// Only the part from ROT up to the first EMP is compared; the cases then differ only in ABS and
// WAB.
TEST_F(rfctest, MailEnvelopeSenderRules) {
  struct {
    const char *header;
    const char *envelope;
    std::string expect;  // lines from ROT to the EMP line
  } cases[] = {
      // No From: the envelope sender is ABS.
      {"\n", "env@x.de", "ROT:\tuplink\r\nABS:\tenv@x.de\r\n"},
      // Same sender (any case): no WAB.
      {"From: ENV@x.de\n\n", "env@x.de", "ROT:\tuplink\r\n"},
      // WAB needs exactly one "@" with a "." after it.
      {"From: a@x.de\n\n", "env@x.de", "ROT:\tuplink\r\nWAB:\tenv@x.de\r\n"},
      {"From: a@x.de\n\n", "env@host", "ROT:\tuplink\r\n"},
      {"From: a@x.de\n\n", "a@b@x.de", "ROT:\tuplink\r\n"},
      {"From: a@x.de\n\n", "x.de!env", "ROT:\tuplink\r\n"},
  };
  for (const auto &c : cases) {
    std::string got = mail(c.header, "u", c.envelope);
    // ROT always precedes EMP here, so to minus from is the length of the compared part.
    size_t from = got.find("ROT:"), to = got.find("EMP:");
    ASSERT_NE(from, std::string::npos) << got;
    EXPECT_EQ(got.substr(from, to - from), c.expect) << c.header << c.envelope;
  }
  // A missing empty line, a value cut off by the end and a name without colon each make the mail
  // pass return 1.
  mail("Subject: x\n", "u", "e@x.de", 1);
  mail("Subject: x", "u", "e@x.de", 1);
  mail("Subject x\n\n", "u", "e@x.de", 1);
}

// Fields converted once per mail: an empty first one does not count, later
// ones are skipped.
TEST_F(rfctest, MailFirstFields) {
  std::string got = mail(
      "From:\nFrom: a@b.de\nFrom: c@d.de\n"
      "Subject:\nSubject: eins\nSubject: zwei\n"
      "Date: 1 Jan 2000 10:00 GMT\nDate: 2 Jan 2000 10:00 GMT\n"
      "Message-ID:\nMessage-ID: <m1@x>\nMessage-ID: <m2@x>\n"
      "Received: by only.host\n"
      "\n",
      "u", "a@b.de");
  // The empty first From and Subject and the empty first Message-ID do not count. Every second
  // occurrence is skipped, and record keeps the first values.
  EXPECT_EQ(got,
            "ABS:\ta@b.de\r\nBET:\teins\r\n"
            "U-Date:\t1 Jan 2000 10:00 GMT\r\nEDA:\t20000101100000W+0:00\r\n"
            "MID:\tm1@x\r\nU-Received:\tby only.host\r\n"
            "ROT:\tonly.host\r\nEMP:\tu@mybox.example.org\r\n" + std::string(gate));
  EXPECT_STREQ(record.msgid, "m1@x");
  EXPECT_STREQ(record.sender, "a@b.de");
}

// Each host is "by" plus 60 letters plus ".de", 63 characters, or 64 with its "!". Fifteen hosts
// give 15*64-1 = 959 characters. A sixteenth would need 1023, so it and all later ones are left
// out, never cut.
TEST_F(rfctest, MailRouteIsBoundedTo999Characters) {
  std::string header;
  for (int i = 0; i < 30; i++) header += "Received: by " + std::string(60, char('a' + i % 26)) + ".de\n";
  std::string got = mail(header + "\n", "u", "e@x.de");
  size_t rot = got.find("ROT:\t");
  std::string route = got.substr(rot + 5, got.find("\r\n", rot) - rot - 5);
  EXPECT_LE(route.size(), 998u);
  EXPECT_EQ(route.size(), 15u * 64 - 1);  // whole hosts only
}

TEST_F(rfctest, CopyRfcHeader) {
  // A continuation after CRLF becomes byte 0xFF followed by the tab. The copy stops at the empty
  // line and never reaches the body.
  input("Subject: a\r\n\tb\nFrom: x\n\nbody");
  copyrfcheader(state, 0);
  EXPECT_EQ(output(), "_TARN-RFC:\tSubject: a\xff\tb\r\n_TARN-RFC:\tFrom: x\r\n");
  // Without an empty line, the copy runs to the end of the input and still closes the last line
  // with CRLF.
  input("A: 1\nB: 2");
  copyrfcheader(state, 0);
  EXPECT_EQ(output(), "_TARN-RFC:\tA: 1\r\n_TARN-RFC:\tB: 2\r\n");
}

}  // namespace
