#include "folderindex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The raw bytes of a record.
template <typename T>
std::string bytes(const T& rec) {
  return std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
}

void put32(std::string& rec, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) rec[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(folderindext, clearAndCheckVersion) {
  folderindext rec;
  memset(static_cast<void*>(&rec), 0xAB, sizeof rec);
  rec.clear();
  std::string expected(652, '\0');
  expected[0] = '\x02';
  expected[1] = '\xDD';
  EXPECT_EQ(bytes(rec), expected);  // 0xDD02 little-endian, 648 zero bytes behind it
  EXPECT_FALSE(rec.check_version());
  rec.version = 0xDD01;
  EXPECT_TRUE(rec.check_version());
  rec.version = 0;
  EXPECT_TRUE(rec.check_version());

  brettindext old;
  memset(static_cast<void*>(&old), 0xAB, sizeof old);
  old.clear();
  std::string expected2(432, '\0');
  expected2[0] = '\x01';
  expected2[1] = '\xDD';
  EXPECT_EQ(bytes(old), expected2);
}

// Fields land at the offsets of the three record layouts, integers little-endian.
TEST(folderindext, fromsecondAndFromoldGiveTheTableBytes) {
  oldbrettindext first;
  memset(static_cast<void*>(&first), 'G', sizeof first);  // garbage behind every terminator
  first.mark1 = 1;
  first.mark2 = 2;
  first.externbody = 1;
  first.typed = 1;
  strcpy(first.subject, "Betreff");
  strcpy(first.sender, "a@b");
  memset(first.externname, 'e', 100);  // no terminator in the field: cut to 99
  first.created = -2;
  first.filed = 0x01020304;
  first.bodylen = 5;
  first.headerlen = 6;
  first.offset = 0xA0B0C0D0;

  brettindext second;
  second.clear();
  second.fromrfc = 1;  // reset by fromold
  second.fromold(first);
  std::string want2(432, '\0');
  put32(want2, 0, 0xDD01);
  want2[4] = 1, want2[5] = 2, want2[6] = 1, want2[7] = 1;
  want2.replace(12, 7, "Betreff");
  want2.replace(112, 3, "a@b");
  want2.replace(212, 99, std::string(99, 'e'));
  put32(want2, 412, 0xFFFFFFFE);
  put32(want2, 416, 0x01020304);
  put32(want2, 420, 5);
  put32(want2, 424, 6);
  put32(want2, 428, 0xA0B0C0D0);
  EXPECT_EQ(bytes(second), want2);

  strcpy(second.msgid, "<id@box>");
  second.fromrfc = 1;
  memset(second.reserved1, 'R', sizeof second.reserved1);  // not carried over
  folderindext third;
  third.clear();
  third.fromsecond(second, 42);
  std::string want3(652, '\0');
  put32(want3, 0, 0xDD02);
  want3[4] = 1, want3[5] = 2, want3[6] = 1, want3[7] = 1, want3[8] = 1;
  want3.replace(15, 7, "Betreff");
  want3.replace(115, 3, "a@b");
  want3.replace(215, 99, std::string(99, 'e'));
  want3.replace(315, 8, "<id@box>");
  put32(want3, 616, 0xFFFFFFFE);
  put32(want3, 620, 0x01020304);
  put32(want3, 624, 5);
  put32(want3, 628, 6);
  put32(want3, 632, 0xA0B0C0D0);
  put32(want3, 636, 42);
  EXPECT_EQ(bytes(third), want3);
}

TEST(zcfoldercharisok, characters) {
  struct row {
    unsigned char c;
    bool ok;
  } rows[] = {
      {'a', true}, {'Z', true}, {'0', true}, {'9', true}, {'/', true}, {'_', true}, {'-', true},
      {' ', false},   // blank
      {'.', false},   // dot
      {0x84, false},  // a-umlaut in code page 437
      {':', false}, {'@', false}, {0, false}, {0xFF, false},
  };
  for (const row& r : rows) EXPECT_EQ(zcfoldercharisok(r.c), r.ok) << int(r.c);
}

TEST(makefolderdir, boardsAndUsers) {
  struct row {
    const char* name;
    const char* dir;
  } rows[] = {
      {"/Z-NETZ/TEST", "/box/bretter/Z-NETZ/TEST/"},  // board: nested directories
      {"/A", "/box/bretter/A/"},
      {"hans", "/box/user/hans/mail/"},               // a user's mail folder
  };
  for (const row& r : rows) {
    char dir[pathmax + 1];
    makefolderdir(dir, r.name, "/box/");
    EXPECT_STREQ(dir, r.dir);
  }
  char dir[pathmax + 1];
  std::string longbox(190, 'b');
  // A path that does not fit would name another directory once cut.
  EXPECT_EQ(makefolderdir(dir, "/LONG/BOARD", longbox.c_str()), 1);
  EXPECT_STREQ(dir, "");
}

TEST(makefolderdir, refusesNamesThatLeaveTheFolderTree) {
  struct row {
    const char* name;
    bool ok;
  } rows[] = {
      {"/DE/TEST", true},
      {"/DE/A-B_C.D", true},                  // dots inside a component are plain characters
      {"hans", true},
      {"/DE/../../user/alice/mail", false},   // climbs out of bretter/
      {"/../../../tmp/x", false},
      {"/DE/./X", false},
      {"/DE//X", false},                       // empty component
      {"/DE/X/", false},
      {"/", false},
      {"", false},
      {"..", false},                           // a user named ".."
      {".", false},
      {"a/b", false},                          // a user name with "/"
      {"/DE/A\x01" "B", false},                 // control bytes
      {"/DE/A\x7F", false},
      {"al\nice", false},
      {"/DE/\x84" "rger", true},                // code page 437 bytes are no control bytes
  };
  for (const row& r : rows) {
    char dir[pathmax + 1];
    EXPECT_EQ(foldernameisok(r.name), r.ok) << r.name;
    EXPECT_EQ(makefolderdir(dir, r.name, "/box/"), r.ok ? 0 : 1) << r.name;
    if (!r.ok) {
      EXPECT_STREQ(dir, "") << r.name;
    }
  }
  EXPECT_TRUE(foldernameisok(("/" + std::string(98, 'A')).c_str()));
  EXPECT_FALSE(foldernameisok(("/" + std::string(99, 'A')).c_str()));  // 100 characters
}

}  // namespace
