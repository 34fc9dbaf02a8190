/*
 * Checks the name tables in a temporary root. The built-in lists are checked for count, case-blind
 * lookup and range checks. The group table is checked for reading, hiding and sorting a box's
 * "gruppen" directory, and for its limit. The user flags are checked for box-over-root file
 * choice, line handling and the 1024 limit. `boxroot` sets up the box that each file-based test
 * fills.
 */
#include "tables.h"

#include <gtest/gtest.h>

#include <string>

#include "testroot.h"

namespace {

TEST(tables, builtinLists) {
  nettypedbt nettype;
  EXPECT_EQ(nettype.count(), 0);
  EXPECT_EQ(nettype.index("ZConnect"), -1);  // empty table
  nettype.read();
  EXPECT_EQ(nettype.count(), 9);
  // Lookup ignores case, so "zconnect" finds "ZConnect" at its list position.
  EXPECT_EQ(nettype.index("zconnect"), 3);
  EXPECT_EQ(nettype.index("Fidonet"), -1);
  EXPECT_EQ(nettype.index("pop3/imap4"), 8);
  EXPECT_STREQ(nettype[3], "ZConnect");
  // Index 9 is one past the last of the 9 names.
  EXPECT_EQ(nettype[9], nullptr);
  EXPECT_EQ(nettype[-1], nullptr);

  grouptypedbt grouptype;
  grouptype.read();
  // The empty name is a real entry at index 0; "" matches it because `strcasecmp` of two empty
  // strings is 0.
  EXPECT_EQ(grouptype.index(""), 0);
  EXPECT_EQ(grouptype.index("lokales newssystem"), 2);
  EXPECT_STREQ(grouptype[4], "Filesystem");

  internalflagdbt internal;
  internal.read();
  EXPECT_EQ(internal.count(), 18);
  EXPECT_EQ(internal.index("DONT_SHOW_NEWSFLASH"), 0);
  // "LOGIN_WEB" is the fifteenth name of the built-in list, hence index 14.
  EXPECT_EQ(internal.index("login_web"), 14);
  EXPECT_EQ(internal.index("SEND_MAIL"), 17);

  netpackerdbt packer;
  packer.read();
  EXPECT_EQ(packer.count(), 8);
  EXPECT_EQ(packer.index("Ungepackt"), 6);
  EXPECT_STREQ(packer[7], "Intern");

  netprotocoldbt protocol;
  protocol.read();
  EXPECT_EQ(protocol.count(), 4);
  EXPECT_EQ(protocol.index("hydra"), 3);
  protocol.read();  // reading again does not append
  EXPECT_EQ(protocol.count(), 4);
}

TEST(tables, cmpstringIgnoresCase) {
  EXPECT_EQ(cmpstring("Beta", "beta"), 0);
  EXPECT_LT(cmpstring("alpha", "Beta"), 0);
  EXPECT_GT(cmpstring("Gamma", "beta"), 0);
}

// A root with box "box" whose directory is config.boxdir.
struct boxroot : testroot {
  // The tests below create "box/..." under the root and expect the tables to find it through
  // `config.boxdir`.
  boxroot() {
    textcopy(config.boxname, "box");
    mkboxdir(config.boxdir);
    mkdirs("box/system");
  }
};

TEST(tables, groupsSortedWithoutHiddenOnes) {
  boxroot root;
  // "_old" and ".hidden" start with characters that `read` skips, so only three names remain.
  for (const char *g : {"Beta", "alpha", "Gamma", "_old", ".hidden"}) root.mkdirs(std::string("box/gruppen/") + g);
  groupdbt groups;
  EXPECT_EQ(groups.read(), 0);
  ASSERT_EQ(groups.count(), 3);
  // Case-blind order puts "alpha" first, whereas plain byte order would put it after "Beta" and
  // "Gamma".
  EXPECT_STREQ(groups[0], "alpha");
  EXPECT_STREQ(groups[1], "Beta");
  EXPECT_STREQ(groups[2], "Gamma");
  EXPECT_EQ(groups.index("_old"), -1);
  EXPECT_EQ(groups.index("."), -1);
  EXPECT_EQ(groups.index("gamma"), 2);
}

TEST(tables, missingGroupDirectoryLeavesTable) {
  boxroot root;
  root.mkdirs("box/gruppen/one");
  groupdbt groups;
  groups.read();
  // With the directory gone, the second `read` fails to open it and keeps the one name from the
  // first `read`.
  std::filesystem::remove_all(root.dir + "box/gruppen");
  groups.read();
  EXPECT_EQ(groups.count(), 1);
}

TEST(tables, groupTableHolds1024) {
  boxroot root;
  for (int i = 0; i < 1030; i++) root.mkdirs("box/gruppen/g" + std::to_string(i));
  groupdbt groups;
  groups.read();
  // Only the count is checked, because which 1024 of the 1030 names are taken depends on directory
  // order.
  EXPECT_EQ(groups.count(), 1024);
}

TEST(tables, userFlagsFromBoxElseRoot) {
  boxroot root;
  userflagdbt flags;
  flags.read();
  EXPECT_EQ(flags.count(), 0);  // neither file
  // A file directly under the root is the `config.tarndir` fallback used while the box has no
  // flags file.
  root.put("system/flags", "RootFlag\n");
  flags.read();
  EXPECT_EQ(flags.index("RootFlag"), 0);
  // The box's file wins; blanks stay, empty lines take no index, CR LF ends.
  root.put("box/system/flags", "Mod\r\n\n  Mod\nUser; not a comment\n#Hash\n");
  flags.read();
  // The five lines give four names because the empty line is skipped.
  ASSERT_EQ(flags.count(), 4);
  EXPECT_STREQ(flags[0], "Mod");
  EXPECT_STREQ(flags[1], "  Mod");
  EXPECT_STREQ(flags[2], "User; not a comment");
  EXPECT_STREQ(flags[3], "#Hash");
  // The box file replaces the root file entirely; its names are not merged.
  EXPECT_EQ(flags.index("RootFlag"), -1);
}

TEST(tables, userFlagsStopAt1024) {
  boxroot root;
  std::string text;
  for (int i = 0; i < 1100; i++) text += "f" + std::to_string(i) + "\n";
  root.put("box/system/flags", text);
  userflagdbt flags;
  flags.read();
  EXPECT_EQ(flags.count(), 1024);
  // The 1024th line is the last one taken, at index 1023.
  EXPECT_EQ(flags.index("f1023"), 1023);
  EXPECT_EQ(flags.index("f1024"), -1);
}

}  // namespace
