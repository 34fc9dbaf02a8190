#include "blzdb.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "testroot.h"

namespace {

// A root with the box "box" and the bank-code table as blz.txt.
struct blzroot : testroot {
  explicit blzroot(const std::string &table) {
    textprintf(config.boxdir, pathmax, "%sbox/", dir.c_str());
    put("box/system/blz.txt", table);
    blzdb.initialize();
  }
  ~blzroot() { blzdb.initialize(); }
};

std::string lookup(uint32_t code) {
  char name[blznamemax + 1];
  blzdb.lookup(code, name);
  return name;
}

// The table of the tests follows the published list: code, then name, with
// headings and code page 437 umlauts.
TEST(blzdb, publishedListLayout) {
  blzroot root(testroot::slurp(std::string(TARN_SOURCE_DIR) + "/tests/fixtures/blz/blz.txt"));
  struct {
    uint32_t code;
    const char *name;
  } cases[] = {
      {10000000, "Bundesbank"},
      {20050550, "Hamburger Sparkasse"},
      {21050170, "F\x94rde Sparkasse"},
      {37050198, "Sparkasse K\x94lnBonn"},
      {76050101, "Sparkasse N\x81rnberg"},
      {85050300, "Osts\x84" "chsische Sparkasse Dresden"},
      {60050101, "Landesbank Baden-W\x81rttemberg"},
      {82054052, "Kreissparkasse Nordhausen"},  // last line
      {12345678, ""},                           // not in the file
      {0, ""},
      {1, ""},  // "Bereich 1" is a heading, not code 1
  };
  for (auto &c : cases) EXPECT_EQ(lookup(c.code), c.name) << c.code;
  EXPECT_EQ(blzdb.count, 37u);
}

TEST(blzdb, lineRules) {
  std::string longname(60, 'n');
  std::string table =
      "; Kommentar\n"
      "# 11111111=Kommentar\n"
      "Bankleitzahl=Name\n"
      "0=Null ist keine Bankleitzahl\n"
      "00000000=auch nicht\n"
      "-5=keine Zahl\n"
      "1234x=keine Zahl\n"
      "4294967296=zu gross\n"
      "eine Zeile ohne Trennzeichen\n"
      "  22222222 \t:\t Blanks ringsum \t \r\n"
      "33333333=Erste\n"
      "33333333=Zweite\n"
      "44444444=" + longname + "\n"
      "55555555=a=b\n"
      "4294967295=groesste\n"
      "66666666=ohne Zeilenende";
  blzroot root(table);
  struct {
    uint32_t code;
    std::string name;
  } cases[] = {
      {22222222, "Blanks ringsum"},
      {33333333, "Erste"},  // the first entry of a code counts
      {44444444, longname.substr(0, 39)},
      {55555555, "a=b"},
      {4294967295u, "groesste"},
      {66666666, "ohne Zeilenende"},
      {11111111, ""},
      {5, ""},
      {1234, ""},
  };
  for (auto &c : cases) EXPECT_EQ(lookup(c.code), c.name) << c.code;
  EXPECT_EQ(blzdb.count, 7u);
}

// A line longer than the reader takes is one line: what stands beyond the
// part that is read never becomes an entry of its own.
TEST(blzdb, longLineIsNotSplit) {
  // The second entry would begin exactly where a reader taking 899
  // characters at a time starts its next piece.
  std::string table = "77777777=" + std::string(890, 'x') + "88888888=Untergeschoben\n" +
                      "99999999=Danach\n" + std::string(891, 'y') + "12121212=Auch nicht\n";
  blzroot root(table);
  EXPECT_EQ(lookup(77777777), std::string(39, 'x'));
  EXPECT_EQ(lookup(88888888), "");
  EXPECT_EQ(lookup(99999999), "Danach");
  EXPECT_EQ(lookup(12121212), "");
  EXPECT_EQ(blzdb.count, 2u);
}

TEST(blzdb, missingOrForeignFileGivesAnEmptyTable) {
  blzroot root("10000000=Bundesbank\n");
  unlink((root.dir + "box/system/blz.txt").c_str());
  EXPECT_EQ(lookup(10000000), "");
  EXPECT_EQ(blzdb.loaded, 1);
  // The table is loaded once: the file appearing later is read only after
  // the next start-up reset.
  root.put("box/system/blz.txt", "10000000=Bundesbank\n");
  EXPECT_EQ(lookup(10000000), "");
  blzdb.initialize();
  EXPECT_EQ(lookup(10000000), "Bundesbank");

  root.put("elsewhere", "10000000=Untergeschoben\n");
  unlink((root.dir + "box/system/blz.txt").c_str());
  ASSERT_EQ(symlink((root.dir + "elsewhere").c_str(), (root.dir + "box/system/blz.txt").c_str()), 0);
  blzdb.initialize();
  EXPECT_EQ(lookup(10000000), "");
}

}  // namespace
