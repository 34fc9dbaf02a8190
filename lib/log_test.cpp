/*
 * Checks the line format, the time stamp, the choice of file, the error path and internalerror of
 * the global logf, reading back what it wrote under a fresh testroot. Because logf is shared by
 * every test, tests that change port or logfile set them back to 0 and nullptr.
 */
#include "log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testroot.h"

namespace {

TEST(logft, lineFormatInSystemLog) {
  testroot root;
  EXPECT_EQ(logf.printf("profilet::set", "Profile voll!"), 1);
  EXPECT_EQ(logf.printf("configt::read", "Wert %d von \"%s\"", 7, "x"), 1);
  std::string text = root.get("system/logfile");
  std::regex line(
      "[0-3][0-9]\\.[01][0-9]\\.[12][0-9]{3}, [0-2][0-9]:[0-5][0-9]:[0-6][0-9]: "
      "profilet::set: Profile voll!\n"
      "[0-3][0-9]\\.[01][0-9]\\.[12][0-9]{3}, [0-2][0-9]:[0-5][0-9]:[0-6][0-9]: "
      "configt::read: Wert 7 von \"x\"\n");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(logft, timestampIsLocalTimeNow) {
  testroot root;
  time_t before = time(nullptr);
  logf.printf("src", "m");
  std::string text = root.get("system/logfile");
  struct tm tm;
  localtime_r(&before, &tm);
  char day[16];
  strftime(day, sizeof day, "%d.%m.%Y, ", &tm);
  // The first 12 characters are "DD.MM.YYYY, "; characters 20 and 21 are the ": " after the time.
  EXPECT_EQ(text.substr(0, 12), day);
  EXPECT_EQ(text.substr(20, 2), ": ");
}

TEST(logft, fileChoice) {
  testroot root;
  root.mkdirs("port/3");
  logf.port = 3;
  logf.printf("a", "to the port log");
  // Reset at once: the next call must go past the port log.
  logf.port = 0;
  std::string own = root.dir + "own.log";
  logf.logfile = own.c_str();
  logf.printf("b", "to the explicit file");
  logf.logfile = nullptr;
  logf.printf("c", "to the system log");
  logf.fileprintf((root.dir + "other.log").c_str(), "d", "explicit %s", "path");
  EXPECT_EQ(root.logmessages("port/3/logfile"), "a: to the port log\n");
  EXPECT_EQ(root.logmessages("own.log"), "b: to the explicit file\n");
  EXPECT_EQ(root.logmessages(), "c: to the system log\n");
  EXPECT_EQ(root.logmessages("other.log"), "d: explicit path\n");
}

TEST(logft, unopenableLogGoesToStderr) {
  testroot root;
  // Both opens fail because the directory is missing, so the exclusive create gets ENOENT as well.
  logf.port = 9;  // port/9/ does not exist
  testing::internal::CaptureStderr();
  EXPECT_EQ(logf.printf("x", "lost"), 0);
  std::string err = testing::internal::GetCapturedStderr();
  logf.port = 0;
  EXPECT_EQ(err, "FATAL: Logfile " + root.dir + "port/9/logfile konnte nicht ge\x94" "ffnet werden!\r\n");
}

TEST(logft, timefprintf) {
  FILE *f = tmpfile();
  logf.timefprintf(f);
  // 22 is the fixed length of the stamp.
  EXPECT_EQ(ftell(f), 22);
  fclose(f);
}

TEST(logft, internalerrorEndsProcessAndLogs) {
  testroot root;
  EXPECT_DEATH(logf.internalerror("configt::read", "getcwd failed"),
               "Interner Fehler: configt::read: getcwd failed\r\n");
  // The death test writes the log line in a child process; the parent then finds it in the shared
  // system log.
  EXPECT_EQ(root.logmessages(), "configt::read: Interner Fehler: getcwd failed\n");
}

}  // namespace
