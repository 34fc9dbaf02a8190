/*
 * Tests cmdlinet::parse on argument vectors built from word lists: how options, values and plain
 * arguments are sorted, which inputs give 1, that long names are copied and cut, that full lists
 * stop before they overflow, and that a malformed option string ends the process.
 */
#include "cmdline.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds an argument vector built from words; argv[0] is the program name.
struct argvt {
  std::vector<std::string> words;
  std::vector<char *> ptrs;
  // ptrs point into the strings of words; words must not change after this, or the pointers in
  // ptrs would dangle.
  explicit argvt(std::vector<std::string> w) : words(std::move(w)) {
    words.insert(words.begin(), "tool");
    for (auto &s : words) ptrs.push_back(s.data());
  }
  int argc() { return static_cast<int>(ptrs.size()); }
  char **argv() { return ptrs.data(); }
};

TEST(cmdline, SortsOptionsValuesAndArguments) {
  argvt a({"-v", "file1", "-b", "main", "--port", "3", "file2"});
  cmdlinet cl;
  ASSERT_EQ(cl.parse(a.argc(), a.argv(), "vb:(port):"), 0);
  EXPECT_EQ(cl.isset('v'), 1);
  EXPECT_STREQ(cl.getval('b'), "main");
  EXPECT_STREQ(cl.getval("port"), "3");
  ASSERT_EQ(cl.nargs, 2);
  EXPECT_STREQ(cl.args[0], "file1");
  EXPECT_STREQ(cl.args[1], "file2");
  EXPECT_EQ(cl.getoptnr('v'), 0);
  EXPECT_EQ(cl.getoptnr('b'), 1);
  EXPECT_EQ(cl.getoptnr("port"), 2);
  EXPECT_EQ(cl.getoptnr("Port"), -1);  // long names compare exactly
}

TEST(cmdline, ValueForms) {
  struct row {
    std::vector<std::string> words;
    int result;
    const char *bvalue;  // nullptr: no value
  } rows[] = {
      {{"-bmain"}, 0, "main"},           // value glued to the letter
      {{"-b"}, 1, nullptr},              // value missing at the end
      {{"-b", "-v"}, 1, nullptr},        // next argument is an option
      {{"-b", "one", "-b", "two"}, 0, "two"},  // the later value wins
      {{"-x"}, 1, nullptr},              // undeclared
      {{"-"}, 1, nullptr},               // no letter at all
      {{"--port=3"}, 1, nullptr},        // "port=3" is not declared
  };
  for (auto &r : rows) {
    argvt a(r.words);
    // A fresh parser per row so no value from an earlier row shows through.
    cmdlinet cl;
    EXPECT_EQ(cl.parse(a.argc(), a.argv(), "vb:(port):"), r.result) << r.words[0];
    if (r.bvalue) {
      EXPECT_STREQ(cl.getval('b'), r.bvalue);
    }
  }
}

TEST(cmdline, ArgumentsBeforeAnErrorAreSorted) {
  argvt a({"one", "two", "-x", "three"});
  cmdlinet cl;
  EXPECT_EQ(cl.parse(a.argc(), a.argv(), "v"), 1);
  ASSERT_EQ(cl.nargs, 2);
  EXPECT_STREQ(cl.args[1], "two");
  EXPECT_EQ(cl.isset('x'), 0);
  EXPECT_EQ(cl.isset("nothing"), 0);
  EXPECT_EQ(cl.getval('x'), nullptr);
}

TEST(cmdline, LongNamesAreCutAndOwned) {
  // The declared 150-character name is stored as its first textmax characters, which the lookup
  // with the first 99 characters matches exactly; "(unterminated" lacks its ")" and a ":", so it
  // becomes a long option without a value.
  std::string longname(150, 'n');
  std::string optstring = "(" + longname + "):(unterminated";
  argvt a({"--" + longname.substr(0, 99), "v", "--unterminated"});
  cmdlinet cl;
  ASSERT_EQ(cl.parse(a.argc(), a.argv(), optstring.c_str()), 0);
  EXPECT_STREQ(cl.getval(longname.substr(0, 99).c_str()), "v");
  EXPECT_EQ(cl.isset("unterminated"), 1);
  cl.clear();
  EXPECT_EQ(cl.nopts, 0);
  EXPECT_EQ(cl.isset("unterminated"), 0);
}

TEST(cmdline, FullListsAreRefusedNotOverrun) {
  std::vector<std::string> many(cmdlinet::maxargs + 1, "x");
  argvt a(many);
  cmdlinet cl;
  // maxargs + 1 plain arguments: the first maxargs are stored, then parse returns 1 instead of
  // writing past the list.
  EXPECT_EQ(cl.parse(a.argc(), a.argv(), "v"), 1);
  EXPECT_EQ(cl.nargs, cmdlinet::maxargs);

  std::string opts;
  for (int i = 0; i <= cmdlinet::maxopts; i++) opts += "(o" + std::to_string(i) + ")";
  argvt b({});
  // maxopts + 1 declarations stop the same way, with the table holding exactly maxopts.
  EXPECT_EQ(cl.parse(b.argc(), b.argv(), opts.c_str()), 1);
  EXPECT_EQ(cl.nopts, cmdlinet::maxopts);
}

TEST(cmdlineDeathTest, ColonWithoutDeclarationIsAnInternalError) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  testroot root;  // the internal error is also logged
  argvt a({});
  EXPECT_DEATH({
    cmdlinet cl;
    cl.parse(a.argc(), a.argv(), ":v");
  }, "Invalid option string");
}

}  // namespace
