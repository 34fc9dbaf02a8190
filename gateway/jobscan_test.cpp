// The incoming job scan: command-file and envelope parsing, data file
// names, and whole jobs run from a spool directory in a temporary folder.
#include "jobscan.h"
#include "settings.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using gwtest::exists;
using gwtest::readfile;
using gwtest::writefile;

// Runs a shell pipeline; used to pack test batches with the real packers.
std::string packed(const std::string &data, const char *packer) {
  char in[] = "/tmp/jobscan_test_XXXXXX";
  int fd = mkstemp(in);
  close(fd);
  writefile(in, data);
  std::string out = std::string(in) + ".out";
  std::string cmd = std::string(packer) + " < " + in + " > " + out;
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
  std::string result = readfile(out);
  unlink(in);
  unlink(out.c_str());
  return result;
}

TEST(parseeline, fields) {
  struct row {
    const char *rest;
    int result;
    const char *datafile, *commandline;
  } rows[] = {
      // seven single spaces after the data file: the command follows
      {"D.abc X.abc user - D.abc 0666 user 1234 rnews", 0, "D.abc", "rnews"},
      // the form Taylor UUCP's uux writes, with recipients
      {"D.0002 D.hubN0002 uucp -CR D.0002 0666 alice 0 rmail bob@x carol", 0, "D.0002",
       "rmail bob@x carol"},
      // blanks after the "E" are skipped
      {"  D.0001 D.hubN0001 uucp -C D.0001 0666 \"\" 0 rnews", 0, "D.0001", "rnews"},
      // a double space counts twice: the size field stays in the command
      {"D.abc X.abc  user - D.abc 0666 user 1234 rnews", 0, "D.abc", "1234 rnews"},
      // a tab is no space: one field less is skipped
      {"D.abc X.abc\tuser - D.abc 0666 user 1234 rnews x", 0, "D.abc", "x"},
      // no further fields
      {"D.abc", 1, "", ""},
      // nothing after the "E"
      {"   ", 1, "", ""},
      // the line ends before the seventh space
      {"D.abc X.abc user - D.abc 0666", 1, "", ""},
  };
  for (const row &r : rows) {
    char datafile[datafilesize] = "", commandline[commandlinesize] = "";
    EXPECT_EQ(parseeline(r.rest, datafile, commandline), r.result) << r.rest;
    if (r.result != 0) continue;
    EXPECT_STREQ(datafile, r.datafile) << r.rest;
    EXPECT_STREQ(commandline, r.commandline) << r.rest;
  }
}

TEST(parseenvelope, sender) {
  struct row {
    const char *line;
    bool envelope;
    const char *sender;
  } rows[] = {
      // UUCP form: user and the host after "remote from"
      {"From user Tue Sep 26 10:00 2000 remote from host", true, "user@host"},
      // a sender with "@" is taken unchanged
      {"From user@host.example Tue Sep 26 10:00 2000", true, "user@host.example"},
      // "From" in any case; "from" later is case-sensitive
      {"FROM user Tue Sep 26 10:00 2000 remote from  host", true, "user@host"},
      {"From user Tue Sep 26 10:00 2000 remote From host", true, ""},
      // the line ends inside the sender word: no sender
      {"From user", true, ""},
      {"From", true, ""},
      // header lines are no envelope: they stay part of the mail
      {"From: user@host.example", false, ""},
      {"Fromage: yes", false, ""},
      {"Received: by host", false, ""},
  };
  for (const row &r : rows) {
    char sender[200] = "x";
    EXPECT_EQ(parseenvelope(r.line, sender, sizeof sender), r.envelope) << r.line;
    EXPECT_STREQ(sender, r.sender) << r.line;
  }
}

TEST(convertuucpfilename, staysinsidedataddirectory) {
  struct row {
    const char *name;
    int result;
    const char *path;
  } rows[] = {
      {"D.hubN0001", 0, "/spool/hub/D./D.hubN0001"},
      // names that would leave "D." or name the directory itself
      {"../../etc/passwd", 1, "../../etc/passwd"},
      {"..", 1, ".."},
      {".", 1, "."},
      {"", 1, ""},
  };
  for (const row &r : rows) {
    char name[jobpathsize];
    copytext(name, sizeof name, r.name);
    EXPECT_EQ(convertuucpfilename(name, sizeof name, "/spool/hub/"), r.result) << r.name;
    EXPECT_STREQ(name, r.path);
  }
  // a path that does not fit is refused, the name unchanged
  char name[jobpathsize] = "D.x";
  std::string dir(195, 'd');
  EXPECT_EQ(convertuucpfilename(name, sizeof name, (dir + "/").c_str()), 1);
  EXPECT_STREQ(name, "D.x");
}

// A spool directory with X., C. and D. in a fresh temporary folder, and the
// two output buffers.
class jobscantest : public ::testing::Test {
protected:
  std::string dir;
  std::string logpath;
  FILE *mail = nullptr, *news = nullptr;

  void SetUp() override {
    gwtest::examplesite();
    char tmpl[] = "/tmp/jobscan_test_XXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
    for (const char *sub : {"X.", "C.", "D."}) mkdir((dir + sub).c_str(), 0700);
    copytext(settings.tempdir, sizeof settings.tempdir, dir.c_str());
    logpath = dir + "log";
    settings.log = fopen(logpath.c_str(), "a");
    mail = fopen((dir + "mail.prv").c_str(), "ab");
    news = fopen((dir + "news.brt").c_str(), "ab");
  }
  void TearDown() override {
    if (mail) fclose(mail);
    if (news) fclose(news);
    if (settings.log) fclose(settings.log);
    settings.log = nullptr;
    std::string cmd = "rm -rf " + dir;
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  }
  // An execute file for data file D.<job> and its data.
  void xjob(const std::string &job, const std::string &command, const std::string &data) {
    writefile(dir + "X./X." + job, "U uucp hub\nF D." + job + "\nI D." + job + "\nC " + command + "\n");
    writefile(dir + "D./D." + job, data);
  }
  bool scan() {
    bool deferred = false;
    EXPECT_EQ(scanxjobs(dir.c_str(), mail, news, "hub", deferred), 0);
    fflush(mail);
    fflush(news);
    return deferred;
  }
  std::string log() {
    fflush(settings.log);
    return readfile(logpath);
  }
  std::string newsout() { return readfile(dir + "news.brt"); }
  std::string mailout() { return readfile(dir + "mail.prv"); }
  bool jobleft(const std::string &job) { return exists(dir + "X./X." + job); }
  bool dataleft(const std::string &job) { return exists(dir + "D./D." + job); }
};

std::string article(const std::string &subject, const std::string &body) {
  return "From: user@host.example\nNewsgroups: de.test\nSubject: " + subject +
         "\nMessage-ID: <" + subject + "@host.example>\nDate: Tue, 26 Sep 2000 10:00:00 GMT\n\n" +
         body;
}

std::string batch(const std::string &art) {
  return "#! rnews " + std::to_string(art.size()) + "\n" + art;
}

TEST_F(jobscantest, newsbatchesplainandpacked) {
  std::string plain = batch(article("plain", "plain body\n"));
  xjob("hubN0001", "rnews", plain);
  // gzip behind an unbatch line, compress behind one, raw gzip data
  xjob("hubN0002", "rnews", "#! gunbatch\n" + packed(batch(article("gz", "gzip body\n")), "gzip -c"));
  xjob("hubN0003", "rnews", "#! cunbatch\n" + packed(batch(article("z", "compress body\n")), "compress -c"));
  xjob("hubN0004", "rnews", packed(batch(article("raw", "raw gzip body\n")), "gzip -c"));
  EXPECT_FALSE(scan());
  std::string out = newsout();
  for (const char *body : {"plain body", "gzip body", "compress body", "raw gzip body"})
    EXPECT_NE(out.find(body), std::string::npos) << body << "\n" << log();
  for (const char *job : {"hubN0001", "hubN0002", "hubN0003", "hubN0004"}) {
    EXPECT_FALSE(jobleft(job)) << job;
    EXPECT_FALSE(dataleft(job)) << job;
  }
  EXPECT_EQ(mailout(), "");
}

TEST_F(jobscantest, failedunpackkeepsoriginaldata) {
  // "gunbatch" announced, but the data is no gzip stream
  std::string data = "#! gunbatch\nthis is not compressed\n";
  xjob("hubN0001", "rnews", data);
  // an empty gzip stream: gunzip succeeds but produces nothing
  std::string empty = "#! gunbatch\n" + packed("", "gzip -c");
  xjob("hubN0002", "rnews", empty);
  // raw gzip data cut short
  std::string cut = packed(batch(article("cut", std::string(5000, 'c'))), "gzip -c");
  cut.resize(cut.size() / 2);
  xjob("hubN0003", "rnews", cut);
  scan();
  // the batch stays as it came; the conversion rejects it, its job goes
  EXPECT_EQ(readfile(dir + "D./D.hubN0001"), data);
  EXPECT_EQ(readfile(dir + "D./D.hubN0002"), empty);
  EXPECT_EQ(readfile(dir + "D./D.hubN0003"), cut);
  for (const char *job : {"hubN0001", "hubN0002", "hubN0003"}) {
    EXPECT_FALSE(jobleft(job)) << job;
    EXPECT_NE(log().find("hub: Fehler bei Newsbatch \"" + dir + "D./D." + job +
                         "\", Datei wird nicht gel\x94scht!"),
              std::string::npos)
        << job << "\n" << log();
  }
  EXPECT_EQ(newsout(), "");
  EXPECT_NE(log().find("unpack: gunzip"), std::string::npos) << log();
  // no temporary file is left behind in the data directory
  DIR *d = opendir((dir + "D.").c_str());
  int entries = 0;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.' || strlen(e->d_name) > 2) entries++;
  closedir(d);
  EXPECT_EQ(entries, 3);  // the three data files
}

TEST_F(jobscantest, gunzipwarningstillunpacks) {
  // trailing bytes after the gzip stream: gunzip warns (status 2) but has
  // unpacked the whole batch
  xjob("hubN0001", "rnews",
       "#! gunbatch\n" + packed(batch(article("tail", "tail body\n")), "gzip -c") +
           std::string(16, '\0'));
  scan();
  EXPECT_NE(newsout().find("tail body"), std::string::npos) << log();
  EXPECT_FALSE(jobleft("hubN0001"));
  EXPECT_FALSE(dataleft("hubN0001"));
}

TEST_F(jobscantest, frozenandbadbatchkeepdata) {
  // freeze is announced, not unpacked: the conversion rejects it
  xjob("hubN0001", "rnews", "#! funbatch\nfrozen\n");
  // garbage instead of a "#! rnews" line
  xjob("hubN0002", "rnews", "garbage\n");
  scan();
  for (const char *job : {"hubN0001", "hubN0002"}) {
    EXPECT_FALSE(jobleft(job)) << job;
    EXPECT_TRUE(dataleft(job)) << job;
  }
  EXPECT_NE(log().find("Fehler bei Newsbatch"), std::string::npos) << log();
}

TEST_F(jobscantest, commandsthatarenotrun) {
  writefile(dir + "X./X.hubC0001", "U uucp hub\nF D.hubC0001\n");  // no C line
  writefile(dir + "D./D.hubC0001", "data");
  xjob("hubC0002", "rsmtp", "data");
  xjob("hubC0003", "uucp /etc/passwd", "data");
  // a data file name that would leave D./
  writefile(dir + "X./X.hubC0004", "F ../X./X.hubC0001\nC rmail root\n");
  // no data file name at all: "D./" itself is no data file
  writefile(dir + "X./X.hubN0005", "C rnews\n");
  writefile(dir + "X./X.", "C rnews\n");  // "X." alone is no job
  scan();
  for (const char *job : {"hubC0001", "hubC0002", "hubC0003", "hubC0004", "hubN0005"})
    EXPECT_TRUE(jobleft(job)) << job;
  EXPECT_TRUE(exists(dir + "D."));
  for (const char *job : {"hubC0001", "hubC0002", "hubC0003"}) EXPECT_TRUE(dataleft(job)) << job;
  EXPECT_TRUE(exists(dir + "X./X."));
  std::string l = log();
  EXPECT_NE(l.find("hub: Befehl \"\" in Datei \"" + dir + "X./X.hubC0001\" ist unbekannt!"),
            std::string::npos) << l;
  EXPECT_NE(l.find("hub: Der Befehl \"rsmtp\" in Datei \"" + dir +
                   "X./X.hubC0002\" wird in dieser Version noch nicht unterst\x81tzt!"),
            std::string::npos) << l;
  EXPECT_NE(l.find("Befehl \"uucp\""), std::string::npos) << l;
  EXPECT_NE(l.find("hub: UUCP-Data-File \"" + dir +
                   "D./../X./X.hubC0001\" konnte nicht ge\x94" "ffnet werden!"),
            std::string::npos) << l;
  EXPECT_NE(l.find("hub: UUCP-Data-File \"" + dir + "D./\" konnte nicht ge\x94" "ffnet werden!"),
            std::string::npos) << l;
  EXPECT_EQ(mailout(), "");
  EXPECT_EQ(newsout(), "");
}

TEST_F(jobscantest, lastlinescount) {
  // two C lines: only the last one runs (rnews of a plain batch)
  writefile(dir + "X./X.hubN0001", "C rmail nobody\nF D.other\nC rnews\nF D.hubN0001\n");
  writefile(dir + "D./D.hubN0001", batch(article("last", "last body\n")));
  scan();
  EXPECT_NE(newsout().find("last body"), std::string::npos) << log();
  EXPECT_EQ(mailout(), "");
  EXPECT_FALSE(jobleft("hubN0001"));
}

TEST_F(jobscantest, mailwithenvelope) {
  xjob("hubC0001", "rmail bob@mybox.example.org",
       "From alice Tue Sep 26 10:00 2000 remote from hub\n"
       "From: alice@hub.example\nSubject: envelope\nMessage-ID: <m1@hub.example>\n"
       "Date: Tue, 26 Sep 2000 10:00:00 GMT\n\nmail body\n");
  scan();
  std::string out = mailout();
  EXPECT_NE(out.find("mail body"), std::string::npos) << log();
  EXPECT_EQ(out.find("remote from"), std::string::npos);
  EXPECT_FALSE(jobleft("hubC0001"));
  EXPECT_FALSE(dataleft("hubC0001"));
}

TEST_F(jobscantest, maxspooldefersnewsonly) {
  settings.maxspool = 1;
  std::string filler(1000, 'x');
  fwrite(filler.data(), 1, filler.size(), news);
  xjob("hubN0001", "rnews", batch(article("late", "late body\n")));
  xjob("hubC0002", "rmail bob", "From: alice@hub.example\nSubject: s\n\nstill mail\n");
  EXPECT_TRUE(scan());
  EXPECT_TRUE(jobleft("hubN0001"));
  EXPECT_TRUE(dataleft("hubN0001"));
  EXPECT_EQ(newsout(), filler);
  EXPECT_NE(mailout().find("still mail"), std::string::npos) << log();
  EXPECT_FALSE(jobleft("hubC0002"));
  // the limit is checked before the data file: a job without one defers too
  unlink((dir + "X./X.hubN0001").c_str());
  writefile(dir + "X./X.hubN0003", "C rnews\n");
  EXPECT_TRUE(scan());
  EXPECT_TRUE(jobleft("hubN0003"));
  EXPECT_EQ(log().find("UUCP-Data-File"), std::string::npos) << log();
}

TEST_F(jobscantest, keypressstopsnewsonly) {
  // standard input is a terminal in raw mode with a key waiting
  int master, slave;
  struct termios raw;
  memset(&raw, 0, sizeof raw);
  cfmakeraw(&raw);
  ASSERT_EQ(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
  int savedin = dup(0);
  dup2(slave, 0);
  ASSERT_EQ(write(master, "x", 1), 1);
  // the key reaches the terminal's input asynchronously: wait for it
  for (int i = 0; i < 500 && !keypressed(); i++) usleep(10000);
  EXPECT_TRUE(keypressed());
  xjob("hubN0001", "rnews", batch(article("stopped", "stopped body\n")));
  xjob("hubC0002", "rmail bob", "From: alice@hub.example\nSubject: s\n\nmail goes on\n");
  bool deferred = scan();
  dup2(savedin, 0);
  close(savedin);
  close(slave);
  close(master);
  EXPECT_FALSE(deferred);
  EXPECT_TRUE(jobleft("hubN0001"));
  EXPECT_TRUE(dataleft("hubN0001"));
  EXPECT_EQ(newsout(), "");
  EXPECT_NE(mailout().find("mail goes on"), std::string::npos) << log();
}

TEST_F(jobscantest, commandfilescan) {
  // the C. file form Taylor UUCP writes for a simple remote execution
  writefile(dir + "C./C.NPCTBpXAAB9I", "E D.0001 D.hubN0001 uucp -C D.0001 0666 \"\" 0 rnews\n");
  writefile(dir + "D./D.0001", batch(article("cjob", "c body\n")));
  // malformed: no fields after the data file
  writefile(dir + "C./C.bad", "E D.0002\n");
  writefile(dir + "D./D.0002", "kept");
  bool deferred = false;
  EXPECT_EQ(scancjobs(dir.c_str(), mail, news, "hub", deferred), 0);
  fflush(news);
  EXPECT_NE(newsout().find("c body"), std::string::npos) << log();
  EXPECT_FALSE(exists(dir + "C./C.NPCTBpXAAB9I"));
  EXPECT_FALSE(exists(dir + "D./D.0001"));
  EXPECT_TRUE(exists(dir + "C./C.bad"));
  EXPECT_TRUE(exists(dir + "D./D.0002"));
  EXPECT_NE(log().find("UUCP-Command-File \"" + dir + "C./C.bad\" ist fehlerhaft!"),
            std::string::npos);
  EXPECT_EQ(parsecfile(dir.c_str(), (dir + "C./C.bad").c_str(), mail, news, "hub", deferred), 1);
}

TEST_F(jobscantest, commandfilelastelinecounts) {
  // two "E" lines: only the last one runs; the file named first stays
  writefile(dir + "C./C.two", "E D.0003 D.hubC0003 uucp -C D.0003 0666 \"\" 0 rmail bob\n"
                              "S D.x D.y uucp - D.x 0666\n"
                              "E D.0004 D.hubN0004 uucp -C D.0004 0666 \"\" 0 rnews\n");
  writefile(dir + "D./D.0003", "From: alice@hub.example\nSubject: s\n\nfirst\n");
  writefile(dir + "D./D.0004", batch(article("second", "second body\n")));
  bool deferred = false;
  EXPECT_EQ(scancjobs(dir.c_str(), mail, news, "hub", deferred), 0);
  fflush(mail);
  fflush(news);
  EXPECT_NE(newsout().find("second body"), std::string::npos) << log();
  EXPECT_EQ(mailout(), "");
  EXPECT_FALSE(exists(dir + "C./C.two"));
  EXPECT_FALSE(exists(dir + "D./D.0004"));
  EXPECT_TRUE(exists(dir + "D./D.0003"));
}

TEST_F(jobscantest, missingdirectoriesarenothing) {
  bool deferred = false;
  EXPECT_EQ(scanxjobs("/nonexistent/", mail, news, "hub", deferred), 0);
  EXPECT_EQ(scancjobs("/nonexistent/", mail, news, "hub", deferred), 0);
  EXPECT_FALSE(deferred);
  EXPECT_EQ(log(), "");
}

}  // namespace
