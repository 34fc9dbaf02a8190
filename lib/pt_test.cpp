#include "pt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "config.h"
#include "testroot.h"

namespace {

// A folder store over a temporary system root with the box "box".
class folderptstore : public ::testing::Test {
protected:
  testroot root;
  void SetUp() override {
    textcopy(config.boxname, "box");
    mkboxdir(config.boxdir, "box");
    root.mkdirs("box/lock");
  }
};

TEST_F(folderptstore, pathsOfBoardsAndUsers) {
  folderpt board("/Z-NETZ/TEST");
  EXPECT_EQ(std::string(board.getpath()), root.dir + "box/bretter/Z-NETZ/TEST/");
  EXPECT_EQ(std::string(board.path), root.dir + "box/bretter/Z-NETZ/TEST/profile");
  EXPECT_STREQ(board.lockkind, "folder");
  folderpt user("hans");
  EXPECT_EQ(std::string(user.getpath()), root.dir + "box/user/hans/mail/");
  EXPECT_EQ(user.add(), 1);
  EXPECT_EQ(user.del(), 1);
}

TEST_F(folderptstore, setGetAndGrowth) {
  folderpt f("/A");
  EXPECT_STREQ(f.get("nextid"), "");  // missing key
  EXPECT_EQ(f.capacity, 0);
  f.set("NextId", 7ul);
  f.set("nextid", "8");  // differs only in case: overwrites, the first spelling stays
  EXPECT_EQ(f.count, 1);
  EXPECT_STREQ(f.entries[0].key, "NextId");
  EXPECT_STREQ(f | "NEXTID", "8");
  for (int i = 0; i < 9; i++) f.set(("k" + std::to_string(i)).c_str(), i);
  EXPECT_EQ(f.capacity, 10);
  f.set("eleventh", -5l);  // the eleventh key doubles the array
  EXPECT_EQ(f.capacity, 20);
  EXPECT_STREQ(f.get("k3"), "3");
  EXPECT_STREQ(f.get("eleventh"), "-5");
  f.set("byte", static_cast<unsigned char>(200));
  EXPECT_STREQ(f.get("byte"), "200");
  f.set("id", static_cast<uint32_t>(4000000000u));  // a record number: unsigned, not negative
  EXPECT_STREQ(f.get("id"), "4000000000");
  f.set("big", 18446744073709551615ul);
  EXPECT_STREQ(f.get("big"), "18446744073709551615");
  std::string longtext(150, 'x');
  f.set(longtext.c_str(), longtext.c_str());  // key and value cut to 99
  EXPECT_EQ(std::string(f.get(longtext.c_str())), longtext.substr(0, 99));
  char dst[textmax + 1];
  f.get("k8", dst);
  EXPECT_STREQ(dst, "8");
  char* p = f.get_ptr("fresh");  // created empty, writable in place
  EXPECT_STREQ(p, "");
  textcopy(p, "filled", textmax);
  EXPECT_STREQ(f.get("fresh"), "filled");
  f.clear();
  EXPECT_EQ(f.count, 0);
  EXPECT_EQ(f.capacity, 20);
}

TEST_F(folderptstore, copyFrom) {
  folderpt a("/A");
  a.set("x", "1");
  a.set("y", "2");
  folderpt b("/B");
  b.set("z", "3");
  b.copy_from(a);
  EXPECT_STREQ(b.name, "/A");
  EXPECT_EQ(std::string(b.path), root.dir + "box/bretter/A/profile");
  EXPECT_EQ(b.count, 2);
  EXPECT_STREQ(b.get("y"), "2");
  EXPECT_STREQ(b.get("z"), "");
}

TEST_F(folderptstore, lockReadSetWriteUnlock) {
  root.put("box/bretter/A/profile", "Besitzer = sysop\nnextid=5\nLeer=\n# Kommentar\nMaxAlter=30\n");
  folderpt f("/A");
  ASSERT_EQ(f.lock(), 0);
  EXPECT_TRUE(root.exists("box/lock/folder._A"));
  EXPECT_STREQ(f.get("nextid"), "5");  // lock read the file
  f.set("NEXTID", 6ul);  // the file keeps the key as it was first set
  f.set("Neu", "ja");
  EXPECT_EQ(f.write(), 0);
  EXPECT_FALSE(root.exists("box/bretter/A/profile.tmp"));
  // Entries with an empty value and comments are not written.
  EXPECT_EQ(root.get("box/bretter/A/profile"), "Besitzer=sysop\nnextid=6\nMaxAlter=30\nNeu=ja\n");
  EXPECT_EQ(f.unlock(), 0);
  EXPECT_FALSE(root.exists("box/lock/folder._A"));
}

TEST_F(folderptstore, readResults) {
  folderpt none("/NONE");
  EXPECT_EQ(none.read(), 1);  // no profile: nothing read, nextid starts empty
  EXPECT_STREQ(none.get("nextid"), "");
  folderpt empty("");
  EXPECT_EQ(empty.read(), 1);  // no name
}

TEST_F(folderptstore, aLineWithoutSeparatorStopsReadingAndBlocksWriting) {
  std::string content = "a=1\nkaputt\nb=2\n";
  root.put("box/bretter/A/profile", content);
  folderpt f("/A");
  ASSERT_EQ(f.lock(), 0);
  EXPECT_STREQ(f.get("a"), "1");
  EXPECT_STREQ(f.get("b"), "");  // not read
  EXPECT_NE(root.logmessages().find("pt::read: Warning: error in \"" + root.dir + "box/bretter/A/profile\"!"),
            std::string::npos)
      << root.logmessages();
  f.set("nextid", 2ul);
  EXPECT_EQ(f.write(), 1);  // writing would lose b=2
  EXPECT_EQ(root.get("box/bretter/A/profile"), content);
  EXPECT_NE(root.logmessages().find("pt::write: Fatal: \"" + root.dir +
                                    "box/bretter/A/profile\" nicht vollst\x84ndig gelesen, wird nicht geschrieben!"),
            std::string::npos)
      << root.logmessages();
  // A store copied from it holds the same partial entries: not written either.
  folderpt copy("/B");
  ASSERT_EQ(copy.lock(), 0);
  copy.copy_from(f);
  EXPECT_EQ(copy.write(), 1);
  EXPECT_EQ(root.get("box/bretter/A/profile"), content);
  copy.unlock();
  f.unlock();
}

TEST_F(folderptstore, writeKeepsThePermissionsOfTheOldFile) {
  struct row {
    mode_t mode;  // of the old profile; 0: there is none
  } rows[] = {{0640}, {0600}, {0604}, {0}};
  mode_t mask = umask(022);
  for (const row& r : rows) {
    std::string rel = "box/bretter/P/profile";
    if (r.mode) {
      root.put(rel, "nextid=1\n");
      ASSERT_EQ(chmod((root.dir + rel).c_str(), r.mode), 0);
    } else {
      root.mkdirs("box/bretter/P");
      remove((root.dir + rel).c_str());
    }
    folderpt f("/P");
    ASSERT_EQ(f.lock(), 0);
    f.set("nextid", 2ul);
    EXPECT_EQ(f.write(), 0);
    f.unlock();
    EXPECT_EQ(root.get(rel), "nextid=2\n");
    struct stat st;
    ASSERT_EQ(stat((root.dir + rel).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, r.mode ? r.mode : 0644u) << std::oct << r.mode;
  }
  umask(mask);
}

TEST_F(folderptstore, writeFailsWhenTheTemporaryFileCannotBeMade) {
  folderpt f("/MISSING/DIR");  // the folder directory does not exist
  ASSERT_EQ(f.lock(), 0);
  f.set("nextid", 1ul);
  EXPECT_EQ(f.write(), 1);
  f.unlock();
}

using folderptstoreDeathTest = folderptstore;

TEST_F(folderptstoreDeathTest, misuseEndsTheProcess) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  folderpt f("/A");
  EXPECT_DEATH(f.write(), "Interner Fehler: pt::write: profile not locked");
  EXPECT_DEATH(f.unlock(), "Interner Fehler: pt::unlock: profile not locked");
  folderpt nokind("/A");
  nokind.lockkind[0] = 0;
  EXPECT_DEATH(nokind.lock(), "no lock type");
  folderpt noname("");
  EXPECT_DEATH(noname.lock(), "no lock name");
  ASSERT_EQ(f.lock(), 0);
  EXPECT_DEATH(f.lock(), "profile locked");
  f.unlock();
}

TEST_F(folderptstoreDeathTest, failedRenameEndsTheProcess) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  root.mkdirs("box/bretter/R");
  folderpt f("/R");
  ASSERT_EQ(f.lock(), 0);
  // A directory where the file should be, put there after the read (one
  // there before it is not read, and then not written either).
  root.mkdirs("box/bretter/R/profile/sub");
  f.set("x", "1");
  EXPECT_DEATH(f.write(), "rename failed");
  f.unlock();
}

}  // namespace
