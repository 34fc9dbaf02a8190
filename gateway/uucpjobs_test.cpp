// Tests of the site lock, the sequence counter and the UUCP job files.
#include "uucpjobs.h"

#include "settings.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using gwtest::tempdirt;

// Settings of a gateway "mybox" whose system root and UUCP spool are dir.
void setup(const tempdirt &dir, const char *site = "mybox") {
  resetsettings();
  copytext(settings.homedir, sizeof settings.homedir, dir.path.c_str());
  copytext(settings.uucpspooldir, sizeof settings.uucpspooldir, dir.path.c_str());
  copytext(settings.site, sizeof settings.site, site);
  copytext(settings.shortsite, sizeof settings.shortsite, site, 7);
  // Both owners are the running user, so the ownership steps of writecount and createuucp need no
  // special rights inside the test.
  settings.uucpuid = getuid();
  settings.tarnuid = getuid();
}

std::string jobnameof(char grade) {
  char job[jobnamesize];
  // jobname fills job and returns that pointer, and the returned string copies the name before job
  // goes out of scope.
  return jobname(grade, job);
}

TEST(locksite, oneExclusiveLockFileWithTheProcessId) {
  tempdirt dir;
  setup(dir);
  EXPECT_EQ(locksite("hub", true), 0);
  char pid[16];
  // The expected lock content is the process id padded to ten characters by "%10u", for example "
  // 12345".
  snprintf(pid, sizeof pid, "%10u", static_cast<unsigned>(getpid()));
  EXPECT_EQ(dir.read("LCK..hub"), pid);  // ten characters, no newline
  // The lock file is created in one exclusive step, so a second lock of a held site fails and the
  // file keeps the first content.
  EXPECT_EQ(locksite("hub", true), 1);   // held: a second lock fails
  EXPECT_EQ(dir.read("LCK..hub"), pid);  // and leaves the file alone
  EXPECT_EQ(locksite("other", true), 0);  // other sites are independent
  EXPECT_EQ(locksite("hub", false), 0);
  EXPECT_FALSE(dir.exists("LCK..hub"));
  EXPECT_EQ(locksite("hub", false), 1);  // nothing to unlock
  EXPECT_EQ(locksite("other", false), 0);
}

TEST(locksite, missingSpoolDirectoryAndOverlongPathFail) {
  tempdirt dir;
  setup(dir);
  // The spool directory does not exist, so the lock file cannot be created and the error goes to
  // stdout.
  copytext(settings.uucpspooldir, sizeof settings.uucpspooldir, (dir.path + "missing/").c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(locksite("hub", true), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("locksite: Fehler: Lockdatei"),
            std::string::npos);

  // The spool path is dir.path plus padding plus "/", 96 characters in all; with "LCK..hub" it
  // reaches 104, above the 99 allowed, so locksite refuses it instead of locking a shortened path.
  copytext(settings.uucpspooldir, sizeof settings.uucpspooldir,
           (dir.path + std::string(95 - dir.path.size(), 'x') + "/").c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(locksite("hub", true), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ist laenger als 99 Zeichen"),
            std::string::npos);
}

// Each row is one sequence file content with the counter and the exact log it must give: 70000
// keeps its low 16 bits (70000 - 65536 = 4464), while an overflowing number ends at 65535 with the
// same warning.
TEST(readcount, valuesAndWarnings) {
  struct rowt {
    const char *content;  // null: no sequence file
    unsigned long count;
    const char *log;      // with %s for the path
  } rows[] = {
      {nullptr, 0, "readcount: Warnung: Noch keine %s vorhanden!\n"},
      {"", 0, "readcount: Warnung: %s ist leer!\n"},
      {"42\n", 42, ""},
      {"65535\n", 65535, ""},
      {"70000\n", 4464, "readcount: Warnung: SEQF groesser 0xffff!\n"},  // low 16 bits
      {"abc\n", 0, ""},                                                  // garbage gives 0
      {"  17 and more", 17, ""},
      {"99999999999999999999999\n", 65535, "readcount: Warnung: SEQF groesser 0xffff!\n"},
  };
  for (const rowt &row : rows) {
    tempdirt dir;
    setup(dir);
    dir.mkdir("system");
    if (row.content) dir.write("system/seqf", row.content);
    // The counter starts at 999 so that rows expecting 0 prove readcount really replaced it.
    settings.seqcount = 999;
    testing::internal::CaptureStdout();
    readcount();
    std::string log = testing::internal::GetCapturedStdout();
    char expect[300];
    // The row's format gets the sequence file path filled in; an empty format expects no log at
    // all.
    snprintf(expect, sizeof expect, row.log, (dir.path + "system/seqf").c_str());
    EXPECT_EQ(settings.seqcount, row.count) << (row.content ? row.content : "(none)");
    EXPECT_EQ(log, expect) << (row.content ? row.content : "(none)");
  }
}

TEST(writecount, replacesTheFileWhole) {
  tempdirt dir;
  setup(dir);
  dir.mkdir("system");
  // An old value is present so the test sees it replaced as a whole, not patched.
  dir.write("system/seqf", "12\n");
  settings.seqcount = 4464;
  EXPECT_EQ(writecount(), 0);
  EXPECT_EQ(dir.read("system/seqf"), "4464\n");
  // No temporary file is left behind.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir.path + "system' | wc -l) -eq 1").c_str()), 0);
  // Reading back the stored "4464\n" must give the same counter.
  readcount();
  EXPECT_EQ(settings.seqcount, 4464u);
}

TEST(writecount, unwritableDirectoryKeepsTheOldFile) {
  tempdirt dir;
  setup(dir);
  testing::internal::CaptureStdout();
  // Without a "system" directory nothing can be created, and writecount must not create the
  // directory either.
  EXPECT_EQ(writecount(), 1);  // no "system" directory
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "writecount: Fehler: Datei \"" + dir.path + "system/seqf\" konnte nicht erstellt werden!\n");
  EXPECT_FALSE(dir.exists("system"));

  // The temporary file cannot be made (a directory stands in its place): the
  // old sequence file stays as it was.
  dir.mkdir("system");
  dir.write("system/seqf", "7\n");
  // A directory under the temporary file's name blocks that file, so writecount fails before any
  // rename and "7\n" survives.
  dir.mkdir("system/seqf." + std::to_string(getpid()) + ".tmp");
  testing::internal::CaptureStdout();
  EXPECT_EQ(writecount(), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(dir.read("system/seqf"), "7\n");
}

TEST(sequencefile, pathTooLongIsRefusedNotCut) {
  // homedir of 95 characters: "system/seqf" no longer fits a 100-byte path.
  tempdirt dir;
  setup(dir);
  // homedir becomes 95 characters; with "system/seqf" the path would be 106, so readcount and
  // writecount both refuse it.
  std::string home = dir.path + std::string(94 - dir.path.size(), 'h') + "/";
  copytext(settings.homedir, sizeof settings.homedir, home.c_str());
  ::mkdir(home.c_str(), 0755);
  ::mkdir((home + "system").c_str(), 0755);
  ::mkdir((home + "syste").c_str(), 0755);  // where a path cut at 99 would point
  settings.seqcount = 999;
  testing::internal::CaptureStdout();
  readcount();
  // A refused path counts like a missing file: the counter is 0, not the old 999.
  EXPECT_EQ(settings.seqcount, 0u);
  settings.seqcount = 5;
  EXPECT_EQ(writecount(), 1);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("readcount: Fehler: Pfad \"" + home + "system/seqf\" ist laenger als 99 Zeichen!\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("writecount: Fehler: Pfad"), std::string::npos) << log;
  // Neither directory may hold any file, so nothing was written under a shortened path.
  EXPECT_EQ(std::system(("test -z \"$(find '" + home + "system' '" + home + "syste' -mindepth 1)\"").c_str()), 0);
}

TEST(jobname, gradeAndFourHexDigitsOrFiveWithoutGrade) {
  tempdirt dir;
  setup(dir);
  // Counter 26 is hex 1a, so the name with grade is "N001a" and without grades the five-digit
  // "0001a".
  settings.seqcount = 26;
  EXPECT_EQ(jobnameof('N'), "N001a");
  settings.usegrades = false;
  EXPECT_EQ(jobnameof('N'), "0001a");
  settings.usegrades = true;
  // The largest counter gives "Nffff"; one step further wraps to 0.
  settings.seqcount = 65535;
  EXPECT_EQ(jobnameof('N'), "Nffff");
  advancecount();
  EXPECT_EQ(settings.seqcount, 0u);
  EXPECT_EQ(jobnameof('N'), "N0000");
}

TEST(createuucp, executeAndCommandFileContents) {
  tempdirt dir;
  setup(dir);
  dir.mkdir("C.");
  dir.mkdir("D.");
  // Counter 1 with grade 'C' gives job "C0001"; local names carry the remote site "hub", remote
  // names the own short site "mybox".
  settings.seqcount = 1;
  char datapath[zgatetextsize] = "x";
  EXPECT_EQ(createuucp(dir.path.c_str(), 'C', "rmail user@example.com", datapath, "hub"), 0);
  EXPECT_EQ(std::string(datapath), dir.path + "D./D.hubC0001");
  EXPECT_EQ(dir.read("D./D.hubXC0001"),
            "# created by ZGATE vom 25.09.2000\n"
            "U uucp mybox\n"
            "# return status on failure\n"
            "Z\n"
            "# return address for status or input return\n"
            "R SYSOP\n"
            "F D.myboxC0001\n"
            "I D.myboxC0001\n"
            "C rmail user@example.com\n");
  EXPECT_EQ(dir.read("C./C.hubC0001"),
            "S D.hubC0001 D.myboxC0001 uucp - D.hubC0001 0666\n"
            "S D.hubXC0001 X.myboxC0001 uucp - D.hubXC0001 0666\n");
  // createuucp only names the data file; writing it is left to the caller.
  EXPECT_FALSE(dir.exists("D./D.hubC0001"));  // the data file is the caller's
  EXPECT_EQ(settings.seqcount, 1u);           // not advanced
}

TEST(createuucp, shortSiteOnTheRemoteSideAndNoGrades) {
  tempdirt dir;
  setup(dir, "longsite");
  dir.mkdir("C.");
  dir.mkdir("D.");
  settings.usegrades = false;
  settings.seqcount = 26;
  // A null datapath is allowed when the caller does not need the data file path.
  EXPECT_EQ(createuucp(dir.path.c_str(), 'N', "rnews", nullptr, "hub"), 0);
  std::string x = dir.read("D./D.hubX0001a");
  EXPECT_NE(x.find("U uucp longsite\n"), std::string::npos);
  EXPECT_NE(x.find("F D.longsit0001a\nI D.longsit0001a\nC rnews\n"), std::string::npos);
  EXPECT_EQ(dir.read("C./C.hub0001a"),
            "S D.hub0001a D.longsit0001a uucp - D.hub0001a 0666\n"
            "S D.hubX0001a X.longsit0001a uucp - D.hubX0001a 0666\n");
}

TEST(createuucp, existingExecuteFileIsReportedAndOverwritten) {
  tempdirt dir;
  setup(dir);
  dir.mkdir("C.");
  dir.mkdir("D.");
  // An execute file already sits under the name of counter 5.
  dir.write("D./D.hubXN0005", "old");
  settings.seqcount = 5;
  testing::internal::CaptureStdout();
  // createuucp itself does not refuse a taken name; it overwrites the file and logs a FATAL line,
  // which is why findfreejob checks first.
  EXPECT_EQ(createuucp(dir.path.c_str(), 'N', "rnews", nullptr, "hub"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "createuucp: FATAL: Datei \x81" "berschrieben, Filesystem Fehler!\n");
  EXPECT_NE(dir.read("D./D.hubXN0005"), "old");
}

TEST(createuucp, missingDirectoriesGiveNoDataPath) {
  tempdirt dir;
  setup(dir);
  char datapath[zgatetextsize] = "x";
  testing::internal::CaptureStdout();
  // Without "D." the execute file fails first; the error goes to stdout and datapath is emptied.
  EXPECT_EQ(createuucp(dir.path.c_str(), 'N', "rnews", datapath, "hub"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "createuucp: Commandfile \"" + dir.path + "D./D.hubXN0000\" konnte nicht erstellt werden!\n");
  EXPECT_STREQ(datapath, "");

  // With "D." present but no "C.", the command file fails, its error goes to stderr, and the
  // execute file written just before is removed again.
  dir.mkdir("D.");  // execute file possible, command file not
  strcpy(datapath, "x");
  testing::internal::CaptureStderr();
  EXPECT_EQ(createuucp(dir.path.c_str(), 'N', "rnews", datapath, "hub"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ZCTOUUCP: Commandfile " + dir.path + "C./C.hubN0000 konnte nicht erstellt werden!\n");
  EXPECT_STREQ(datapath, "");
  EXPECT_FALSE(dir.exists("D./D.hubXN0000"));  // no half job left to block the name
}

TEST(createuucp, overlongPathsAreRefusedNotCut) {
  tempdirt dir;
  setup(dir);
  // deep is 91 characters, so "D./D.longhubXN0000" makes 109, over 99: the job is refused and no
  // file appears in deep's "D.".
  std::string deep = dir.path + std::string(90 - dir.path.size(), 'd') + "/";
  ::mkdir(deep.c_str(), 0755);
  ::mkdir((deep + "C.").c_str(), 0755);
  ::mkdir((deep + "D.").c_str(), 0755);
  char datapath[zgatetextsize] = "x";
  testing::internal::CaptureStdout();
  EXPECT_EQ(createuucp(deep.c_str(), 'N', "rnews", datapath, "longhub"), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ist laenger als 99 Zeichen"),
            std::string::npos);
  EXPECT_STREQ(datapath, "");
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + deep + "D.')\"").c_str()), 0);
}

TEST(findfreejob, skipsTakenNamesAndStopsWhenAllAreTaken) {
  tempdirt dir;
  setup(dir);
  dir.mkdir("D.");
  // Names 7 and 8 are taken: checkuucp warns once at 7, then findfreejob warns at 7 and 8 and
  // stops on free 9, three warnings in all.
  dir.write("D./D.hubXC0007", "");
  dir.write("D./D.hubXC0008", "");
  settings.seqcount = 7;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(checkuucp(dir.path.c_str(), 'C', "hub"));
  EXPECT_EQ(findfreejob(dir.path.c_str(), 'C', "hub"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string(
                "checkuucp: Warnung: Datei beinahe \x81" "berschrieben, SEQF warscheinlich defekt!\n"
                "checkuucp: Warnung: Datei beinahe \x81" "berschrieben, SEQF warscheinlich defekt!\n"
                "checkuucp: Warnung: Datei beinahe \x81" "berschrieben, SEQF warscheinlich defekt!\n"));
  EXPECT_EQ(settings.seqcount, 9u);
  // Grade 'N' gives "XN0009", a different name, so it is free.
  EXPECT_FALSE(checkuucp(dir.path.c_str(), 'N', "hub"));  // other grade, other names

  // Every name taken: the search ends after one round.
  for (unsigned n = 0; n <= 0xffff; n++) {
    char name[32];
    snprintf(name, sizeof name, "D./D.hubXC%04x", n);
    int fd = open((dir.path + name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  FILE *log = tmpfile();
  // The log goes to a temporary file so that the last line can be read back after the 65536
  // warnings.
  settings.log = log;
  settings.seqcount = 100;
  EXPECT_EQ(findfreejob(dir.path.c_str(), 'C', "hub"), 1);
  // After a full round of 65536 steps the counter is back at 100.
  EXPECT_EQ(settings.seqcount, 100u);
  settings.log = nullptr;
  long size = ftell(log);
  EXPECT_GT(size, 0);
  // Only the last 200 bytes are read; they must contain the final error line.
  fseek(log, -200, SEEK_END);
  char tail[256] = {};
  EXPECT_GT(fread(tail, 1, sizeof tail - 1, log), 0u);
  fclose(log);
  EXPECT_NE(std::string(tail).find("checkuucp: Fehler: Alle 65536 Jobnamen in " + dir.path +
                                   " sind belegt!\n"),
            std::string::npos)
      << tail;
}

}  // namespace
