// Tests of zgate.cfg reading, the options, logging and the progress lines.
#include "settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "testing.h"

namespace {

// Name of this process's temporary article file.
std::string tempname() {
  // Matches the file name readconfig appends to tempdir for settings.tempfile; readconfig runs in
  // this same process, so both sides see the same getpid().
  return "zgate_" + std::to_string(getpid()) + ".tmp";
}

using gwtest::tempdirt;

// Runs readconfig on a zgate.cfg with the given content (TEMP as given, unset
// when null); returns its result and leaves the stderr text in err.
int readcfg(const std::string &content, std::string &err, const char *temp = nullptr) {
  // A fresh directory per call, and readconfig is given dir.path + "zgate", so it finds exactly
  // the zgate.cfg written here and no other.
  tempdirt dir;
  dir.write("zgate.cfg", content);
  // Reset before every read: readconfig only overwrites the keys it finds, so an earlier row's
  // values would otherwise stay behind.
  resetsettings();
  // TEMP is set or cleared explicitly so the runner's own environment cannot change the default
  // temporary directory.
  if (temp)
    setenv("TEMP", temp, 1);
  else
    unsetenv("TEMP");
  // readconfig reports warnings and errors on stderr; the caller compares that text exactly.
  testing::internal::CaptureStderr();
  int r = readconfig((dir.path + "zgate").c_str());
  err = testing::internal::GetCapturedStderr();
  // Cleared again so that TEMP does not leak into later tests that do not go through readcfg.
  unsetenv("TEMP");
  return r;
}

// Each row reads one entry from a fresh stream. key and value start as "x", so the rows that
// expect "" show that both are emptied on end of file (1) and on an invalid line (2). The last row
// traces the limit: the key "ab   " is cut to its first 3 characters, "ab ", and the blank is then
// dropped; the value "1  456" becomes "1  " and then "1".
TEST(readconfigline, splitsTrimsAndSkipsLikeTheLibraryReader) {
  struct rowt {
    const char *input;
    size_t limit;
    int result;
    const char *key;
    const char *value;
  } rows[] = {
      {"Key = Value\n", 400, 0, "Key", "Value"},          // blanks around the separator
      {"Key:Value\n", 400, 0, "Key", "Value"},            // ":" separates too
      {"  Key=Value  \n", 400, 0, "Key", "Value"},        // leading and trailing blanks
      {"\tKey\t=\tValue\t\r\n", 400, 0, "Key", "Value"},  // tabs and CR LF
      {"Key=a=b\n", 400, 0, "Key", "a=b"},                // first separator counts
      {"Key:a=b\n", 400, 0, "Key", "a=b"},                // either kind
      {"Key=\n", 400, 0, "Key", ""},                      // empty value
      {"k=v\rtrailing junk\n", 400, 0, "k", "v"},         // cut at the first CR
      {"; comment\n# other\n\n   \nk=v\n", 400, 0, "k", "v"},  // comments, empty lines
      {"  ;indented comment\nk=v", 400, 0, "k", "v"},     // comment after blanks; no final LF
      {"garbage\nk=v\n", 400, 2, "", ""},                 // no separator: invalid line
      {"", 400, 1, "", ""},                               // end of file
      {"# only a comment\n", 400, 1, "", ""},             // end of file after comments
      {"abcdef = 123456\n", 3, 0, "abc", "123"},          // both cut to the limit
      {"ab   = 1  456\n", 3, 0, "ab", "1"},              // cut, then trailing blanks dropped
  };
  for (const rowt &row : rows) {
    // fmemopen may refuse a buffer of size zero, so the empty input reads /dev/null instead, which
    // gives end of file at once.
    FILE *f = row.input[0] == '\0'
                  ? fopen("/dev/null", "r")
                  : fmemopen(const_cast<char *>(row.input), strlen(row.input), "r");
    ASSERT_NE(f, nullptr);
    // 401 bytes each: the limit of 400 plus the terminator, as readconfigline requires.
    char key[401] = "x", value[401] = "x";
    EXPECT_EQ(readconfigline(f, key, value, row.limit), row.result) << row.input;
    EXPECT_STREQ(key, row.key) << row.input;
    EXPECT_STREQ(value, row.value) << row.input;
    fclose(f);
  }
}

// "key=" and 895 'v' make exactly 899 characters. The second piece therefore begins at "tail=x",
// and that is read as a line of its own.
TEST(readconfigline, readsAnOverlongLineInPieces) {
  // A line longer than 899 characters is taken as several lines.
  std::string text = "key=" + std::string(895, 'v') + "tail=x\n";
  FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  char key[401], value[401];
  ASSERT_EQ(readconfigline(f, key, value, 400), 0);
  EXPECT_STREQ(key, "key");
  // The first piece's value of 895 characters is cut to the limit of 400.
  EXPECT_EQ(strlen(value), 400u);
  ASSERT_EQ(readconfigline(f, key, value, 400), 0);
  EXPECT_STREQ(key, "tail");
  EXPECT_STREQ(value, "x");
  // The third call finds only the final newline after "tail=x" and reports end of file.
  EXPECT_EQ(readconfigline(f, key, value, 400), 1);
  fclose(f);
}

TEST(readconfig, readsOnlyARegularFile) {
  // An ordinary run reads any regular zgate.cfg (a link to one too); a FIFO
  // or directory in its place is refused without blocking. The owner and
  // mode rules of a set-user-id run are tested end to end, where zgate can
  // be made set-user-id.
  struct rowt {
    mode_t mode;   // 0: a FIFO
    bool link;     // zgate.cfg is a link to the file
    int result;
  } rows[] = {
      {0644, false, 0},
      {0664, false, 0},  // group may write: only a set-user-id run refuses it
      {0644, true, 0},   // a link to a regular file is followed
      {0, false, 1},     // a FIFO
      {0, true, 1},      // a link to a FIFO
  };
  for (const rowt &row : rows) {
    tempdirt dir;
    std::string file = dir.path + (row.link ? "real.cfg" : "zgate.cfg");
    if (row.mode == 0) {
      ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    } else {
      // The file holds both required keys, so a refusal in any row can only come from the file
      // type.
      gwtest::writefile(file, "site=s\ndomain=d\n");
      ASSERT_EQ(chmod(file.c_str(), row.mode), 0);
    }
    if (row.link) {
      // zgate.cfg is made a link to the real file or FIFO, so the row tests whether the type check
      // looks through the link.
      ASSERT_EQ(symlink(file.c_str(), (dir.path + "zgate.cfg").c_str()), 0);
    }
    resetsettings();
    testing::internal::CaptureStderr();
    int r = readconfig((dir.path + "zgate").c_str());
    std::string err = testing::internal::GetCapturedStderr();
    // std::oct prints the mode in octal in the failure message, as it is written in the table.
    EXPECT_EQ(r, row.result) << std::oct << row.mode << " " << row.link;
    if (row.result != 0) {
      EXPECT_NE(err.find("wird nicht gelesen"), std::string::npos) << err;
      // site was emptied by resetsettings, so an empty site shows that no line of the refused file
      // was taken.
      EXPECT_STREQ(settings.site, "");  // nothing of it was taken
    }
  }
}

// Every known key is set once, mixing cases, blanks and both separators. "debug" is accepted
// without a warning, but none of the fields checked here holds its value.
TEST(readconfig, storesEveryKeyInItsForm) {
  std::string err;
  ASSERT_EQ(readcfg("site = MyBoxName\n"
                    "domain=.example\n"
                    "HomeDir=/home/tarn\n"
                    "spooldir=spool\n"
                    "tempdir=/var/tmp\n"
                    "zcoutdir=/out/\n"
                    "logfile=/var/log/zgate.log\n"
                    "maillogfile=/var/log/zgate.mail\n"
                    "spoolcommand=uucico -s%s # %s\n"
                    "gateid=x1\n"
                    "debug=yes please\n"
                    "z38gate=gate.example.org\n"
                    "defaultzcdomain=.zer.example\n"
                    "uucpspooldir=/var/spool/uucp\n"
                    "uucpuid=10\n"
                    "tarnuid:  1000\n"
                    "maxspool=70000\n"
                    "maxunpack=2000\n"
                    "packers=3\n",
                    err),
            0);
  // No warning at all: every key above is known and no value is too long.
  EXPECT_EQ(err, "");
  // "MyBoxName" is put in lower case and cut to 8 characters; shortsite is the same value cut to
  // 7.
  EXPECT_STREQ(settings.site, "myboxnam");
  EXPECT_STREQ(settings.shortsite, "myboxna");
  EXPECT_STREQ(settings.domain, "example");
  EXPECT_STREQ(settings.homedir, "/home/tarn/");
  EXPECT_STREQ(settings.spooldir, "spool/");
  EXPECT_STREQ(settings.tempdir, "/var/tmp/");
  EXPECT_EQ(std::string(settings.tempfile), "/var/tmp/" + tempname());
  EXPECT_STREQ(settings.zcoutdir, "/out/");
  EXPECT_STREQ(settings.logfile, "/var/log/zgate.log");
  EXPECT_STREQ(settings.maillogfile, "/var/log/zgate.mail");
  EXPECT_STREQ(settings.spoolcommand, "uucico -s%s # %s");
  // gateid keeps its two characters, in upper case.
  EXPECT_STREQ(settings.gateid, "X1");
  // z38gate is cut at its first ".".
  EXPECT_STREQ(settings.z38gate, "gate");
  EXPECT_STREQ(settings.defaultzcdomain, "zer.example");
  EXPECT_STREQ(settings.uucpspooldir, "/var/spool/uucp/");
  EXPECT_EQ(settings.uucpuid, 10u);
  EXPECT_EQ(settings.tarnuid, 1000u);
  // maxspool is 16 bits wide: 70000 - 65536 = 4464.
  EXPECT_EQ(settings.maxspool, 4464u);  // 70000 kept in 16 bits
  EXPECT_EQ(settings.maxunpack, 2000u);
  EXPECT_EQ(settings.packers, 3u);
}

// Every row carries site and domain, so readconfig succeeds and only the two numeric settings are
// compared.
TEST(readconfig, packersAndUnpackBoundKeepSaneValues) {
  struct rowt {
    const char *line;
    unsigned packers;
    unsigned long maxunpack;
  } rows[] = {
      {"packers=1", 1, defaultmaxunpack},            // one batch after the other
      {"packers=0", defaultpackers(), defaultmaxunpack},  // 0: the processors
      {"packers=x", defaultpackers(), defaultmaxunpack},  // no number: the same
      {"packers=1000", maxpackers, defaultmaxunpack},     // capped
      {"maxunpack=0", defaultpackers(), defaultmaxunpack},  // never unbounded
      {"maxunpack=-5", defaultpackers(), defaultmaxunpack},
      {"maxunpack=7", defaultpackers(), 7},
  };
  // The default packers count is at least 1, so "0" and a non-number can never leave packers at
  // zero.
  EXPECT_GE(defaultpackers(), 1u);
  for (const rowt &row : rows) {
    std::string err;
    ASSERT_EQ(readcfg(std::string("site=s\ndomain=d\n") + row.line + "\n", err), 0) << row.line;
    EXPECT_EQ(settings.packers, row.packers) << row.line;
    EXPECT_EQ(settings.maxunpack, row.maxunpack) << row.line;
  }
}

// Only the two required keys are given; every other field must show its default from resetsettings
// or the values readconfig derives.
TEST(readconfig, defaultsWhenKeysAreMissing) {
  std::string err;
  ASSERT_EQ(readcfg("site=hub\ndomain=example.org\n", err), 0);
  EXPECT_EQ(err, "");
  EXPECT_STREQ(settings.homedir, "");
  EXPECT_STREQ(settings.spooldir, "");
  EXPECT_STREQ(settings.tempdir, "/tmp/");
  EXPECT_EQ(std::string(settings.tempfile), "/tmp/" + tempname());
  // zcoutdir has no key here, so it takes the temporary directory.
  EXPECT_STREQ(settings.zcoutdir, "/tmp/");
  EXPECT_STREQ(settings.logfile, "");
  EXPECT_STREQ(settings.maillogfile, "");
  EXPECT_STREQ(settings.spoolcommand, "");
  EXPECT_STREQ(settings.gateid, "UU");
  EXPECT_STREQ(settings.z38gate, "UUCP");
  EXPECT_STREQ(settings.defaultzcdomain, "ZER");
  EXPECT_STREQ(settings.uucpspooldir, "/usr/spool/uucp/");
  EXPECT_EQ(settings.maxunpack, defaultmaxunpack);  // unpacking is always bounded
  EXPECT_EQ(settings.packers, defaultpackers());
  EXPECT_EQ(settings.uucpuid, 0u);
  EXPECT_EQ(settings.tarnuid, 0u);
  EXPECT_EQ(settings.maxspool, 0u);
  EXPECT_STREQ(settings.newsgrade, "N");
  EXPECT_STREQ(settings.mailgrade, "C");
  EXPECT_STREQ(settings.prioritymailgrade, "A");
  EXPECT_TRUE(settings.usegrades);
  EXPECT_EQ(settings.packer, ' ');
  EXPECT_FALSE(settings.fullheaders);
  EXPECT_EQ(settings.seqcount, 0u);
}

// Each row compares one char array member of settings, found by its offset within settingst.
TEST(readconfig, singleValueRules) {
  struct rowt {
    const char *line;
    size_t offset;      // member of settingst to look at
    const char *stored;
  } rows[] = {
      {"gateid=-a", offsetof(settingst, gateid), "UU"},        // not two letters/digits: ignored
      {"gateid=a", offsetof(settingst, gateid), "UU"},         // one character only: ignored
      {"gateid=ab9", offsetof(settingst, gateid), "AB"},       // two characters kept
      {"z38gate=abcdefghijk", offsetof(settingst, z38gate), "abcdefgh"},  // 8 characters
      {"z38gate=.x", offsetof(settingst, z38gate), ""},        // cut at the first "."
      {"domain=..x", offsetof(settingst, domain), ".x"},       // only one "." dropped
      {"homedir=/a/b/", offsetof(settingst, homedir), "/a/b/"},  // ends in "/": unchanged
      {"homedir=rel", offsetof(settingst, homedir), "rel/"},   // no "/" at all: one added
      {"homedir=", offsetof(settingst, homedir), "/"},         // empty value gets "/" too
      {"site=\x8E" "BC", offsetof(settingst, site), "\x84" "bc"},  // dncase on code page 437
      {"tempdir=/t", offsetof(settingst, zcoutdir), "/t/"},    // zcoutdir follows tempdir
  };
  // Each row is read on its own, so a row's result cannot come from a value left by an earlier
  // row.
  for (const rowt &row : rows) {
    std::string err;
    ASSERT_EQ(readcfg(std::string("site=s\ndomain=d\n") + row.line + "\n", err), 0) << row.line;
    // The offset is added to the address of the whole record; this works because every member
    // named in the table is a text buffer.
    EXPECT_STREQ(reinterpret_cast<const char *>(&settings) + row.offset, row.stored) << row.line;
  }
}

// Without a tempdir key the temporary directory comes from TEMP, and a "/" is added only when
// missing.
TEST(readconfig, temporaryDirectoryFromTemp) {
  std::string err;
  ASSERT_EQ(readcfg("site=s\ndomain=d\n", err, "/scratch"), 0);
  EXPECT_STREQ(settings.tempdir, "/scratch/");
  EXPECT_EQ(std::string(settings.tempfile), "/scratch/" + tempname());
  ASSERT_EQ(readcfg("site=s\ndomain=d\n", err, "/scratch/"), 0);
  EXPECT_STREQ(settings.tempdir, "/scratch/");
  ASSERT_EQ(readcfg("site=s\ndomain=d\ntempdir=/own\n", err, "/scratch"), 0);
  EXPECT_STREQ(settings.tempdir, "/own/");  // the key wins over TEMP
  ASSERT_EQ(readcfg("site=s\ndomain=d\n", err, ""), 0);
  EXPECT_STREQ(settings.tempdir, "/tmp/");  // an empty TEMP counts as unset
}

// An unknown key only warns, and reading goes on. A line without a separator warns and ends the
// reading, so "site=other" after "garbage" is never seen. The two warnings carry no newline, so
// they run together in the captured text.
TEST(readconfig, warningsAndStopAtAnInvalidLine) {
  std::string err;
  ASSERT_EQ(readcfg("; comment\n# comment\n\nsite=hub\nbogus=1\ndomain=d\ngarbage\nsite=other\n",
                    err),
            0);
  EXPECT_EQ(err,
            "readconfig: Warnung: Unbekannter zgate.cfg-Eintrag \"bogus\"!"
            "readconfig: Warnung: Die Konfigurationsdatei ist ung\x81ltig!");
  EXPECT_STREQ(settings.site, "hub");  // the line after "garbage" was not read
}

// A missing site or domain makes the configuration unusable. site is checked first, so a file with
// neither reports only site.
TEST(readconfig, unusableConfigurations) {
  std::string err;
  EXPECT_NE(readcfg("domain=d\n", err), 0);
  EXPECT_EQ(err, "Fehler: Keine site!\n");
  EXPECT_NE(readcfg("site=s\n", err), 0);
  EXPECT_EQ(err, "Fehler: Keine domain!\n");
  // The invalid first line ends the reading before site is reached, so the warning is followed by
  // the site error.
  EXPECT_NE(readcfg("garbage\nsite=s\ndomain=d\n", err), 0);
  EXPECT_EQ(err,
            "readconfig: Warnung: Die Konfigurationsdatei ist ung\x81ltig!"
            "Fehler: Keine site!\n");
  EXPECT_NE(readcfg("", err), 0);
  EXPECT_EQ(err, "Fehler: Keine site!\n");

  resetsettings();
  testing::internal::CaptureStderr();
  // The configuration path is the program path with ".cfg" appended, and that full path appears in
  // the message.
  EXPECT_NE(readconfig("/nonexistent-dir/zgate"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Die Konfigurationsdatei /nonexistent-dir/zgate.cfg konnte nicht ge\x94"
            "ffnet werden!\n");

  // A program directory too long for the path buffer is refused, not cut.
  std::string deep = "/" + std::string(600, 'p') + "/zgate";
  testing::internal::CaptureStderr();
  // The 600-character directory is beyond the 490 allowed, so readconfig refuses the program path
  // rather than cutting it.
  EXPECT_NE(readconfig(deep.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Fehler: Das Verzeichnis des Programms " + deep + " ist zu lang (hoechstens 490 Zeichen)!\n");
}

// A value longer than its buffer is cut to 98 characters and followed by "/", so it still fits the
// 100-byte field with its terminator.
TEST(readconfig, overlongValuesAreCutWithAWarning) {
  std::string err;
  std::string longdir = "/" + std::string(120, 'd');
  ASSERT_EQ(readcfg("site=s\ndomain=d\nhomedir=" + longdir + "\n", err), 0);
  EXPECT_EQ(std::string(settings.homedir), longdir.substr(0, 98) + "/");
  EXPECT_EQ(err, "readconfig: Warnung: Wert von \"homedir\" zu lang, auf 98 Zeichen gekuerzt!\n");

  // The longest temporary directories still give the whole temporary file
  // path: from the key (98 characters and "/") and from TEMP (99 with "/").
  struct rowt {
    std::string cfg;
    std::string temp;  // empty: TEMP unset
    std::string tempdir;
  } rows[] = {
      {"tempdir=" + std::string(120, 't') + "\n", "", std::string(98, 't') + "/"},
      {"", std::string(98, 'e') + "/", std::string(98, 'e') + "/"},
      {"", std::string(99, 'e'), std::string(98, 'e') + "/"},   // cut to leave room for "/"
      {"", std::string(150, 'e'), std::string(98, 'e') + "/"},
  };
  for (const rowt &row : rows) {
    ASSERT_EQ(readcfg("site=s\ndomain=d\n" + row.cfg, err,
                      row.temp.empty() ? nullptr : row.temp.c_str()),
              0)
        << row.cfg << row.temp;
    EXPECT_EQ(std::string(settings.tempdir), row.tempdir);
    EXPECT_EQ(std::string(settings.tempfile), row.tempdir + tempname());
    // zcoutdir follows the temporary directory even after it was cut.
    EXPECT_EQ(std::string(settings.zcoutdir), row.tempdir);
  }
}

TEST(parseoption, acceptsTheThreeOptionsOnly) {
  struct rowt {
    const char *arg;
    bool valid;
    bool fullheaders, usegrades;
    char packer;
  } rows[] = {
      {"-h", true, true, true, ' '},
      {"-hello", true, true, true, ' '},  // only the second character counts
      {"/H", true, true, true, ' '},      // "/" starts an option too, any case
      {"-ng", true, false, false, ' '},
      {"-NG", true, false, false, ' '},
      {"-ngx", true, false, false, ' '},
      {"-pg", true, false, true, 'g'},
      {"-pZ", true, false, true, 'Z'},    // the letter as typed
      {"-pq", true, false, true, 'q'},    // not checked here
      {"-n", false, false, true, ' '},
      {"-nx", false, false, true, ' '},
      {"-p", false, false, true, ' '},
      {"-x", false, false, true, ' '},
      {"-", false, false, true, ' '},
      {"h", false, false, true, ' '},
      {"", false, false, true, ' '},
  };
  for (const rowt &row : rows) {
    // Reset per row: a rejected option must leave the defaults exactly as they are (fullheaders
    // false, usegrades true, packer ' ').
    resetsettings();
    EXPECT_EQ(parseoption(row.arg), row.valid) << row.arg;
    EXPECT_EQ(settings.fullheaders, row.fullheaders) << row.arg;
    EXPECT_EQ(settings.usegrades, row.usegrades) << row.arg;
    EXPECT_EQ(settings.packer, row.packer) << row.arg;
  }
}

// buf has 6 bytes, so at most 5 characters are copied whatever maxchars says; a smaller maxchars
// cuts earlier.
TEST(copytext, boundsEveryCopy) {
  char buf[6];
  EXPECT_STREQ(copytext(buf, sizeof buf, "abc"), "abc");
  EXPECT_STREQ(copytext(buf, sizeof buf, "abcdefgh"), "abcde");  // size - 1
  EXPECT_STREQ(copytext(buf, sizeof buf, "abcdefgh", 2), "ab");  // maxchars
  EXPECT_STREQ(copytext(buf, sizeof buf, "", 2), "");
}

// The length is shown in units of 1024, rounded down: 2047 gives 1, 2048 gives 2, and 123456789
// gives 120563. That number is wider than its field and pushes the line right. Each text column is
// 20 characters, longer text is cut, and nullptr prints as blanks.
TEST(showstat, lengthInKibAndTwentyCharacterColumns) {
  struct rowt {
    int kind;
    const char *first, *second, *third;
    unsigned long length;
    const char *line;
  } rows[] = {
      {1, "/DE/TEST", "a@b", "Betreff", 0,
       "\rNews:   0K | /DE/TEST             | a@b                  | Betreff             \r\n"},
      {0, "x", "y", "z", 1,
       "\rMail:   1K | x                    | y                    | z                   \r\n"},
      {0, "x", "y", "z", 2047,
       "\rMail:   1K | x                    | y                    | z                   \r\n"},
      {0, "x", "y", "z", 2048,
       "\rMail:   2K | x                    | y                    | z                   \r\n"},
      {1, "abcdefghijklmnopqrstuvwxyz", nullptr, "", 123456789,
       "\rNews:120563K | abcdefghijklmnopqrst |                      |                     \r\n"},
  };
  for (const rowt &row : rows) {
    testing::internal::CaptureStderr();
    showstat(row.kind, row.first, row.second, row.third, row.length);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.line);
  }
}

// 'c' and 'C' both give COMPRESS, and 'g' and 'Z' both give GZIP. A blank or an unknown letter
// prints nothing at all.
TEST(showpacker, namesThePackerByLetter) {
  struct rowt {
    char letter;
    const char *text;
  } rows[] = {
      {'c', "\r\nCOMPRESS: /b\r\n\n"}, {'C', "\r\nCOMPRESS: /b\r\n\n"},
      {'f', "\r\nFREEZE: /b\r\n\n"},   {'g', "\r\nGZIP: /b\r\n\n"},
      {'Z', "\r\nGZIP: /b\r\n\n"},     {' ', ""},
      {'x', ""},
  };
  for (const rowt &row : rows) {
    testing::internal::CaptureStderr();
    showpacker(row.letter, "/b");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.text) << row.letter;
  }
}

TEST(writelog, toStdoutWithoutLogAndToTheLogFile) {
  resetsettings();
  // With no log file open, writelog writes to stdout.
  testing::internal::CaptureStdout();
  writelog("readcount", "Warnung: %s ist leer!", "system/seqf");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "readcount: Warnung: system/seqf ist leer!\n");

  tempdirt dir;
  // openlogfiles takes the file name from settings, so it is set first.
  copytext(settings.logfile, sizeof settings.logfile, (dir.path + "log").c_str());
  dir.write("log", "old line\n");
  openlogfiles();
  ASSERT_NE(settings.log, nullptr);
  writelog("pack", "%d", 7);
  closelogfiles();
  EXPECT_EQ(settings.log, nullptr);
  // The log is opened for appending, so the existing line stays in front of the new one.
  EXPECT_EQ(dir.read("log"), "old line\npack: 7\n");  // appended
}

// The failures are reported on stdout in writelog's "tag: message" form, since no log could be
// opened. The run goes on with both pointers still nullptr, and closelogfiles is still called.
TEST(openlogfiles, unopenableLogsAreReportedAndTheRunGoesOn) {
  resetsettings();
  copytext(settings.logfile, sizeof settings.logfile, "/nonexistent-dir/log");
  copytext(settings.maillogfile, sizeof settings.maillogfile, "/nonexistent-dir/mail");
  testing::internal::CaptureStdout();
  openlogfiles();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "openlogfiles: Logfile konnte nicht geoeffnet werden!\n"
            "openlogfiles: Maillogfile konnte nicht geoeffnet werden!\n");
  EXPECT_EQ(settings.log, nullptr);
  EXPECT_EQ(settings.maillog, nullptr);
  closelogfiles();
}

TEST(writemaillog, oneTabSeparatedLinePerMail) {
  resetsettings();
  mailogrecordt record = {};
  copytext(record.sender, sizeof record.sender, "user@example.com (Some User)");
  copytext(record.recipient, sizeof record.recipient, "other@example.org");
  copytext(record.msgid, sizeof record.msgid, "1234@example.com");
  record.size = 4711;
  // maillog is nullptr after resetsettings, so nothing is written and nothing fails.
  writemaillog(record);  // no mail log: nothing happens

  tempdirt dir;
  copytext(settings.maillogfile, sizeof settings.maillogfile, (dir.path + "mail").c_str());
  openlogfiles();
  writemaillog(record);
  closelogfiles();
  std::string line = dir.read("mail");
  // The line is a 20-character time stamp, then the sender without its " (Some User)" part, the
  // recipient, the message id in angle brackets and the size, all separated by tabs.
  ASSERT_EQ(line.size(), 20u + strlen("user@example.com\tother@example.org\t<1234@example.com>\t4711\n"));
  EXPECT_EQ(line.substr(20), "user@example.com\tother@example.org\t<1234@example.com>\t4711\n");
  // dd.mm.yyyy hh:mm:ss and a tab
  for (size_t i : {2u, 5u}) EXPECT_EQ(line[i], '.');
  EXPECT_EQ(line[10], ' ');
  EXPECT_EQ(line[13], ':');
  EXPECT_EQ(line[16], ':');
  EXPECT_EQ(line[19], '\t');
}

// The local time as the mail log writes it, "dd.mm.yyyy hh:mm:ss\t".
std::string maillogtime(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  char text[32];
  strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S\t", &tm);
  return text;
}

TEST(writemaillog, localTimeUnderSeveralZones) {
  const char *saved = getenv("TZ");
  // The value is copied because setenv below may invalidate the pointer getenv returned.
  std::string oldtz = saved ? saved : "";
  for (const char *tz : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
                         "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
    setenv("TZ", tz, 1);
    // tzset makes localtime_r in maillogtime use the new zone.
    tzset();
    resetsettings();
    tempdirt dir;
    copytext(settings.maillogfile, sizeof settings.maillogfile, (dir.path + "mail").c_str());
    openlogfiles();
    mailogrecordt record = {};
    copytext(record.sender, sizeof record.sender, "a@b");
    copytext(record.recipient, sizeof record.recipient, "c@d (C)");
    copytext(record.msgid, sizeof record.msgid, "id@b");
    // The clock may tick to the next second during the write, so a stamp from either side is
    // accepted.
    time_t before = time(nullptr);
    writemaillog(record);
    time_t after = time(nullptr);
    closelogfiles();
    std::string line = dir.read("mail");
    std::string stamp = line.substr(0, 20);
    EXPECT_TRUE(stamp == maillogtime(before) || stamp == maillogtime(after)) << tz << ": " << line;
    // The " (C)" comment is dropped from the recipient, and the zeroed record gives size 0.
    EXPECT_EQ(line.substr(20), "a@b\tc@d\t<id@b>\t0\n") << tz;
  }
  if (saved)
    setenv("TZ", oldtz.c_str(), 1);
  else
    unsetenv("TZ");
  // TZ is restored or removed as before, and tzset makes later tests see the restored zone.
  tzset();
}

TEST(keypressed, noTerminalMeansNoKeyPress) {
  // Under the test runner standard input is no terminal.
  if (isatty(STDIN_FILENO)) GTEST_SKIP() << "stdin is a terminal";
  EXPECT_FALSE(keypressed());
}

}  // namespace
