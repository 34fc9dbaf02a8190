/*
 * Tests the global portinfo object against files in a fresh test root. The cases cover rebuilding
 * a missing or wrongly sized file, keeping a correct one, a record's byte layout, the status
 * display texts, concurrent writers, and a symbolic link in the file's place. Every test that
 * touches the file builds a portroot, which resets the object on entry and exit, so no descriptor
 * or path from another root carries over. The expected size 59520 is 96 records of 620 bytes.
 */
#include "portinfo.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testroot.h"

namespace {

// The file's name relative to the root, as used with root.get and root.put.
const std::string relpath = "system/clients/localhost.tarn/portinfo";

// A fresh start in a new root: the object forgets the old root's file.
struct portroot : testroot {
  portroot() { portinfo.initialize(); }
  // The derived destructor body runs before the testroot destructor, so the descriptor is closed
  // while the root still exists.
  ~portroot() { portinfo.initialize(); }
};

TEST(portinfo, missingOrWrongSizeFileIsRebuiltWithWarning) {
  // Each case starts a new root; nullptr leaves no file, and the other contents are shorter than
  // one record, so every case counts as wrong size.
  struct {
    const char *content;  // nullptr: no file
    const char *why;
  } cases[] = {
      {nullptr, "missing"},
      {"", "empty"},
      {"truncated record", "truncated"},
  };
  for (auto &c : cases) {
    portroot root;
    if (c.content) root.put(relpath, c.content);
    portinfo.open();
    EXPECT_EQ(root.get(relpath), std::string(59520, '\0')) << c.why;
    // Each rebuild logs this one warning and nothing else.
    EXPECT_EQ(root.logmessages(), "portinfot::open: Warnung: Erstelle neue Portinfo.\n") << c.why;
    struct stat st;
    ASSERT_EQ(stat((root.dir + relpath).c_str(), &st), 0);
    // Checked on the final name, so the rename carried over the temporary file's mode 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.why;
    // Port 5 of the rebuilt file reads as an empty record.
    EXPECT_EQ(portinfo.read(5), 0);
    EXPECT_EQ(portinfo.readrecord.status, 0u);
  }
}

TEST(portinfo, fileOfTheRightSizeIsKept) {
  portroot root;
  std::string content(59520, '\0');
  // Byte 1860 is the first byte of record 3, the low byte of its little-endian status, giving
  // status 2.
  content[3 * 620] = 2;
  root.put(relpath, content);
  // read opens the file itself, and its right size means no rebuild: the content is unchanged and
  // no log file appears.
  EXPECT_EQ(portinfo.read(3), 0);
  EXPECT_EQ(portinfo.readrecord.status, 2u);
  EXPECT_EQ(root.get(relpath), content);
  EXPECT_FALSE(root.exists("system/logfile"));
}

TEST(portinfo, openPreparesTheRecordToWrite) {
  portroot root;
  portinfo.open();
  EXPECT_EQ(portinfo.writerecord.status, 1u);
  EXPECT_STREQ(portinfo.writerecord.linename, "Console");
  EXPECT_STREQ(portinfo.writerecord.text, "");
  EXPECT_STREQ(portinfo.writerecord.partner, "TARN");
  EXPECT_EQ(portinfo.writerecord.number1, 0u);
  EXPECT_EQ(portinfo.writerecord.number2, 0u);
}

TEST(portinfo, recordLayoutAndOffset) {
  portroot root;
  portinfo.open();
  portinfo.writerecord.status = 7;
  textcopy(portinfo.writerecord.linename, "ttyS1");
  textcopy(portinfo.writerecord.text, "zweiter");
  textcopy(portinfo.writerecord.partner, "hub");
  portinfo.writerecord.number1 = 0x01020304;
  portinfo.writerecord.number2 = 42;
  // Port 95 is the last record, at offset 95 * 620 = 58900.
  ASSERT_EQ(portinfo.write(95), 0);
  std::string file = root.get(relpath);
  ASSERT_EQ(file.size(), 59520u);
  // Every byte before record 95 stays zero, so write touches only its own 620 bytes.
  EXPECT_EQ(file.substr(0, 95 * 620), std::string(95 * 620, '\0'));
  std::string rec = file.substr(95 * 620);
  std::string expected(620, '\0');
  expected[0] = 7;
  memcpy(&expected[4], "ttyS1", 5);
  memcpy(&expected[104], "zweiter", 7);
  memcpy(&expected[204], "hub", 3);
  // 0x01020304 stored little-endian: bytes 04 03 02 01 at offsets 604 to 607.
  expected[604] = 4, expected[605] = 3, expected[606] = 2, expected[607] = 1;
  expected[608] = 42;
  EXPECT_EQ(rec, expected);

  ASSERT_EQ(portinfo.read(95), 0);
  EXPECT_EQ(portinfo.readrecord.status, 7u);
  EXPECT_STREQ(portinfo.readrecord.linename, "ttyS1");
  EXPECT_STREQ(portinfo.readrecord.text, "zweiter");
  EXPECT_EQ(portinfo.readrecord.number1, 0x01020304u);
  char status[textmax + 1];
  portinfo.getstatusstring(status);
  EXPECT_STREQ(status, "Box hub");

  // Port 96 is one past the last; both calls refuse it, and the failed read leaves readrecord
  // cleared.
  EXPECT_EQ(portinfo.write(96), 1);
  EXPECT_EQ(portinfo.read(96), 1);
  EXPECT_EQ(portinfo.readrecord.status, 0u);
}

TEST(portinfo, statusTexts) {
  struct {
    uint32_t status;
    const char *expected;
  } cases[] = {
      {0, ""},
      {1, "- TARN -"},
      {2, "- frei -"},
      {3, "- Anruf -"},
      {4, "- Anruf -"},
      {5, "hub"},
      {6, "hub"},
      {7, "Box hub"},
      {8, "IP hub"},
      {9, "- Error -"},
      {10, ""},
      {0xFFFFFFFF, ""},
  };
  // getstatusstring uses only readrecord, so no root or file is needed.
  for (auto &c : cases) {
    portinfo.readrecord.clear();
    portinfo.readrecord.status = c.status;
    textcopy(portinfo.readrecord.partner, "hub");
    char text[textmax + 1];
    // Filling dst with 'x' first shows the result is terminated even when empty.
    memset(text, 'x', sizeof text);
    portinfo.getstatusstring(text);
    EXPECT_STREQ(text, c.expected) << c.status;
  }
  // The longest partner still fits with "Box ", cut to 99 characters.
  memset(portinfo.readrecord.partner, 'p', textmax);
  portinfo.readrecord.partner[textmax] = 0;
  portinfo.readrecord.status = 7;
  char text[textmax + 1];
  portinfo.getstatusstring(text);
  // "Box " takes 4 of the 99 characters, leaving 95 of the 99 'p's.
  EXPECT_EQ(std::string(text), "Box " + std::string(95, 'p'));
}

// A record written by someone else with texts that fill their whole 100
// bytes: each read text stops at 99 characters.
TEST(portinfo, unterminatedTextsAreCut) {
  portroot root;
  std::string content(59520, '\0');
  // Every byte is 'A', so no text has a terminator within its 100 bytes.
  std::string rec(620, 'A');
  // Status bytes 5, 0, 0, 0 give status 5, whose display text is the partner itself.
  rec[0] = 5, rec[1] = rec[2] = rec[3] = 0;
  content.replace(620, 620, rec);
  root.put(relpath, content);
  ASSERT_EQ(portinfo.read(1), 0);
  EXPECT_EQ(std::string(portinfo.readrecord.linename), std::string(99, 'A'));
  EXPECT_EQ(std::string(portinfo.readrecord.partner), std::string(99, 'A'));
  char text[textmax + 1];
  portinfo.getstatusstring(text);
  EXPECT_EQ(std::string(text), std::string(99, 'A'));
}

// Two port processes write their own records many times at once; neither
// record is disturbed by the other.
TEST(portinfo, concurrentWritersKeepTheirRecords) {
  portroot root;
  portinfo.open();
  pid_t children[2];
  for (int i = 0; i < 2; i++) {
    children[i] = fork();
    ASSERT_GE(children[i], 0);
    if (children[i] == 0) {
      // The child drops the descriptor inherited from the parent and opens the file anew, as a
      // separate port process does.
      portinfo.initialize();
      portinfo.open();
      portinfo.writerecord.status = static_cast<uint32_t>(2 + i);
      textprintf(portinfo.writerecord.linename, textmax, "line%d", i);
      for (uint32_t n = 1; n <= 2000; n++) {
        portinfo.writerecord.number1 = n;
        // _exit skips atexit handlers and stdio flushing in the child; status 1 reports a failed
        // write to the parent.
        if (portinfo.write(static_cast<unsigned>(10 + i))) _exit(1);
      }
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(portinfo.read(static_cast<unsigned>(10 + i)), 0);
    EXPECT_EQ(portinfo.readrecord.status, static_cast<uint32_t>(2 + i));
    EXPECT_EQ(std::string(portinfo.readrecord.linename), "line" + std::to_string(i));
    // Each record holds its own status, line and the last of its 2000 numbers.
    EXPECT_EQ(portinfo.readrecord.number1, 2000u);
  }
  EXPECT_EQ(root.get(relpath).size(), 59520u);
}

TEST(portinfo, plantedLinkEndsTheProcess) {
  portroot root;
  root.put("elsewhere", std::string(59520, 'x'));
  root.mkdirs("system/clients/localhost.tarn");
  // The link points at a file of the right size, so only the link check can refuse it.
  ASSERT_EQ(symlink((root.dir + "elsewhere").c_str(), (root.dir + relpath).c_str()), 0);
  EXPECT_DEATH(portinfo.open(),
               "Interner Fehler: portinfot::open: FATAL: Portinfo .*portinfo konnte nicht ge.*ffnet");
  EXPECT_EQ(root.get("elsewhere"), std::string(59520, 'x'));
}

}  // namespace
