/*
 * Checks `ticketdispenser` against a temporary root holding the box "box". The tests cover the
 * start value, how the counter file's text is parsed, failure on a link or an unwritable temporary
 * file, keeping the file's owner, and serialisation through the lock. The last test checks that
 * numbers drawn by several forked processes at once stay distinct and consecutive. `draw` wraps a
 * call that must succeed and returns the number as a string.
 */
#include "ticket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "profile.h"
#include "testroot.h"

namespace {

// A system root with the box "box" and its system directory.
class dispenser : public ::testing::Test {
protected:
  // Constructed before `SetUp`, so `TARNDIR` and `config` already point at the temporary tree when
  // the box name and directory are set.
  testroot root;
  void SetUp() override {
    textcopy(config.boxname, "box");
    mkboxdir(config.boxdir, "box");
    root.mkdirs("box/system");
  }
  // A failed draw records a test failure and returns the empty string the dispenser leaves behind.
  std::string draw() {
    char number[textmax + 1];
    EXPECT_EQ(ticketdispenser(number), 0);
    return number;
  }
};

TEST_F(dispenser, aNewSystemStartsAtTen) {
  EXPECT_EQ(draw(), "10");
  EXPECT_EQ(draw(), "11");
  EXPECT_EQ(draw(), "12");
  // The file holds the next number to hand out: after 10, 11 and 12 it reads 13.
  EXPECT_EQ(root.get("box/system/ticket.dat"), "13\n");
  struct stat st;
  ASSERT_EQ(stat((root.dir + "box/system/ticket.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The temporary file was renamed over the counter, and the lock file is gone after the draw.
  EXPECT_FALSE(root.exists("box/system/ticket.dat.tmp"));
  EXPECT_FALSE(root.exists("box/lock/ticketdispenser.ticket.dat"));  // released
}

TEST_F(dispenser, counterFileContents) {
  struct row {
    const char *content;  // of ticket.dat before the draw
    int result;
    const char *drawn;
    const char *after;  // ticket.dat after the draw
    const char *why;
  } rows[] = {
      {"", 0, "10", "11\n", "an empty file starts at 10"},
      {"4711\n", 0, "4711", "4712\n", "the file holds the next number"},
      {"4711", 0, "4711", "4712\n", "no line end"},
      {"  99 trailing words\n", 0, "99", "100\n", "the number at the start counts"},
      {"abc\n", 1, "", "abc\n", "no number: refused, never starting again at 10"},
      {"-5\n", 1, "", "-5\n", "a sign is no number"},
      {"99999999999999999999999\n", 1, "", "99999999999999999999999\n", "beyond the counter's range"},
      {"18446744073709551615\n", 1, "", "18446744073709551615\n", "the last number cannot be raised"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    root.put("box/system/ticket.dat", r.content);
    // Starting with "x" shows that a refused draw empties `dst` rather than leaving it untouched.
    char number[textmax + 1] = "x";
    // " 99 trailing words" passes because leading blanks are skipped and `strtoul` stops at the
    // space after 99. "-5" fails because its first non-blank character is not a digit.
    EXPECT_EQ(ticketdispenser(number), r.result);
    EXPECT_STREQ(number, r.drawn);
    EXPECT_EQ(root.get("box/system/ticket.dat"), r.after);
  }
  // Several refused rows log the same message, so only its presence is checked.
  EXPECT_NE(root.logmessages().find("ticketdispenser: Fatal: \"" + root.dir +
                                    "box/system/ticket.dat\" enth\x84lt keine g\x81ltige Nummer!"),
            std::string::npos)
      << root.logmessages();
}

TEST_F(dispenser, theCounterIsNeitherFollowedThroughALinkNorLostWhenItCannotBeWritten) {
  root.put("elsewhere", "500\n");
  ASSERT_EQ(symlink((root.dir + "elsewhere").c_str(), (root.dir + "box/system/ticket.dat").c_str()), 0);
  char number[textmax + 1];
  // The draw is refused through the link, and the link's target keeps its number.
  EXPECT_EQ(ticketdispenser(number), 1);
  EXPECT_EQ(root.get("elsewhere"), "500\n");
  // This removes only the link, not "elsewhere".
  remove((root.dir + "box/system/ticket.dat").c_str());

  // A directory in the place of the temporary file: the draw fails and the
  // counter stays as it was.
  root.put("box/system/ticket.dat", "20\n");
  // A non-empty directory at the temporary path makes writing the new number fail, so the draw
  // fails before the counter is touched.
  root.mkdirs("box/system/ticket.dat.tmp/x");
  EXPECT_EQ(ticketdispenser(number), 1);
  EXPECT_STREQ(number, "");
  EXPECT_EQ(root.get("box/system/ticket.dat"), "20\n");
  std::filesystem::remove_all(root.dir + "box/system/ticket.dat.tmp");
  // A temporary file left by a crashed draw is replaced.
  root.put("box/system/ticket.dat.tmp", "999\n");
  // The stale "999" is overwritten, and the number comes from the counter, not from the temporary
  // file.
  EXPECT_EQ(draw(), "20");
  EXPECT_EQ(root.get("box/system/ticket.dat"), "21\n");
}

TEST_F(dispenser, theCounterKeepsItsOwner) {
  // Giving a file to another user and group needs root, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  root.put("box/system/ticket.dat", "30\n");
  std::string path = root.dir + "box/system/ticket.dat";
  ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
  EXPECT_EQ(draw(), "30");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The counter is rewritten through a new file, so keeping 1234:5678 shows the old file's owner
  // is carried over.
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
}

TEST_F(dispenser, theCounterIsReadOnlyOnceTheLockIsHeld) {
  root.mkdirs("box/lock");
  ASSERT_EQ(lock("ticketdispenser", "ticket.dat"), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The parent holds the lock, so the child's draw must wait. It reads "50" only if the counter is
  // read after the lock is taken, and would read "10" otherwise.
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    char number[textmax + 1];
    int r = ticketdispenser(number);
    ssize_t len = static_cast<ssize_t>(strlen(number));
    // `_exit` skips the child's destructors, so the fixture's root is left for the parent to
    // remove.
    _exit(r == 0 && write(fds[1], number, static_cast<size_t>(len)) == len ? 0 : 1);
  }
  close(fds[1]);
  // The holder changes the counter while the child waits for the lock.
  sleep(1);
  root.put("box/system/ticket.dat", "50\n");
  unlock("ticketdispenser", "ticket.dat");
  char buf[32] = {0};
  // The read returns the child's number, or end of file once the child exits without writing.
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "50");
  EXPECT_EQ(root.get("box/system/ticket.dat"), "51\n");
}

// Four processes draw 75 numbers each. The 300 numbers must be exactly 10 to 309, and the file
// then holds 310.
TEST_F(dispenser, concurrentDrawsAreDistinctAndConsecutive) {
  constexpr int processes = 4;
  constexpr int draws = 75;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < processes; p++) {
    pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      for (int i = 0; i < draws; i++) {
        char number[textmax + 1];
        // A draw that waited too long for the lock is tried again.
        int tries = 0;
        while (ticketdispenser(number) != 0)
          if (++tries > 5) _exit(1);
        std::string line = std::string(number) + "\n";
        if (write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(1);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  for (pid_t c : children) {
    int status;
    ASSERT_EQ(waitpid(c, &status, 0), c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<unsigned long> numbers;
  size_t pos = 0, end;
  while ((end = out.find('\n', pos)) != std::string::npos) {
    numbers.push_back(std::stoul(out.substr(pos, end - pos)));
    pos = end + 1;
  }
  ASSERT_EQ(numbers.size(), static_cast<size_t>(processes * draws));
  std::sort(numbers.begin(), numbers.end());
  // After sorting, position i must hold 10 + i. A repeated number or a gap breaks this at the
  // first place it occurs.
  for (size_t i = 0; i < numbers.size(); i++) ASSERT_EQ(numbers[i], 10 + i) << "drawn twice or skipped";
  EXPECT_EQ(root.get("box/system/ticket.dat"), std::to_string(10 + processes * draws) + "\n");
}

}  // namespace
