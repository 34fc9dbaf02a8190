// Tests of the ZConnect -> RFC conversion of single messages.
#include "zc2rfc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "boards.h"
#include "commands.h"
#include "outgoing_testing.h"

using namespace outtest;

namespace {

// Appended to some converted addresses in the expected output, such as Reply-To in the news test
// and From when a WAB line is present.
const std::string suffix = NETDOMAINSUFFIX;
// The boundary that the expected multipart output is built from; its 42 comes from fixedclock,
// which every convt installs.
const std::string boundary = "============_==42==_============";

// Installed as zcboundaryclock so that the MIME boundary, and with it the expected text, is the
// same on every run.
long fixedclock() { return 42; }

// A message state reading a buffer from a temporary file and writing to memory.
struct convt {
  // Own copy of the buffer, kept for the lifetime of the state.
  std::string input;
  // Temporary file holding the buffer, so the reader gets a real seekable FILE whose size
  // zcsetinput can measure.
  FILE *in = nullptr;
  // Buffer and size filled in by open_memstream; they reflect the written text only after a flush
  // or close.
  char *outdata = nullptr;
  size_t outsize = 0;
  zcmessaget m;
  // The buffer is written and rewound before zcsetinput, so the measured size covers the whole
  // buffer and reading starts at byte 0.
  explicit convt(const std::string &buffer) : input(buffer) {
    in = tmpfile();
    fwrite(input.data(), 1, input.size(), in);
    rewind(in);
    zcsetinput(m, in);
    // Output goes to memory, so each test can compare the converted text as one string.
    m.output = open_memstream(&outdata, &outsize);
    zcboundaryclock = fixedclock;
  }
  // The memstream is closed before its buffer is freed, because the stream may still write to or
  // move outdata until it is closed.
  ~convt() {
    fclose(in);
    fclose(m.output);
    free(outdata);
  }
  // For tests that only need the result code; the mail and news flags are dropped.
  int header() {
    bool mail, news;
    return header(mail, news);
  }
  int header(bool &mail, bool &news) { return readzcheader(m, mail, news); }
  // Flushes first, so outdata and outsize include everything written so far; it may be called more
  // than once, as zcnewstouucp's test does.
  std::string output() {
    fflush(m.output);
    return std::string(outdata, outsize);
  }
  // Read position in the input, used to check where readzcheader and zcuuencode leave it.
  long position() { return ftell(in); }
};

// Each row is one complete buffer paired with the expected readzcheader result (0 read, 1 end of
// buffer, 2 damaged).
TEST(readzcheader, resultsForEndDamageAndMessages) {
  tempdirt dir;
  sitet site(dir.path);
  struct rowt {
    std::string buffer;
    int result;
  } rows[] = {
      {"", 1},                                               // empty buffer: no message
      {"EMP: /A\r\nLEN: 0\r\n\r\n", 0},                      // LEN 0: empty body
      {"EMP: /A\r\nLEN: 5\r\n\r\nabc", 2},                   // body runs past the end
      {"EMP: /A\r\n\r\n", 2},                                // no LEN
      {"EMP: /A\r\nLEN: 1\r\nLEN: 1\r\n\r\nx", 2},           // second LEN
      {"EMP: /A\r\nLEN: -1\r\n\r\n", 2},                     // negative LEN
      {"EMP: /A\r\nLEN: 99999999999\r\n\r\n", 2},            // LEN beyond 32 bits
      {"EMP: /A\r\nLEN: 0\r\n", 2},                          // ends inside the header
      {"LEN: 0\r\n", 2},                                     // ends after a LEN line only
      {"EMP: /A", 2},                                        // ends inside a value
      {"EMP: /A\rLEN: 0\r\n\r\n", 2},                        // CR without LF in a value
      {":x\r\nLEN: 0\r\n\r\n", 2},                           // ":" as first character
      {"E P: x\r\nLEN: 0\r\n\r\n", 2},                       // blank in a name
      {"EMP\r\nLEN: 0\r\n\r\n", 2},                          // CR inside a name
      {"\x84MP: x\r\nLEN: 0\r\n\r\n", 2},                    // 8-bit byte in a name
      {"\xff", 2},                                           // 0xFF byte, not the end
      {"\r\x0a", 2},                                         // empty line without LEN
      {"\rx", 2},                                            // CR at line start without LF
      {std::string(100, 'K') + ": v\r\nLEN: 0\r\n\r\n", 0},  // 100-character name
      {std::string(101, 'K') + ": v\r\nLEN: 0\r\n\r\n", 2},  // 101 characters
  };
  // A fresh convt for every row, so each buffer is read from its first byte with its own measured
  // size.
  for (const rowt &r : rows) {
    convt c(r.buffer);
    EXPECT_EQ(c.header(), r.result) << r.buffer;
  }
}

// Two messages in one buffer: the first checks stored items, cutting and flags; the second checks
// a binary message and the end of the buffer after it.
TEST(readzcheader, storesItemsAndSetsFlags) {
  tempdirt dir;
  sitet site(dir.path);
  // 1200 characters, longer than the 999 characters a stored value can hold.
  std::string longvalue(1200, 'v');
  std::string buffer = zcmessage({"EMP: /DE/TEST", "emp:\t \tuser@example.com", "TYP: mime",
                                  "KOM: 3", "KOM: 2", "X-Long: " + longvalue, "EMPTY:"},
                                 "ab\x84xyz") +
                       zcmessage({"ABS: a@b.zer", "TYP: BIN"}, "\x84");
  convt c(buffer);
  bool mail, news;
  ASSERT_EQ(c.header(mail, news), 0);
  EXPECT_TRUE(mail);
  EXPECT_TRUE(news);
  // LEN gives the body "ab", 0x84, "xyz", which is 6 bytes.
  EXPECT_EQ(c.m.length, 6);
  EXPECT_EQ(c.m.komlength, 2);  // the last KOM counts
  EXPECT_FALSE(c.m.binary);     // TYP MIME in any case stays text
  // KOM 2 covers only "ab", so the 0x84 in the third body byte does not set eightbit.
  EXPECT_FALSE(c.m.eightbit);   // only the first KOM bytes are tested
  // The stored lines are the EMP /DE/TEST line, the emp line, X-Long and EMPTY, at indices 0 to 3,
  // in input order.
  ASSERT_EQ(c.m.itemcount, 4u); // LEN, KOM, TYP are not stored
  // The name is stored as written; only zcheader ignores case.
  EXPECT_STREQ(c.m.items[1].name, "emp");
  EXPECT_STREQ(c.m.items[1].value, "user@example.com");  // blanks and tabs skipped
  EXPECT_EQ(strlen(c.m.items[2].value), 999u);           // values are cut to 999
  EXPECT_STREQ(c.m.items[3].value, "");
  // Both EMP lines match "Emp"; zcheader returns the first one.
  EXPECT_STREQ(zcheader(c.m, "Emp"), "/DE/TEST");
  EXPECT_EQ(zcheader(c.m, "BET"), nullptr);
  // The header reader leaves the input at the body, unchanged by the test.
  EXPECT_EQ(c.position(), (long)(buffer.find("ab\x84")));
  // Skips the 6 body bytes of the first message. readzcheader does not consume the body, so the
  // caller must do it before reading the next header.
  fseek(c.in, 6, SEEK_CUR);
  // The second message has ABS but no EMP, so neither the mail flag nor the news flag is set.
  ASSERT_EQ(c.header(mail, news), 0);
  EXPECT_FALSE(mail);
  EXPECT_FALSE(news);
  EXPECT_TRUE(c.m.binary);
  EXPECT_FALSE(c.m.eightbit);  // binary without comment: not tested
  // Skips the one body byte; after that the buffer is exhausted and readzcheader reports 1.
  fseek(c.in, 1, SEEK_CUR);
  EXPECT_EQ(c.header(), 1);
}

// The second message is written after zcsetinput measured only the first, and the test still
// expects it to be read with result 0.
TEST(readzcheader, acceptsMessagesAppendedAfterTheBufferWasMeasured) {
  tempdirt dir;
  sitet site(dir.path);
  std::string first = zcmessage({"EMP: /A"}, "one");
  convt c(first);
  std::string second = zcmessage({"EMP: /B"}, "two");
  // Appending at the end and flushing puts the second message into the file; rewind then starts
  // reading at the first message again.
  fseek(c.in, 0, SEEK_END);
  fwrite(second.data(), 1, second.size(), c.in);
  fflush(c.in);
  rewind(c.in);
  ASSERT_EQ(c.header(), 0);
  // Skips the 3-byte body "one" to reach the second header.
  fseek(c.in, 3, SEEK_CUR);
  ASSERT_EQ(c.header(), 0);
  EXPECT_STREQ(zcheader(c.m, "EMP"), "/B");
}

// 1000 X lines fill the item table, so the EMP line arrives as the 1001st header line.
TEST(readzcheader, keepsAtMost1000Items) {
  tempdirt dir;
  sitet site(dir.path);
  std::vector<std::string> lines;
  for (int i = 0; i < 1000; ++i) lines.push_back("X" + std::to_string(i) + ": v");
  lines.push_back("EMP: /DROPPED");
  // No KOM and no TYP BIN: the body is text, and its last byte is 8-bit.
  convt c(zcmessage(lines, "text \x84"));
  bool mail, news;
  ASSERT_EQ(c.header(mail, news), 0);
  EXPECT_EQ(c.m.itemcount, 1000u);
  // Flags are set from every header line read, even when the line is no longer stored.
  EXPECT_TRUE(news);  // the EMP line is not stored, but it counts
  EXPECT_TRUE(c.m.eightbit);  // text without KOM: the whole body is tested
}

TEST(zcnewstouucp, writesArticleHeaderAndBody) {
  tempdirt dir;
  sitet site(dir.path);
  loadboardtable();
  convt c(zcmessage({"EMP: /DE/COMM/MISC", "EMP: user@example.com", "EMP: /Z-NETZ/ALT/Test",
                     "ABS: hans@mybox.zer (Hans M\x81ller)", "BET: Re^2: Gr\x81\xe1""e",
                     "EDA: 19991231235959W+1", "LDA: 20000101000000W+0", "MID: abc@mybox.zer",
                     "ROT: hub!other", "BEZ: a@x", "BEZ:", "BEZ: b@y", "STICHWORT: eins",
                     "STICHWORT: zw\x94lf", "ORG: Verein", "MAILER: ZC 1.0", "GATE: Gat\x84",
                     "PGP-KEY: 123", "TELEFON:", "U-X-No-Archive: yes",
                     "U-NNTP-Posting-Host: host", "ANTWORT-AN: rep@mybox.zer",
                     "ZUSAMMENFASSUNG: kurz", "U-CONTROL: cancel <x>", "U-APPROVED: mod",
                     "DISKUSSION-IN: /DE/ALT/Diskussion", "DISKUSSION-IN: x@y.de"},
                    "a\r\nb\r"));
  ASSERT_EQ(c.header(), 0);
  zcnewstouucp(c.m);
  EXPECT_EQ(c.output(),
            "X-ZC-PGP-KEY: 123\n"
            "X-ZC-TELEFON: \n"
            "X-No-Archive: yes\n"
            "NNTP-Posting-Host: host\n"
            "Reply-To: rep@mybox.zer" + suffix + "\n"
            "X-Mailer: ZC 1.0\n"
            "Message-ID: <abc@mybox.zer>\n"
            "Organization: Verein\n"
            "Summary: kurz\n"
            "X-Gateway: ZCONNECT UU mybox.do.main [ZGATE BETA vom 25.09.2000], Gatae\n"
            "References: <a@x> <b@y>\n"
            "Keywords: eins, zwoelf\n"
            "From: hans@mybox.zer (Hans Mueller)\n"
            "Subject: Re: Gruesse\n"
            "Date: 31 Dec 1999 23:59:59 GMT\n"
            "Expires: 01 Jan 2000 00:00:00 GMT\n"
            "Path: hub!other!hans\n"
            "Control: cancel <x>\n"
            "Approved: mod\n"
            "Newsgroups: de.comm.misc,z-netz.alt.test\n"
            "Followup-To: de.alt.diskussion,poster\n"
            "Distribution: world\n"
            "\n"
            "a\nb\n");
  // written counts every byte of the article, header and body, as produced by this one call.
  EXPECT_EQ(c.m.written, c.output().size());
}

// The raw LF bytes are removed from the values in the expected output, so "control:" and
// "Approved:" stay inside the Newsgroups and Message-ID lines. With WAB present, Path uses WAB's
// local part w and a Sender line is added.
TEST(zcnewstouucp, pathPrefersWabAndKeepsRawValuesOnOneLine) {
  tempdirt dir;
  sitet site(dir.path);
  loadboardtable();
  // LF bytes inside values must not start header lines of their own.
  convt c(zcmessage({"EMP: /A/B\ncontrol: rmgroup x", "ABS: a@mybox.zer", "WAB: w@other.zer",
                     "ROT: r1", "MID: m\nApproved: x"},
                    ""));
  ASSERT_EQ(c.header(), 0);
  zcnewstouucp(c.m);
  EXPECT_EQ(c.output(),
            "Message-ID: <mApproved: x>\n"
            "X-Gateway: ZCONNECT UU mybox.do.main [ZGATE BETA vom 25.09.2000]\n"
            "From: a@mybox.zer" + suffix + "\n"
            "Sender: w@other.zer" + suffix + "\n"
            "Path: r1!w\n"
            "Newsgroups: a.bcontrol: rmgroup x\n"
            "Distribution: world\n"
            "\n"
            "\n");
}

// Each row is converted as a news article to the board /T. Rows differ only in the CHARSET line,
// the message's own MIME lines and the body bytes, which decide the MIME lines and whether cp437
// conversion happens.
TEST(zcheadertouucp, charsetAndEightBitDecideMimeLines) {
  tempdirt dir;
  sitet site(dir.path);
  struct rowt {
    std::vector<std::string> lines;
    std::string body;
    std::string mime;  // MIME lines of the header
    std::string text;  // converted body
  } rows[] = {
      // No CHARSET: cp437 converted to ISO 8859-1, declared as 8bit.
      {{}, "\x84", "MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\n"
                   "Content-Transfer-Encoding: 8bit\n", "\xe4\n"},
      // CHARSET ISO1: copied unchanged.
      {{"CHARSET: iso1"}, "\xe4", "MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\n"
                                  "Content-Transfer-Encoding: 8bit\n", "\xe4\n"},
      // Five characters: no charset, no conversion.
      {{"CHARSET: ISO15"}, "\x84", "MIME-Version: 1.0\nContent-Type: text/plain; charset=\n"
                                   "Content-Transfer-Encoding: 8bit\n", "\x84\n"},
      // Seven-bit text: no MIME lines.
      {{}, "plain", "", "plain\n"},
      // The message's own MIME headers win and stop the conversion.
      {{"U-MIME-Version: 1.0", "U-Content-Type: text/plain; charset=cp437",
        "U-Content-Transfer-Encoding: 8bit"},
       "\x84", "MIME-Version: 1.0\nContent-Type: text/plain; charset=cp437\n"
               "Content-Transfer-Encoding: 8bit\n", "\x84\n"},
  };
  // EMP /T is put first in every row, so each message is news and converts through zcnewstouucp.
  for (const rowt &r : rows) {
    std::vector<std::string> lines = r.lines;
    lines.insert(lines.begin(), "EMP: /T");
    convt c(zcmessage(lines, r.body));
    ASSERT_EQ(c.header(), 0);
    zcnewstouucp(c.m);
    // Everything apart from the MIME lines and the body is the same in each row: the gateway line,
    // then the MIME lines, then the group, the distribution and the empty line.
    std::string expected = "X-Gateway: ZCONNECT UU mybox.do.main [ZGATE BETA vom 25.09.2000]\n" +
                           r.mime + "Newsgroups: t\nDistribution: world\n\n" + r.text;
    EXPECT_EQ(c.output(), expected) << r.body;
  }
}

TEST(zcmailtouucp, writesEnvelopeHeaderRecipientsAndMailLog) {
  tempdirt dir;
  sitet site(dir.path);
  convt c(zcmessage({"EMP: fritz%example.com@UUCP.zer", "EMP: Otto@Other.ZER (Otto)",
                     "EMP: /DE/BOARD", "KOP: k@mybox.zer", "KOP: /NOT/MAIL", "KOP: k2@x.de",
                     "ABS: hans@mybox.zer (Hans)", "EDA: 20000102030405W+0", "BET: Re^1:Hall\x94",
                     "MID: m1@mybox.zer", "EB:", "BEZ: ref@x", "O-EDA: 19990101101010W+0"},
                    "\x84\r\n"));
  ASSERT_EQ(c.header(), 0);
  // Starts empty because zcmailtouucp appends to what rcpt already holds.
  char rcpt[zcrcptsize] = "";
  EXPECT_TRUE(zcmailtouucp(c.m, rcpt));
  std::string mail = c.output();
  EXPECT_EQ(mail,
            "From hans 02 Jan 2000 03:04:05 GMT remote from mybox.do.main\n"
            "Received: by mybox.do.main (ZGATE vom 25.09.2000)\n"
            "\twith ZConnect; 02 Jan 2000 03:04:05 GMT\n"
            "From: hans@mybox.zer (Hans)\n"
            "Message-ID: <m1@mybox.zer>\n"
            "X-Gateway: ZCONNECT UU mybox.do.main [ZGATE BETA vom 25.09.2000]\n"
            "In-Reply-To: <ref@x>\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=iso-8859-1\n"
            "Content-Transfer-Encoding: 8bit\n"
            "Subject: Re^1:Hall\x94\n"  // a mail's subject stays as it is
            "Date: 01 Jan 1999 10:10:10 GMT\n"
            "Return-Receipt-To: hans@mybox.zer\n"
            "To: fritz@example.com,otto@other.zer\n"
            "cc: k@mybox.zer,k2@x.de\n"
            "\n"
            "\xe4\n");
  EXPECT_STREQ(rcpt, "fritz@example.com otto@other.zer");
  // Expects one log line for each of the two mail recipients. The expected tails start 19
  // characters into each line, followed by tab-separated sender, raw EMP value, message ID in
  // angle brackets and the size of the written mail.
  std::string log = site.maillog();
  std::string tail1 = "\thans@mybox.zer\tfritz%example.com@UUCP.zer\t<m1@mybox.zer>\t" +
                      std::to_string(mail.size()) + "\n";
  std::string tail2 = "\thans@mybox.zer\tOtto@Other.ZER\t<m1@mybox.zer>\t" +
                      std::to_string(mail.size()) + "\n";
  // Start of the second log line; find returns npos when there is no LF, and npos + 1 wraps to 0,
  // which the assertion rejects.
  size_t line2 = log.find('\n') + 1;
  ASSERT_NE(line2, 0u);
  EXPECT_EQ(log.substr(19, line2 - 19), tail1) << log;
  EXPECT_EQ(log.substr(line2 + 19), tail2) << log;
}

TEST(zcmailtouucp, oemRecipientsWabSenderAndMissingHeaders) {
  tempdirt dir;
  sitet site(dir.path);
  {
    // OEM replaces the To address, while rcpt and the log still use the EMP address. WAB takes the
    // place of ABS in the envelope line and the log sender, and EB's address loses its name in
    // Return-Receipt-To.
    convt c(zcmessage({"EMP: a@x.de", "OEM: orig@y.de", "ABS: abs@mybox.zer",
                       "WAB: wab@other.zer", "EDA: 20000102030405W+0", "EB: eb@z.de (Name)"},
                      ""));
    ASSERT_EQ(c.header(), 0);
    char rcpt[zcrcptsize] = "";
    EXPECT_TRUE(zcmailtouucp(c.m, rcpt));
    EXPECT_EQ(c.output(),
              "From other.zer" + suffix + "!wab 02 Jan 2000 03:04:05 GMT remote from mybox.do.main\n"
              "Received: by mybox.do.main (ZGATE vom 25.09.2000)\n"
              "\twith ZConnect; 02 Jan 2000 03:04:05 GMT\n"
              "From: abs@mybox.zer" + suffix + "\n"
              "X-Gateway: ZCONNECT UU mybox.do.main [ZGATE BETA vom 25.09.2000]\n"
              "Date: 02 Jan 2000 03:04:05 GMT\n"
              "Return-Receipt-To: eb@z.de\n"
              "To: orig@y.de\n"
              "\n"
              "\n");
    EXPECT_STREQ(rcpt, "a@x.de");
    EXPECT_NE(site.maillog().find("\twab@other.zer\ta@x.de\t<<none>>\t"), std::string::npos);
  }
  // strcmp is nonzero for the other name, so each round adds every line but the missing one.
  // Without ABS or EDA nothing is written and rcpt stays empty.
  for (const char *missing : {"ABS", "EDA"}) {
    std::vector<std::string> lines{"EMP: a@x.de"};
    if (strcmp(missing, "ABS")) lines.push_back("ABS: a@b.zer");
    if (strcmp(missing, "EDA")) lines.push_back("EDA: 20000102030405W+0");
    convt c(zcmessage(lines, "body"));
    ASSERT_EQ(c.header(), 0);
    char rcpt[zcrcptsize] = "";
    EXPECT_FALSE(zcmailtouucp(c.m, rcpt)) << missing;
    EXPECT_EQ(c.output(), "");
    EXPECT_STREQ(rcpt, "");
  }
}

TEST(zcmailtouucp, mailLogKeepsOneLineOfFourFieldsPerRecipient) {
  tempdirt dir;
  sitet site(dir.path);
  // Tabs and LFs inside the sender, recipient and message ID would add fields or lines to the log;
  // the expected line has them removed.
  convt c(zcmessage({"EMP: a\tb@x.de\nforged", "ABS: s\n@mybox.zer", "MID: m\t1\n2",
                     "EDA: 20000102030405W+0"},
                    ""));
  ASSERT_EQ(c.header(), 0);
  char rcpt[zcrcptsize] = "";
  ASSERT_TRUE(zcmailtouucp(c.m, rcpt));
  std::string log = site.maillog();
  // Exactly one LF: each recipient gives one log line, whatever its values held.
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(log.substr(19), "\ts@mybox.zer\tab@x.deforged\t<m12>\t" +
                                std::to_string(c.output().size()) + "\n");
}

TEST(zcmailtouucp, recipientTextStaysWithin1997Characters) {
  tempdirt dir;
  sitet site(dir.path);
  std::vector<std::string> lines{"ABS: a@b.zer", "EDA: 20000102030405W+0"};
  // Values are cut to 499 characters before the conversion: four addresses
  // of 499 characters, the fourth does not fit any more.
  for (char c : std::string("abcd")) lines.push_back("EMP: " + std::string(1, c) + "@" + std::string(600, c));
  lines.push_back("EMP: short@x.de");
  convt c(zcmessage(lines, ""));
  ASSERT_EQ(c.header(), 0);
  char rcpt[zcrcptsize] = "";
  ASSERT_TRUE(zcmailtouucp(c.m, rcpt));
  // One character, "@" and 497 copies: the 499 characters that remain of each long EMP value.
  auto addr = [](char c) { return std::string(1, c) + "@" + std::string(497, c); };
  EXPECT_EQ(std::string(rcpt), addr('a') + " " + addr('b') + " " + addr('c') + " short@x.de");
  EXPECT_LE(strlen(rcpt), 1997u);
}

// Every row is a binary news message; the expected text runs from MIME-Version to the closing
// boundary. The first KOM bytes, if any, form a text part; the rest is uuencoded under FILE or
// binaer.zer. A top-level 8bit line appears only when the comment holds an 8-bit byte.
TEST(zcbodytouucp, binaryMessagesBecomeMultipartWithUuencodedPart) {
  tempdirt dir;
  sitet site(dir.path);
  struct rowt {
    std::vector<std::string> lines;
    std::string body;
    std::string expected;  // from the MIME-Version line on
  } rows[] = {
      // File name with an extension of the table (case ignored), no comment.
      {{"FILE: bild.GIF"}, "abc",
       "MIME-Version: 1.0\n"
       "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n"
       "Newsgroups: t\nDistribution: world\n\n"
       "--" + boundary + "\n"
       "Content-Type: image/gif; name=\"bild.GIF\"\n"
       "Content-Transfer-Encoding: x-uuencode\n\n"
       "begin 644 bild.GIF\n#86)C\n`\nend\n"
       "--" + boundary + "--\n"},
      // No file name: binaer.zer, octet-stream. Zero bits are written as "`".
      {{}, std::string("\0\0\0\xff", 4),
       "MIME-Version: 1.0\n"
       "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n"
       "Newsgroups: t\nDistribution: world\n\n"
       "--" + boundary + "\n"
       "Content-Type: application/octet-stream\n"
       "Content-Transfer-Encoding: x-uuencode\n\n"
       "begin 644 binaer.zer\n$````_P``\n`\nend\n"
       "--" + boundary + "--\n"},
      // Comment part with an umlaut, unknown extension, umlaut in the name.
      {{"KOM: 4", "FILE: Gr\x94\xe1""e.xyz"}, "Hi\x84\rZZ",
       "MIME-Version: 1.0\n"
       "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n"
       "Content-Transfer-Encoding: 8bit\n"
       "Newsgroups: t\nDistribution: world\n\n"
       "--" + boundary + "\n"
       "Content-Type: text/plain; charset=\"iso-8859-1\"\n"
       "Content-Transfer-Encoding: 8bit\n\n"
       "Hi\xe4\n\n"
       "--" + boundary + "\n"
       "Content-Type: application/octet-stream; name=\"Groesse.xyz\"\n"
       "Content-Transfer-Encoding: x-uuencode\n\n"
       "begin 644 Groesse.xyz\n\"6EH`\n`\nend\n"
       "--" + boundary + "--\n"},
      // A comment length beyond the body is cut to the body.
      {{"KOM: 99"}, "ok",
       "MIME-Version: 1.0\n"
       "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n"
       "Newsgroups: t\nDistribution: world\n\n"
       "--" + boundary + "\n"
       "Content-Type: text/plain; charset=\"iso-8859-1\"\n\n"
       "ok\n\n"
       "--" + boundary + "\n"
       "Content-Type: application/octet-stream\n"
       "Content-Transfer-Encoding: x-uuencode\n\n"
       "begin 644 binaer.zer\n`\nend\n"
       "--" + boundary + "--\n"},
  };
  // Each message is followed by a second one for /NEXT, which reads correctly only if the
  // conversion consumed exactly LEN body bytes.
  for (const rowt &r : rows) {
    std::vector<std::string> lines = r.lines;
    lines.insert(lines.begin(), "EMP: /T");
    // TYP BIN is what makes each message binary.
    lines.push_back("TYP: BIN");
    std::string buffer = zcmessage(lines, r.body) + zcmessage({"EMP: /NEXT"}, "");
    convt c(buffer);
    ASSERT_EQ(c.header(), 0);
    zcnewstouucp(c.m);
    EXPECT_EQ(c.output(),
              "X-Gateway: ZCONNECT UU mybox.do.main [ZGATE BETA vom 25.09.2000]\n" + r.expected);
    // Exactly the body was consumed: the next message follows.
    EXPECT_EQ(c.header(), 0);
    // The second header was found exactly after the first message's body.
    EXPECT_STREQ(zcheader(c.m, "EMP"), "/NEXT");
  }
}

// Decodes uuencoded lines (without begin/end) back to bytes.
std::string uudecode(const std::string &text) {
  // Undoes uuencoding line by line: the first character gives the byte count, and each further
  // group of four characters gives three bytes.
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // "& 0x3f" turns "`" (0x60) into 0, the same as a blank, so both zero forms decode alike.
    int n = (line[0] - 0x20) & 0x3f;
    for (size_t i = 1; n > 0; i += 4) {
      int v[4];
      for (int k = 0; k < 4; ++k) v[k] = (line[i + k] - 0x20) & 0x3f;
      char b[3] = {(char)(v[0] << 2 | v[1] >> 4), (char)(v[1] << 4 | v[2] >> 2),
                   (char)(v[2] << 6 | v[3])};
      // The last group of a line may stand for only 1 or 2 real bytes, so only n of its 3 bytes
      // are kept; for example, a count of 4 keeps 3 and then 1.
      out.append(b, n < 3 ? n : 3);
      n -= 3;
    }
  }
  return out;
}

TEST(zcuuencode, roundTripsLargeBodiesInLinesOf45Bytes) {
  tempdirt dir;
  sitet site(dir.path);
  std::string body;
  // 100000 bytes whose values run over 0..250 in a scattered order, many lines long.
  for (int i = 0; i < 100000; ++i) body += (char)(i * 7919 % 251);
  // The trailing "NEXT" checks that zcuuencode reads exactly count bytes and stops before it.
  std::string buffer = body + "NEXT";
  convt c(buffer);
  // The input is set directly, without a header read, since only the encoder is tested.
  c.m.input = c.in;
  std::string longname(70, 'x');
  copytext(c.m.filename, sizeof c.m.filename, longname.c_str());
  zcuuencode(c.m, (long)body.size());
  std::string out = c.output();
  // The 70-character file name shows as 59 characters in the begin line.
  std::string begin = "begin 644 " + std::string(59, 'x') + "\n";
  ASSERT_EQ(out.substr(0, begin.size()), begin);
  // The data ends with a zero-length line "`", then "end".
  ASSERT_EQ(out.substr(out.size() - 6), "`\nend\n");
  std::string lines = out.substr(begin.size(), out.size() - begin.size() - 6);
  // No blank in the data lines: zero six-bit values are written as "`".
  EXPECT_EQ(lines.find(' '), std::string::npos);
  // A full line holds 45 bytes: the length character "M" (32 + 45), 60 data characters and the LF
  // make 62.
  EXPECT_EQ(lines.substr(0, 62).back(), '\n');  // "M" + 60 characters + LF
  EXPECT_EQ(lines[0], 'M');
  EXPECT_EQ(uudecode(lines), body);
  // The input is left right after the body, before "NEXT".
  EXPECT_EQ(c.position(), (long)body.size());
}

TEST(zctexttouucp, lineEndsControlsAndConversion) {
  tempdirt dir;
  sitet site(dir.path);
  struct rowt {
    std::string body;
    bool convert;
    std::string text;
  } rows[] = {
      {"a\r\nb\r", false, "a\nb\n"},                      // CR LF -> LF, last LF added
      {"a\rb", false, "a\nb\n"},                          // lone CR -> LF
      {"a\r\r\nb\n", false, "a\n\nb\n"},                  // CR CR LF: two line ends
      {"t\tx\x01\x1b[0m\x7f", false, "t\tx[0m\x7f\n"},    // controls dropped, TAB kept
      {std::string("n\0ul", 4), false, "nul\n"},          // NUL dropped
      {"", false, "\n"},                                  // empty body: one LF
      {"\x84\x94\x81\xe1\xb3", true, "\xe4\xf6\xfc\xdf|"},  // cp437 -> ISO 8859-1
      {"\x84", false, "\x84\n"},                          // unconverted
  };
  // Each row reads its body straight from the file with conversion set per row.
  for (const rowt &r : rows) {
    convt c(r.body);
    c.m.input = c.in;
    c.m.convert = r.convert;
    zctexttouucp(c.m, (long)r.body.size());
    // The rows list the text without the final LF the conversion always adds, unless it already
    // ends with one.
    std::string expected = r.text.back() == '\n' ? r.text : r.text + "\n";
    EXPECT_EQ(c.output(), expected) << r.body;
  }
  // A CR at the end of one 16384-byte block and LF at the start of the next.
  std::string big = std::string(16383, 'x') + "\r\ny";
  convt c(big);
  c.m.input = c.in;
  zctexttouucp(c.m, (long)big.size());
  EXPECT_EQ(c.output(), std::string(16383, 'x') + "\ny\n");
}

TEST(zcdatetouucp, formatsIndependentOfTimeZone) {
  struct rowt {
    const char *eda;
    const char *rfc;
  } rows[] = {
      {"19991231235959W+1", "31 Dec 1999 23:59:59 GMT"},  // zone part ignored
      {"20000101000000W-5", "01 Jan 2000 00:00:00 GMT"},
      {"20000001120000W+0", "01 Jan 2000 12:00:00 GMT"},  // month 0 -> Jan
      {"20001301120000W+0", "01 Dec 2000 12:00:00 GMT"},  // month 13 -> Dec
      {"20000615", "15 Jun 2000 00:00:00 GMT"},           // short: missing digits are 0
      {"", "00 Jan 0000 00:00:00 GMT"},
      {"2000\n615120000", "15 Jun 2000 12:00:00 GMT"},    // no control reaches the header
      {"19991231 3\x84" "59", "31 Dec 1999  3:\x84" "5:90 GMT"},  // other bytes as they stand
  };
  // The same rows under four time zones: the output must not depend on the local zone.
  for (const char *tz : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata"}) {
    setenv("TZ", tz, 1);
    tzset();
    for (const rowt &r : rows) {
      char out[64];
      zcdatetouucp(r.eda, out, sizeof out);
      EXPECT_STREQ(out, r.rfc) << r.eda << " TZ=" << tz;
    }
  }
  // Puts the process back on its default zone for the tests that follow.
  unsetenv("TZ");
  tzset();
}

// Reply counters in any case become "Re:", one blank after the colon is skipped, and cp437 letters
// are spelled out in ASCII.
TEST(zcsubjecttouucp, normalisesReplies) {
  struct rowt {
    const char *in;
    const char *out;
  } rows[] = {
      {"Re^3: Hallo", "Re: Hallo"},  // counter, colon, blank
      {"RE^2:Test", "Re: Test"},     // any case, no blank
      {"re^:  x", "Re:  x"},          // one blank only is skipped
      {"Re: schon", "Re: schon"},     // plain Re: stays
      {"Antwort", "Antwort"},
      {"\x9A""ber Gr\x94\xe1""e", "Ueber Groesse"},
      {"Re^5 \x84", "Re: ae"},
  };
  for (const rowt &r : rows) {
    char out[200];
    zcsubjecttouucp(r.in, out, sizeof out);
    EXPECT_STREQ(out, r.out) << r.in;
  }
}

TEST(mimetypetable, has97RowsAndLooksUpIgnoringCase) {
  // The declared row count is checked against the table's real length.
  EXPECT_EQ(sizeof mimetypetable / sizeof mimetypetable[0], 97u);
  struct rowt {
    const char *ext;
    const char *type;
  } rows[] = {
      {"gif", "image/gif"},    {"GIF", "image/gif"},
      {"z", "application/x-compressed"},  {"tgz", "application/x-tar"},
      {"txt", "text/plain"},   {"html", "text/html"},
      {"zip", "application/x-zip-compressed"},
      {"mime", "www/mime"},    {"texinfo", "application/x-texinfo"},
  };
  for (const rowt &r : rows) EXPECT_STREQ(zcmimetype(r.ext), r.type) << r.ext;
  EXPECT_EQ(zcmimetype("xyz"), nullptr);
  EXPECT_EQ(zcmimetype(""), nullptr);
  // Every row must be found by its own extension, and its encoding and category must each be a
  // substring of the listed words.
  for (const mimetypet &row : mimetypetable) {
    EXPECT_NE(zcmimetype(row.extension), nullptr);
    EXPECT_TRUE(strstr("binary 8bit 7bit x-compress x-gzip macbinary mac-binhex40 zip",
                       row.encoding)) << row.extension;
    EXPECT_TRUE(strstr("binary text sound movie image", row.category)) << row.extension;
  }
}

// The menu reads its choices and the date from standard input and prints to standard output, both
// redirected here.
TEST(zc2uucpmenu, convertsTypedDates) {
  // Keys and the date line come from a pipe on standard input.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Keys: an invalid "x", choice 1 with a CR LF date, choice 1 with a short LF date, then 0 to
  // quit. The "x" adds nothing to the expected output.
  std::string keys = "x1" "19991231235959W+1\r\n" "1" "20000615\n" "0";
  ASSERT_EQ(write(fds[1], keys.data(), keys.size()), (ssize_t)keys.size());
  // Closing the write end lets the menu see end of input after the keys instead of blocking.
  close(fds[1]);
  // The real standard input is saved so it can be put back after the menu returns.
  int saved = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  testing::internal::CaptureStdout();
  zc2uucpmenu();
  std::string out = testing::internal::GetCapturedStdout();
  // Restores standard input before the comparison, so the following tests read from it as before.
  dup2(saved, STDIN_FILENO);
  close(saved);
  // The menu text is printed again before each choice; 0x84 stays a raw byte in it.
  std::string menu = "\nZC2UUCP: Modul w\x84hlen:\n\n0 - Quit\n1 - zcdatetouucp\n\nWahl: ";
  EXPECT_EQ(out, menu + "1\n\nEDA: Date: 31 Dec 1999 23:59:59 GMT\n" + menu +
                     "1\n\nEDA: Date: 15 Jun 2000 00:00:00 GMT\n" + menu + "0\n");
}

}  // namespace
