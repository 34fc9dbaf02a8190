// Command 6 end to end: the built zgate, copied beside its own zgate.cfg,
// converts news batches into a ZConnect buffer that is read back message by
// message.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zcreader.h"

namespace {

// Takes the directory from the environment variable TARN_BIN_DIR when it is set and not empty,
// otherwise from the TARN_BIN_DIR macro given at build time.
std::string bindir() {
  const char *env = getenv("TARN_BIN_DIR");
  return env && *env ? env : TARN_BIN_DIR;
}

// A file that cannot be opened gives an empty string, so a log file that was never written
// compares equal to "".
std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void spit(const std::string &path, const std::string &data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

// Frames text as one rnews batch entry whose count is the byte length of text; "x\n", for example,
// becomes "#! rnews 2\nx\n".
std::string article(const std::string &text) {
  return "#! rnews " + std::to_string(text.size()) + "\n" + text;
}

// Each test gets its own temporary directory holding a copy of the built zgate, a zgate.cfg whose
// homedir, logfile and tempdir all point into that directory, and a newsgroup table.
class incoming : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zgate-in.XXXXXX";
    // mkdtemp fills in the XXXXXX of tmpl in place, so tmpl holds the created name afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(system(("cp '" + bindir() + "/zgate' '" + dir + "/zgate' && mkdir '" + dir +
                      "/system'").c_str()),
              0);
    spit(dir + "/zgate.cfg", "site=mybox\ndomain=example.org\nhomedir=" + dir +
                                 "\nlogfile=" + dir + "/zgate.log\ntempdir=" + dir + "\n");
    // Maps de.* under /DE/ and control to /netz/control; the tests expect these boards
    // upper-cased, as in "/DE/TEST" and "/NETZ/CONTROL".
    spit(dir + "/system/newsgrps", "de.* = /DE/*\ncontrol = /netz/control\n");
  }
  void TearDown() override { system(("rm -rf '" + dir + "'").c_str()); }

  // Runs command 6 on batch; returns the exit status.
  int run(const std::string &batch, const std::string &site = "uplink") {
    spit(dir + "/batch", batch);
    // The batch is always "batch" and the output buffer always "zcbuf" inside dir, with stdout and
    // stderr captured to files there.
    std::string cmd = "cd '" + dir + "' && ./zgate 6 batch zcbuf " + site + " 2>stderr.txt >stdout.txt";
    int st = system(cmd.c_str());
    // A run ended by a signal reports -1, which no test accepts.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::vector<zcreadmessaget> buffer() {
    std::vector<zcreadmessaget> m;
    std::string error;
    // readzcbuffer adds messages as it goes, so on a parse failure the test fails with the
    // reader's error while m still holds the messages before the bad one.
    EXPECT_TRUE(readzcbuffer(slurp(dir + "/zcbuf"), m, &error)) << error;
    return m;
  }
  std::string log() { return slurp(dir + "/zgate.log"); }
  std::string dir;
};

const std::string gate = "RFC1036/822 UU mybox.example.org [ZGATE BETA vom 25.09.2000]";

TEST_F(incoming, RepresentativeArticles) {
  // Each source line holds quoted-printable escapes and a soft break "=\r\n". The expected text
  // drops the soft break and ends each line in CR LF.
  std::string big;  // over 16 KB, quoted-printable with soft breaks
  std::string bigexpect;
  for (int i = 0; big.size() < 40000; i++) {
    big += "Zeile " + std::to_string(i) + " Gr=FC=DFe, ein langer =\r\nText\n";
    bigexpect += "Zeile " + std::to_string(i) + " Gr\x81\xe1" "e, ein langer Text\r\n";
  }
  std::string batch =
      article("Path: news.a.de!not-for-mail\nFrom: Hans Meier <hans@a.de>\n"
              "Newsgroups: de.test\nSubject: Einfach\nDate: Mon, 25 Sep 2000 14:00:00 +0200\n"
              "Message-ID: <plain@a.de>\nLines: 2\n\nHallo,\nWelt\n") +
      article("From: b@b.de\nNewsgroups: de.test\nSubject: =?ISO-8859-1?Q?K=E4se?=\n"
              "MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\n"
              "Content-Transfer-Encoding: quoted-printable\n\nK=E4se und =\r\nM=FCsli\n") +
      article("From: c@c.de\nNewsgroups: de.test,de.comp\nSubject: Anhang\nMIME-Version: 1.0\n"
              "Content-Type: multipart/mixed; boundary=\"xx\"\n\n--xx\n\xe4\n--xx--\n") +
      article("From: d@d.de\nNewsgroups: de.test\nSubject: cmsg cancel <plain@a.de>\n"
              "Control: cancel <plain@a.de>\n\ncancel\n") +
      article("From: e@e.de (Eva)\nNewsgroups: de.test\nSubject: Frage\n"
              "Followup-To: poster\nReply-To: eva@e.de\n\n?\n") +
      article("From: f@f.de\nNewsgroups: de.test\nSubject: Re: Frage\n"
              "References: <q1@e.de> <q2@e.de>\nKeywords: eins, zwei\n\nAntwort\n") +
      article("From: g@g.de\nNewsgroups: de.test\nSubject: Gross\n"
              "Content-Transfer-Encoding: quoted-printable\n\n" + big);
  // ASSERT stops the test here so the indexing of m below never runs on a failed conversion.
  ASSERT_EQ(run(batch), 0);
  auto m = buffer();
  ASSERT_EQ(m.size(), 7u);

  // The Lines header is not carried over. The date 14:00 at +0200 becomes EDA 120000 with
  // "W+2:00". LEN 14 counts "Hallo,\r\nWelt\r\n" as 6+2+4+2 bytes.
  EXPECT_EQ(m[0].lines, (std::vector<std::pair<std::string, std::string>>{
                            {"ROT", "news.a.de!not-for-mail"},
                            {"ABS", "hans@a.de (Hans Meier)"},
                            {"BET", "Einfach"},
                            {"U-Date", "Mon, 25 Sep 2000 14:00:00 +0200"},
                            {"EDA", "20000925120000W+2:00"},
                            {"MID", "plain@a.de"},
                            {"EMP", "/DE/TEST"},
                            {"GATE", gate},
                            {"LEN", "14"}}));
  // Each LF of the article body becomes CR LF.
  EXPECT_EQ(m[0].body, "Hallo,\r\nWelt\r\n");

  // For plain text with a charset and quoted-printable, no U- lines are kept for the MIME headers;
  // only CHARSET is added and the body is decoded.
  EXPECT_EQ(m[1].keys(), (std::vector<std::string>{"ABS", "BET", "CHARSET", "EMP", "GATE", "LEN"}));
  EXPECT_EQ(m[1].get("BET"), "K\x84se");
  EXPECT_EQ(m[1].get("CHARSET"), "ISO1");
  EXPECT_EQ(m[1].body, "K\xe4se und M\xfcsli\r\n");

  // A multipart article keeps its MIME headers as U- lines after GATE, and each of its two
  // newsgroups gives one EMP line in order.
  EXPECT_EQ(m[2].keys(), (std::vector<std::string>{"ABS", "BET", "EMP", "EMP", "GATE",
                                                   "U-MIME-Version", "U-Content-Type", "LEN"}));
  EXPECT_EQ(m[2].all("EMP"), (std::vector<std::string>{"/DE/TEST", "/DE/COMP"}));
  EXPECT_EQ(m[2].get("U-Content-Type"), "multipart/mixed; boundary=\"xx\"");
  EXPECT_EQ(m[2].body, "--xx\r\n\xe4\r\n--xx--\r\n");

  // A Control header gives STAT CTL, and the board comes from the control mapping rather than from
  // de.test.
  EXPECT_EQ(m[3].keys(), (std::vector<std::string>{"ABS", "BET", "U-Control", "STAT", "EMP",
                                                   "GATE", "LEN"}));
  EXPECT_EQ(m[3].get("STAT"), "CTL");
  EXPECT_EQ(m[3].get("EMP"), "/NETZ/CONTROL");

  EXPECT_EQ(m[4].keys(), (std::vector<std::string>{"ABS", "BET", "ANTWORT-AN", "EMP",
                                                   "DISKUSSION-IN", "GATE", "LEN"}));
  EXPECT_EQ(m[4].get("DISKUSSION-IN"), "eva@e.de");

  // References are split into one BEZ line per id and Keywords into one STICHWORT line per
  // comma-separated word.
  EXPECT_EQ(m[5].all("BEZ"), (std::vector<std::string>{"q1@e.de", "q2@e.de"}));
  EXPECT_EQ(m[5].all("STICHWORT"), (std::vector<std::string>{"eins", "zwei"}));

  EXPECT_EQ(m[6].get("LEN"), std::to_string(bigexpect.size()));
  // EXPECT_TRUE on == keeps a mismatch from printing both strings of some 40000 bytes.
  EXPECT_TRUE(m[6].body == bigexpect);

  // A second run appends behind the first.
  ASSERT_EQ(run(article("Newsgroups: de.test\n\nx\n")), 0);
  // 7 earlier messages plus 1 new one: the second run appends to zcbuf instead of replacing it.
  EXPECT_EQ(buffer().size(), 8u);
  EXPECT_EQ(log(), "");
}

TEST_F(incoming, BadBatchesKeepTheArticlesBefore) {
  const std::string good = article("From: a@b.de\nNewsgroups: de.test\nSubject: gut\n\nText\n");
  const std::string bads[] = {
      "#! rnews 0\nFrom: a@b.de\n\nx\n",                          // length 0
      "#! rnews 10\nFrom: a@b.de\nSubject: zu lang\n\nx\n",        // header longer than announced
      "Muell zwischen den Artikeln\n" + good,                      // garbage between articles
  };
  for (const std::string &bad : bads) {
    // Both files are removed each round so that the message count and the log cover only this run.
    unlink((dir + "/zcbuf").c_str());
    unlink((dir + "/zgate.log").c_str());
    // The exit status stays 0. Only the two good articles before the bad entry reach the buffer,
    // and the good one after it is not converted.
    EXPECT_EQ(run(good + good + bad + good), 0) << bad;
    auto m = buffer();
    EXPECT_EQ(m.size(), 2u) << bad;
    EXPECT_EQ(log(), "uucpnewstozc: uplink: Bad newsbatch\n") << bad;
  }
}

TEST_F(incoming, MissingBatchFile) {
  std::string cmd = "cd '" + dir + "' && ./zgate 6 nosuchbatch zcbuf uplink 2>stderr.txt";
  int st = system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(st), 2);
  EXPECT_NE(slurp(dir + "/stderr.txt").find("ZGATE: Datei nosuchbatch konnte nicht geoeffnet werden!"),
            std::string::npos);
}

TEST_F(incoming, Uucp2zcCheckMenu) {
  // After "2" opens the uucp2zc submenu, each digit picks a converter followed by its input lines.
  // "x" tests that unknown keys are ignored. "5" with an empty line tests the case where nothing
  // is converted, and "0q" leaves both menus.
  spit(dir + "/keys",
       "2"                                            // main menu: uucp2zc
       "1D.hubN1234\n/var/spool/uucp/hub/\nhub\n"   // data file name
       "2Hans Meier <hans@a.example.de>\n"
       "3postmaster, alpha!user\n"
       "4x\n"
       "5Mon, 25 Sep 2000 14:00:00 +0200\n"
       "6de.comp.misc\n"
       "7host!user\n"
       "x"                                            // ignored key
       "5\n"                                          // empty line: nothing converted
       "0q");
  // The command word "d" opens the interactive test menu instead of running a conversion.
  std::string cmd = "cd '" + dir + "' && ./zgate d <keys >menu.txt 2>/dev/null";
  ASSERT_EQ(WEXITSTATUS(system(cmd.c_str())), 0);
  std::string out = slurp(dir + "/menu.txt");
  const char *expected[] = {
      ("\nUUCP2ZC: Modul w\x84hlen:\n\n1 - convertuucpfilename\n2 - uucpmail2zct::convertmail_from\n"
       "3 - uucpmail2zct::convertrmail_to\n4 - uucp2zct::makeznetz_abs\n5 - uucp2zct::convertdate\n"
       "6 - uucpnews2zct::convertnewsgroup\n7 - uucp2zct::convertfrom\n0 - Quit\n\nWahl: "),
      "1\n\nfilename: dir: fromsystem: filename: \"/var/spool/uucp/hub/D./D.hubN1234\"\n",
      "2\n\nfrom: ABS: \"hans@a.example.de (Hans Meier)\"\n",
      ("3\n\nrmail: \nEMP:\tsysop@mybox.example.org\r\nEMP:\tuser@alpha.ZER\r\n"
       "\nAnzeige: \"user@alpha.ZER\"\n"),
      "4\n\nABS: \nUUCP2ZC",
      "5\n\nDate: EDA: \"20000925120000W+2:00\"\n",
      "6\n\nNewsgroup: EMP: \"/DE/COMP/MISC\"\n",
      "7\n\nFrom: ABS: \"user@host.uucp\"\n",
      "5\n\nDate: \nUUCP2ZC",
      "Wahl: 0\n",
  };
  // Each fragment is searched for anywhere in the output, so their order is not checked, and on
  // failure the whole output is printed.
  for (const char *e : expected) EXPECT_NE(out.find(e), std::string::npos) << e << "\n---\n" << out;
}

}  // namespace
