// Tests of zctouucp (UUCP mode and local mode), the batches and packbatch.
#include "batching.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "outgoing_testing.h"
#include "zc2rfc.h"

using namespace outtest;

namespace {

long fixedclock() { return 42; }

// A test site with a job directory for the remote system "hub", a bin
// directory in front of PATH for stand-in programs, and a record directory.
struct outgoingt {
  tempdirt dir;
  sitet site{dir.path};
  std::string jobdir = dir.path + "spool/hub/";
  std::string bin = dir.path + "bin/";
  std::string rec = dir.path + "rec/";
  std::string oldpath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  outgoingt() {
    mkdir((dir.path + "spool").c_str(), 0700);
    mkdir(jobdir.c_str(), 0700);
    mkdir((jobdir + "C.").c_str(), 0700);
    mkdir((jobdir + "D.").c_str(), 0700);
    mkdir(bin.c_str(), 0700);
    mkdir(rec.c_str(), 0700);
    setenv("PATH", (bin + ":" + oldpath).c_str(), 1);
    zcboundaryclock = fixedclock;
  }
  ~outgoingt() { setenv("PATH", oldpath.c_str(), 1); }

  // Writes a stand-in program into bin.
  void program(const std::string &name, const std::string &script) {
    writefile(bin + name, "#!/bin/sh\n" + script);
    chmod((bin + name).c_str(), 0755);
  }
  // A stand-in that records its arguments (one a line) and its input.
  void recorder(const std::string &name) {
    program(name, "n=1\nwhile [ -e '" + rec + name + ".'$n.args ]; do n=$((n+1)); done\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + rec + name +
                      ".'$n.args\ncat > '" + rec + name + ".'$n.in\n");
  }
  // Converts the buffer; jobs go to jobdir unless local.
  int run(const std::string &buffer, bool local = false) {
    std::string path = dir.path + "buffer.zc";
    writefile(path, buffer);
    FILE *f = fopen(path.c_str(), "rb");
    testing::internal::CaptureStderr();
    int r = zctouucp(f, local ? nullptr : jobdir.c_str(), "hub", path.c_str());
    stderrtext = testing::internal::GetCapturedStderr();
    endposition = ftell(f);
    fclose(f);
    return r;
  }
  // Names in a subdirectory of the job directory, sorted.
  std::vector<std::string> files(const std::string &sub) const {
    std::vector<std::string> names;
    if (DIR *d = opendir((jobdir + sub).c_str())) {
      while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string job(const std::string &name) const { return readfile(jobdir + name); }
  std::string stderrtext;
  long endposition = -1;  // of the caller's stream after zctouucp
};

std::string article(const std::string &board, size_t bodysize, char fill = 'x') {
  return zcmessage({"EMP: " + board, "ABS: a@mybox.zer", "EDA: 20000102030405W+0"},
                   std::string(bodysize, fill));
}

// The article that zcnewstouucp makes of article(board, n): header + body.
std::string rfcarticle(const std::string &group, size_t bodysize, char fill = 'x') {
  return "X-Gateway: ZCONNECT UU mybox.do.main [ZGATE BETA vom 25.09.2000]\n"
         "From: a@mybox.zer" NETDOMAINSUFFIX "\n"
         "Date: 02 Jan 2000 03:04:05 GMT\n"
         "Newsgroups: " + group + "\nDistribution: world\n\n" + std::string(bodysize, fill) + "\n";
}

std::string batched(const std::string &rfc) {
  return "#! rnews " + std::to_string(rfc.size()) + "\n" + rfc;
}

TEST(zctouucp, newsAndMailOfOneMessageBecomeBatchAndRmailJob) {
  outgoingt t;
  std::string body = "Text\r\n";
  std::string buffer = zcmessage({"EMP: /DE/TEST", "EMP: Fritz@Example.COM", "EMP: b@x.de",
                                  "ABS: a@mybox.zer", "EDA: 20000102030405W+0"},
                                 body);
  ASSERT_EQ(t.run(buffer), 0);
  EXPECT_EQ(t.files("D."), (std::vector<std::string>{"D.hubC0001", "D.hubN0000", "D.hubXC0001",
                                                     "D.hubXN0000"}));
  EXPECT_EQ(t.files("C."), (std::vector<std::string>{"C.hubC0001", "C.hubN0000"}));
  EXPECT_EQ(settings.seqcount, 2u);
  std::string news = "X-Gateway: ZCONNECT UU mybox.do.main [ZGATE BETA vom 25.09.2000]\n"
                     "From: a@mybox.zer" NETDOMAINSUFFIX "\n"
                     "Date: 02 Jan 2000 03:04:05 GMT\n"
                     "Newsgroups: de.test\nDistribution: world\n\nText\n";
  EXPECT_EQ(t.job("D./D.hubN0000"), batched(news));
  EXPECT_EQ(t.job("D./D.hubXN0000"),
            "# created by ZGATE vom 25.09.2000\nU uucp mybox\n# return status on failure\nZ\n"
            "# return address for status or input return\nR SYSOP\nF D.myboxN0000\n"
            "I D.myboxN0000\nC rnews\n");
  EXPECT_EQ(t.job("C./C.hubN0000"),
            "S D.hubN0000 D.myboxN0000 uucp - D.hubN0000 0666\n"
            "S D.hubXN0000 X.myboxN0000 uucp - D.hubXN0000 0666\n");
  // The body is read a second time for the mail.
  std::string mail = t.job("D./D.hubC0001");
  EXPECT_EQ(mail.substr(0, 5), "From ");
  EXPECT_EQ(mail.substr(mail.size() - 7), "\n\nText\n");
  EXPECT_NE(mail.find("To: fritz@example.com,b@x.de\n"), std::string::npos);
  EXPECT_NE(t.job("D./D.hubXC0001").find("\nF D.myboxC0001\nI D.myboxC0001\n"
                                         "C rmail fritz@example.com b@x.de\n"),
            std::string::npos);
  EXPECT_EQ(t.site.log(), "");
  EXPECT_FALSE(exists(settings.tempfile));
  EXPECT_EQ(t.endposition, (long)buffer.size());  // the caller sees the whole buffer read
}

TEST(zctouucp, batchIsClosedBeforeAnArticleWhenItHoldsMoreThan200000Bytes) {
  struct rowt {
    size_t articles, bodysize;
    std::vector<size_t> perbatch;  // articles in each batch
  } rows[] = {
      {3, 150000, {2, 1}},  // the second still fits: the test is made before adding
      {2, 99000, {2}},      // two just under half the limit share a batch
      {5, 60000, {4, 1}},   // 3 articles are above 180000 but not above 200000
      {2, 1200000, {1, 1}}, // articles above 1 MB pass through the temporary file
  };
  for (const rowt &r : rows) {
    outgoingt t;
    std::string buffer;
    for (size_t i = 0; i < r.articles; ++i) buffer += article("/T", r.bodysize, (char)('a' + i));
    ASSERT_EQ(t.run(buffer), 0);
    size_t next = 0;
    for (size_t b = 0; b < r.perbatch.size(); ++b) {
      std::string expected;
      for (size_t k = 0; k < r.perbatch[b]; ++k, ++next)
        expected += batched(rfcarticle("t", r.bodysize, (char)('a' + next)));
      char name[32];
      snprintf(name, sizeof name, "D./D.hubN%04zx", b);
      EXPECT_EQ(t.job(name), expected) << name;
    }
    EXPECT_EQ(t.files("C.").size(), r.perbatch.size());
    EXPECT_EQ(settings.seqcount, r.perbatch.size());
  }
}

TEST(zctouucp, gradesFollowPrioAndOptionNg) {
  outgoingt t;
  auto mail = [](const char *prio) {
    std::vector<std::string> lines{"EMP: a@x.de", "ABS: b@mybox.zer", "EDA: 20000102030405W+0"};
    if (prio) lines.push_back(std::string("PRIO: ") + prio);
    return zcmessage(lines, "m");
  };
  ASSERT_EQ(t.run(mail("20") + mail("19") + mail(nullptr) + mail("100")), 0);
  EXPECT_EQ(t.files("C."), (std::vector<std::string>{"C.hubA0000", "C.hubA0003", "C.hubC0001",
                                                     "C.hubC0002"}));
  settings.usegrades = false;
  ASSERT_EQ(t.run(article("/T", 10) + mail("20")), 0);
  EXPECT_TRUE(exists(t.jobdir + "D./D.hub00004"));   // the batch
  EXPECT_TRUE(exists(t.jobdir + "D./D.hubX00005"));  // the mail
  EXPECT_TRUE(exists(t.jobdir + "C./C.hub00004"));
  EXPECT_EQ(settings.seqcount, 6u);
}

TEST(zctouucp, takenNamesAreSkippedAndNeverOverwritten) {
  outgoingt t;
  // A data file left behind without its execute file, and a taken job.
  writefile(t.jobdir + "D./D.hubC0000", "old data");
  writefile(t.jobdir + "D./D.hubXC0001", "old execute");
  std::string mail = zcmessage({"EMP: a@x.de", "ABS: b@mybox.zer", "EDA: 20000102030405W+0"}, "m");
  ASSERT_EQ(t.run(mail), 0);
  EXPECT_EQ(t.job("D./D.hubC0000"), "old data");
  EXPECT_EQ(t.job("D./D.hubXC0001"), "old execute");
  EXPECT_TRUE(exists(t.jobdir + "C./C.hubC0002"));
  EXPECT_EQ(t.job("D./D.hubC0002").substr(0, 5), "From ");
  EXPECT_EQ(settings.seqcount, 3u);
}

TEST(zctouucp, messagesWithoutRecipientOrSenderAreLoggedAndSkipped) {
  outgoingt t;
  std::string buffer = zcmessage({"ABS: a@mybox.zer"}, "no EMP") +
                       zcmessage({"EMP: a@x.de", "EDA: 20000102030405W+0"}, "no ABS") +
                       zcmessage({"EMP: a@x.de", "ABS: b@mybox.zer"}, "no EDA") +
                       zcmessage({"EMP: a@x.de", "ABS: b@mybox.zer", "EDA: 20000102030405W+0"}, "ok");
  ASSERT_EQ(t.run(buffer), 0);
  // The skipped mails use up their job names: the numbering stays as if
  // their (empty) jobs had been made.
  EXPECT_EQ(t.files("C."), (std::vector<std::string>{"C.hubC0002"}));
  EXPECT_EQ(t.files("D.").size(), 2u);
  EXPECT_EQ(settings.seqcount, 3u);
  EXPECT_EQ(t.site.log(),
            "zctouucp: hub: Warnung: Posting ohne EMP wurde ignoriert!\n"
            "zctouucp: hub: Warnung: Mail ohne ABS, EDA oder Empfaenger wurde ignoriert!\n"
            "zctouucp: hub: Warnung: Mail ohne ABS, EDA oder Empfaenger wurde ignoriert!\n");
}

TEST(zctouucp, damagedMessageStopsAfterConvertingTheOnesBefore) {
  outgoingt t;
  std::string good = zcmessage({"EMP: a@x.de", "ABS: b@mybox.zer", "EDA: 20000102030405W+0"}, "m");
  std::string news = article("/T", 5);
  std::string buffer = good + news + "EMP: /T\r\nBROKEN\r\n\r\n" + good;
  ASSERT_EQ(t.run(buffer), 0);
  EXPECT_EQ(t.files("C."), (std::vector<std::string>{"C.hubC0000", "C.hubN0001"}));
  EXPECT_LT(t.endposition, (long)buffer.size());
  // The batch that was open is still finished.
  EXPECT_EQ(t.job("D./D.hubN0001"), batched(rfcarticle("t", 5)));
  EXPECT_EQ(t.site.log(), "zctouucp: hub: Puffer fehlerhaft!\n"
                          "zctouucp: hub: Puffer " + t.dir.path + "buffer.zc: Abbruch bei "
                          "Nachricht 3 (ab Byte " + std::to_string(good.size() + news.size()) +
                          "), 2 Nachrichten davor umgesetzt, der Rest nicht\n");
  // Without a name given, the log names the file the open stream reads.
  outgoingt u;
  std::string path = u.dir.path + "unnamed.zc";
  writefile(path, "BROKEN\r\n\r\n");
  FILE *f = fopen(path.c_str(), "rb");
  ASSERT_EQ(zctouucp(f, u.jobdir.c_str(), "hub"), 0);
  fclose(f);
  EXPECT_NE(u.site.log().find("Puffer " + path + ": Abbruch bei Nachricht 1 (ab Byte 0)"),
            std::string::npos)
      << u.site.log();
}

TEST(zctouucp, missingJobDirectoriesStopTheRunBeforeTheBufferEnds) {
  std::string mail = zcmessage({"EMP: a@x.de", "ABS: b@mybox.zer", "EDA: 20000102030405W+0"}, "m");
  {
    outgoingt t;
    std::system(("rm -rf '" + t.jobdir + "D.'").c_str());
    std::string buffer = article("/T", 5) + article("/T", 5);
    ASSERT_EQ(t.run(buffer), 0);
    EXPECT_NE(t.stderrtext.find("ZCTOUUCP: Newsbatch " + t.jobdir + "D./D.hubN0000 konnte nicht "
                                "erstellt werden!\n"),
              std::string::npos);
    EXPECT_EQ(t.files("C.").size(), 0u);
    EXPECT_LT(t.endposition, (long)buffer.size());
  }
  {
    outgoingt t;
    std::system(("rm -rf '" + t.jobdir + "C.'").c_str());
    std::string buffer = mail + mail;
    ASSERT_EQ(t.run(buffer), 0);
    EXPECT_NE(t.stderrtext.find("ZCTOUUCP: Commandfile " + t.jobdir + "C./C.hubC0000 konnte nicht "
                                "erstellt werden!\n"),
              std::string::npos);
    EXPECT_FALSE(exists(t.jobdir + "D./D.hubC0000"));  // no data file without its job
    EXPECT_FALSE(exists(t.jobdir + "D./D.hubC0001"));  // the second mail is not tried
    EXPECT_LT(t.endposition, (long)buffer.size());
  }
}

TEST(zctouucp, plantedLinkAtTheArticleFileIsReplacedNotFollowed) {
  // A link planted under the name of the temporary article file (in a
  // temporary directory others can write) neither swallows nor receives the
  // article: the file is made anew and the link's target stays as it was.
  outgoingt t;
  std::string target = t.dir.path + "victim";
  writefile(target, "precious");
  ASSERT_EQ(symlink(target.c_str(), settings.tempfile), 0);
  std::string buffer = article("/T", 5) + article("/T", 1200000) + article("/T", 7);
  ASSERT_EQ(t.run(buffer), 0);
  EXPECT_EQ(readfile(target), "precious");
  EXPECT_EQ(t.stderrtext.find("Tempfile"), std::string::npos);
  EXPECT_EQ(t.job("D./D.hubN0000"),
            batched(rfcarticle("t", 5)) + batched(rfcarticle("t", 1200000)));
  EXPECT_EQ(t.job("D./D.hubN0001"), batched(rfcarticle("t", 7)));
  EXPECT_FALSE(exists(settings.tempfile));
  EXPECT_EQ(t.endposition, (long)buffer.size());
}

// Converts the same buffer unpacked and with the packer letter; returns the
// unpacked and the packed batch.
std::pair<std::string, std::string> packedbatch(outgoingt &t, char letter) {
  std::string buffer;
  for (int i = 0; i < 20; ++i) buffer += article("/DE/TEST", 3000, (char)('a' + i));
  settings.packer = ' ';
  EXPECT_EQ(t.run(buffer), 0);
  std::string plain = t.job("D./D.hubN0000");
  settings.packer = letter;
  EXPECT_EQ(t.run(buffer), 0);
  return {plain, t.job("D./D.hubN0001")};
}

TEST(packbatch, realPackersWriteUnbatchHeaderAndPackedBatch) {
  struct rowt {
    char letter;
    const char *header;
    std::vector<std::string> unpackers;
  } rows[] = {
      {'g', "#! gunbatch\n", {"gzip -dc"}},
      {'z', "#! zunbatch\n", {"gzip -dc"}},
      {'G', "#! Gunbatch\n", {"gzip -dc"}},  // the letter as typed
      {'c', "#! cunbatch\n", {"uncompress -c", "gzip -dc"}},
  };
  for (const rowt &r : rows) {
    outgoingt t;
    auto [plain, packed] = packedbatch(t, r.letter);
    ASSERT_EQ(packed.substr(0, 12), r.header);
    EXPECT_LT(packed.size(), plain.size() / 4);
    writefile(t.dir.path + "data", packed.substr(12));
    for (const std::string &unpacker : r.unpackers) {
      std::string cmd = unpacker + " < '" + t.dir.path + "data' > '" + t.dir.path + "out'";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
      EXPECT_EQ(readfile(t.dir.path + "out"), plain) << unpacker;
    }
    EXPECT_EQ(t.files("D.").size(), 4u);  // no packing file left
    EXPECT_EQ(t.site.log(), "");
  }
  // compress also packs a batch it cannot make smaller (its status 2).
  outgoingt t;
  writefile(t.dir.path + "tiny", "#! rnews 1\nx");
  EXPECT_EQ(packbatch((t.dir.path + "tiny").c_str(), 'c'), 0);
  writefile(t.dir.path + "data", readfile(t.dir.path + "tiny").substr(12));
  ASSERT_EQ(std::system(("uncompress -c < '" + t.dir.path + "data' > '" + t.dir.path + "out'").c_str()), 0);
  EXPECT_EQ(readfile(t.dir.path + "out"), "#! rnews 1\nx");
}

// Every file of the job directory (C. and D.) with its content. gzip
// stores the time stamp of the batch file it packs (bytes 4 to 7 of its
// header): that is made 0, since it differs from one run to the next.
std::map<std::string, std::string> jobfiles(const outgoingt &t) {
  std::map<std::string, std::string> all;
  const std::string gunbatch = "#! gunbatch\n";
  for (const char *sub : {"C.", "D."})
    for (const std::string &name : t.files(sub)) {
      std::string content = t.job(std::string(sub) + "/" + name);
      if (content.compare(0, gunbatch.size(), gunbatch) == 0 && content.size() >= gunbatch.size() + 8)
        content.replace(gunbatch.size() + 4, 4, 4, '\0');
      all[std::string(sub) + "/" + name] = content;
    }
  return all;
}

// A buffer of n news articles of a few KB (every 7th also a mail), with
// marked bodies: the article whose number is failat holds "FAILME".
std::string packingbuffer(int n, int failat = -1) {
  std::string buffer;
  for (int i = 0; i < n; ++i) {
    std::vector<std::string> header{"EMP: /DE/TEST", "ABS: a@mybox.zer",
                                    "EDA: 20000102030405W+0", "MID: p" + std::to_string(i) + "@x"};
    if (i % 7 == 0) header.push_back("EMP: m" + std::to_string(i) + "@example.org");
    std::string body = (i == failat ? "FAILME " : "article " + std::to_string(i) + " ") +
                       std::string(2000 + (i * 37) % 3000, (char)('a' + i % 26)) + "\r\n";
    buffer += zcmessage(header, body);
  }
  return buffer;
}

// One run over buffer with the packer letter and count of packers; the job
// files, the log and the counter afterwards.
struct packrunt {
  std::map<std::string, std::string> files;
  std::string log;
  unsigned long seqcount;
};
packrunt packrun(const std::string &buffer, char letter, unsigned packers,
                 const std::string &gzipscript = "") {
  outgoingt t;
  if (!gzipscript.empty()) t.program("gzip", gzipscript);
  settings.packer = letter;
  settings.packers = packers;
  EXPECT_EQ(t.run(buffer), 0);
  // The log with the run's own directory as "<dir>/".
  std::string log = t.site.log();
  for (size_t at; (at = log.find(t.dir.path)) != std::string::npos;)
    log.replace(at, t.dir.path.size(), "<dir>/");
  return {jobfiles(t), log, settings.seqcount};
}

TEST(packbatch, severalPackersGiveTheSameJobsAsOne) {
  // Batches are packed while the conversion goes on; jobs, names, packed
  // data, execute and command files and the log stay what one packer makes.
  std::string buffer = packingbuffer(300);
  for (char letter : {'g', 'c'}) {
    packrunt one = packrun(buffer, letter, 1);
    ASSERT_GT(one.files.size(), 20u);  // several batches and mails
    size_t packed = 0;
    for (const auto &f : one.files)
      if (f.second.compare(0, 3, "#! ") == 0 && f.second.compare(3, 7, "rnews ") != 0) packed++;
    EXPECT_GE(packed, 5u) << letter;
    for (unsigned packers : {2u, 4u, 16u}) {
      packrunt many = packrun(buffer, letter, packers);
      EXPECT_EQ(many.seqcount, one.seqcount) << letter << packers;
      EXPECT_EQ(many.log, one.log) << letter << packers;
      ASSERT_EQ(many.files.size(), one.files.size()) << letter << packers;
      for (const auto &f : one.files)
        EXPECT_TRUE(many.files[f.first] == f.second) << f.first << " " << letter << packers;
    }
  }
}

TEST(packbatch, packerFailingAmongSeveralLeavesOnlyItsBatchUnpacked) {
  // The stand-in gzip fails on the batch holding "FAILME" and packs the
  // others; it runs beside its neighbours' packers.
  std::string gzip = "t=$(mktemp)\ncat > \"$t\"\nif grep -q FAILME \"$t\"; then rm -f \"$t\"; exit 1; fi\n"
                     "gzip=$(PATH=/usr/bin:/bin command -v gzip)\n\"$gzip\" < \"$t\"; s=$?\nrm -f \"$t\"\nexit $s\n";
  std::string buffer = packingbuffer(300, 150);
  packrunt one = packrun(buffer, 'g', 1, gzip);
  packrunt many = packrun(buffer, 'g', 4, gzip);
  for (const packrunt *r : {&one, &many}) {
    std::vector<std::string> unpacked, packed;
    for (const auto &f : r->files) {
      if (f.first.compare(0, 9, "D./D.hubN") != 0) continue;
      if (f.second.compare(0, 12, "#! gunbatch\n") == 0) packed.push_back(f.first);
      else if (f.second.compare(0, 9, "#! rnews ") == 0) unpacked.push_back(f.first);
      // every batch is a job
      std::string job = f.first.substr(9);
      EXPECT_EQ(r->files.count("D./D.hubXN" + job), 1u) << job;
      EXPECT_EQ(r->files.count("C./C.hubN" + job), 1u) << job;
    }
    ASSERT_EQ(unpacked.size(), 1u);
    EXPECT_NE(r->files.at(unpacked[0]).find("FAILME"), std::string::npos);
    EXPECT_GE(packed.size(), 5u);
    EXPECT_EQ(r->files.count(unpacked[0] + ".pack"), 0u);  // packing file removed
    EXPECT_NE(r->log.find("pack: Fehler: gzip fehlgeschlagen (Status 1), Batch \""), std::string::npos);
    EXPECT_NE(r->log.find(unpacked[0].substr(3) + "\" bleibt ungepackt!"), std::string::npos);
  }
  EXPECT_EQ(many.log, one.log);
  EXPECT_TRUE(many.files == one.files);
}

TEST(packbatch, failingPackerKeepsTheBatchUnpacked) {
  struct rowt {
    const char *script;  // stand-in gzip, or nullptr for none on PATH
    const char *failure;
  } rows[] = {
      {"cat >/dev/null; echo partial; exit 1\n", "gzip fehlgeschlagen (Status 1)"},
      {"cat >/dev/null; exit 0\n", "gzip hat nichts geschrieben"},
      {"kill -9 $$\n", "gzip fehlgeschlagen (Status 137)"},
      {nullptr, "gzip konnte nicht gestartet werden"},
  };
  for (const rowt &r : rows) {
    outgoingt t;
    std::string buffer = article("/T", 100);
    ASSERT_EQ(t.run(buffer), 0);
    std::string plain = t.job("D./D.hubN0000");
    if (r.script) t.program("gzip", r.script);
    else setenv("PATH", t.bin.c_str(), 1);
    settings.packer = 'g';
    ASSERT_EQ(t.run(buffer), 0);
    EXPECT_EQ(t.job("D./D.hubN0001"), plain) << r.failure;
    EXPECT_EQ(t.files("D.").size(), 4u) << r.failure;
    EXPECT_TRUE(exists(t.jobdir + "C./C.hubN0001"));
    EXPECT_EQ(t.site.log(), "pack: Fehler: " + std::string(r.failure) + ", Batch \"" + t.jobdir +
                                "D./D.hubN0001\" bleibt ungepackt!\n");
  }
  // Freeze is announced but not supported.
  outgoingt t;
  settings.packer = 'f';
  ASSERT_EQ(t.run(article("/T", 100)), 0);
  EXPECT_EQ(t.job("D./D.hubN0000").substr(0, 9), "#! rnews ");
  EXPECT_EQ(t.files("D.").size(), 2u);
  EXPECT_EQ(t.site.log(), "pack: Warnung: freeze wird nicht unterstuetzt, Batch \"" + t.jobdir +
                              "D./D.hubN0000\" bleibt ungepackt!\n");
  EXPECT_NE(t.stderrtext.find("FREEZE: " + t.jobdir + "D./D.hubN0000"), std::string::npos);
  // A batch that cannot be read is logged and left alone.
  EXPECT_EQ(packbatch((t.dir.path + "missing").c_str(), 'g'), 1);
  EXPECT_NE(t.site.log().find("pack: Datei \"" + t.dir.path + "missing\" konnte nicht geoeffnet werden!\n"),
            std::string::npos);
}

TEST(zctouucp, localModeFeedsRnewsAndRmailWithoutShell) {
  outgoingt t;
  t.recorder("rnews");
  t.recorder("rmail");
  // Recipients with every kind of byte a shell would act on.
  std::vector<std::string> hostile = {
      "a;b@x.org", "c`id`@x.org", "d$(reboot)@x.org",
      "e'f\"g\\h@x.org", "-oQ/tmp/x@x.org", "k|l&m>n<o@x.org", "p*q?r~s[t]{u}#!v@x.org",
      "w,x^y@x.org", "i j@x.org", "hub!user@UUCP.zer"};
  std::vector<std::string> lines{"ABS: a@mybox.zer", "EDA: 20000102030405W+0", "EMP: /DE/TEST"};
  for (const std::string &h : hostile) lines.push_back("EMP: " + h);
  std::string buffer = zcmessage(lines, "Hallo\r\n");
  for (int i = 0; i < 3; ++i) buffer += article("/T", 150000);
  ASSERT_EQ(t.run(buffer, true), 0);
  EXPECT_EQ(readfile(t.rec + "rmail.1.args"),
            "a_b@x.org\nc_id_@x.org\nd__reboot_@x.org\ne_f_g_h@x.org\n"
            "_oq/tmp/x@x.org\nk_l_m_n_o@x.org\np_q_r_s_t__u__!v@x.org\nw_x_y@x.org\ni\n"
            "hub!user\n");  // a bang path reaches rmail whole
  std::string mail = readfile(t.rec + "rmail.1.in");
  EXPECT_EQ(mail.substr(0, 10), "From a 02 ");  // envelope line as in UUCP mode
  EXPECT_EQ(mail.substr(mail.size() - 8), "\n\nHallo\n");
  EXPECT_FALSE(exists(t.rec + "rmail.2.args"));
  // Articles: the first message's and two of the three big ones in batch 1.
  std::string first = readfile(t.rec + "rnews.1.in");
  EXPECT_EQ(first.substr(0, 9), "#! rnews ");
  EXPECT_EQ(std::count(first.begin(), first.end(), '#'), 3);
  EXPECT_EQ(readfile(t.rec + "rnews.2.in"), batched(rfcarticle("t", 150000)));
  EXPECT_EQ(readfile(t.rec + "rnews.1.args"), "");
  EXPECT_FALSE(exists(t.rec + "rnews.3.in"));
  // No temporary file is left; the counter is not used.
  EXPECT_FALSE(exists(settings.tempfile));
  EXPECT_FALSE(exists(t.dir.path + "zgate_rnews_" + std::to_string(getpid()) + ".tmp"));
  EXPECT_FALSE(exists(t.dir.path + "zgate_rmail_" + std::to_string(getpid()) + ".tmp"));
  EXPECT_EQ(settings.seqcount, 0u);
  EXPECT_EQ(t.site.log(), "");
}

TEST(zctouucp, localModeKeepsWhatAFailingProgramDidNotTake) {
  outgoingt t;
  setenv("PATH", t.bin.c_str(), 1);
  std::string mail = zcmessage({"EMP: a@x.de", "ABS: b@mybox.zer", "EDA: 20000102030405W+0"}, "m");
  std::string news = article("/T", 5);
  std::string rmailtmp = t.dir.path + "zgate_rmail_" + std::to_string(getpid()) + ".tmp";
  std::string rnewstmp = t.dir.path + "zgate_rnews_" + std::to_string(getpid()) + ".tmp";
  ASSERT_EQ(t.run(mail + news, true), 0);
  EXPECT_EQ(t.site.log(), "zctouucp: Fehler: rmail konnte nicht gestartet werden, Daten bleiben in " +
                              rmailtmp + ".1!\n"
                              "zctouucp: Fehler: rnews konnte nicht gestartet werden, Daten bleiben in " +
                              rnewstmp + ".1!\n");
  EXPECT_EQ(readfile(rnewstmp + ".1"), batched(rfcarticle("t", 5)));
  EXPECT_EQ(readfile(rmailtmp + ".1").substr(0, 5), "From ");
  // A failing rmail keeps its mail too (the next free name); rnews took its batch.
  t.program("rmail", "cat >/dev/null; exit 75\n");
  t.program("rnews", "cat >/dev/null; exit 0\n");
  ASSERT_EQ(t.run(mail + news, true), 0);
  EXPECT_NE(t.site.log().find("zctouucp: Fehler: rmail endete mit Status 75, Daten bleiben in " +
                              rmailtmp + ".2!\n"),
            std::string::npos);
  EXPECT_TRUE(exists(rmailtmp + ".2"));
  EXPECT_FALSE(exists(rnewstmp));
  EXPECT_FALSE(exists(rnewstmp + ".2"));
}

TEST(guardrecipients, replacesShellAndOptionBytes) {
  struct rowt {
    const char *in;
    const char *out;
  } rows[] = {
      {"plain@x.de other@y.de", "plain@x.de other@y.de"},  // blanks separate, stay
      {"a&b;c|d$e(f)g?h*i~j,k>l<m^n`o", "a_b_c_d_e_f_g_h_i_j_k_l_m_n_o"},
      {"q'r\"s\\t", "q_r_s_t"},
      {"-f x -y@z a-b", "_f x _y@z a-b"},  // leading "-" only
      {"tab\there\nnl", "tab_here_nl"},
      {"[a]{b}#c!d", "_a__b__c!d"},
      {"hub!user other!x!y@z.de", "hub!user other!x!y@z.de"},  // bang paths stay
      {"", ""},
  };
  for (const rowt &r : rows) {
    char buffer[100];
    copytext(buffer, sizeof buffer, r.in);
    guardrecipients(buffer);
    EXPECT_STREQ(buffer, r.out) << r.in;
  }
}

TEST(runprogram, passesArgumentsInputAndStatus) {
  outgoingt t;
  writefile(t.dir.path + "in", "input");
  t.program("probe", "printf '%s|' \"$@\"; cat; exit 3\n");
  const char *argv[] = {"probe", "a b", "$(x)", nullptr};
  int fd = open((t.dir.path + "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_EQ(runprogram(argv, (t.dir.path + "in").c_str(), fd), 3);
  close(fd);
  EXPECT_EQ(readfile(t.dir.path + "out"), "a b|$(x)|input");
  const char *none[] = {"no-such-program-here", nullptr};
  EXPECT_EQ(runprogram(none, nullptr, -1), -1);
  const char *cat[] = {"cat", nullptr};
  EXPECT_EQ(runprogram(cat, (t.dir.path + "missing").c_str(), -1), -1);
}

}  // namespace
