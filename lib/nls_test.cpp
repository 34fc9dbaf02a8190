/*
 * Tests the global nls object against language files written under a temporary root. The cases
 * cover lookup in the language file before the default file, keys that ignore case, falling back
 * when a text is empty or missing, rereading only after a language change, and the reset done at
 * library start-up. SetUp and TearDown both reset nls, so no state carries from one test to the
 * next.
 */
#include "nls.h"

#include <gtest/gtest.h>

#include <string>

#include "startup.h"
#include "testroot.h"

namespace {

// default.nls and two languages under a temporary root; nls starts empty.
class texts : public ::testing::Test {
protected:
  testroot root;
  void SetUp() override {
    root.put("system/default.nls", "gruss=Hallo\nende=Tsch\x81ss\nnurdefault=D\n");
    root.put("system/en.nls", "gruss=Hello\nende=\n");
    root.put("system/fr.nls", "gruss=Bonjour\n");
    // nls is global and keeps its stores and language between tests, so each test starts from a
    // reset.
    nls.initialize();
  }
  void TearDown() override { nls.initialize(); }
};

TEST_F(texts, lookupsByLanguage) {
  struct row {
    const char *language;  // chosen before the lookup; nullptr: none chosen
    const char *key;
    const char *text;
    const char *why;
  } rows[] = {
      {nullptr, "gruss", "Hallo", "no language: the default file"},
      {nullptr, "GRUSS", "Hallo", "keys ignore case"},
      {"en", "gruss", "Hello", "the language file first"},
      {"en", "ende", "Tsch\x81ss", "empty in the language file: the default text"},
      {"en", "nurdefault", "D", "missing in the language file: the default text"},
      {"en", "fehlt", "", "missing in both: empty"},
      {"fr", "gruss", "Bonjour", "a later language replaces the earlier"},
      {"fr", "ende", "Tsch\x81ss", "nothing of en is left"},
      {"", "gruss", "Hallo", "back to no language"},
      {"xx", "gruss", "Hallo", "a language without file"},
      {"../system/en", "gruss", "Hallo", "a language name that leaves system/ reads nothing"},
  };
  // Rows run in order and depend on each other: a null language keeps the choice from the row
  // before, so "fr" must undo everything of "en".
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    if (r.language) nls.setlanguage(r.language);
    EXPECT_STREQ(nls | r.key, r.text);
    EXPECT_STREQ(nls.get(r.key), r.text);
  }
}

TEST_F(texts, filesAreReadAgainOnlyAfterALanguageChange) {
  nls.setlanguage("en");
  EXPECT_STREQ(nls | "gruss", "Hello");
  root.put("system/en.nls", "gruss=Hi\n");
  // The same name leaves opened set, so the rewritten file is not seen.
  nls.setlanguage("en");  // the same language: nothing read again
  EXPECT_STREQ(nls | "gruss", "Hello");
  nls.setlanguage("fr");
  // Changing to another language and back clears opened, so the next lookup reads the new en.nls.
  nls.setlanguage("en");
  EXPECT_STREQ(nls | "gruss", "Hi");
}

TEST_F(texts, startUpResetsTheTexts) {
  nls.setlanguage("en");
  EXPECT_STREQ(nls | "gruss", "Hello");
  // Start-up has to put nls back into its constructed state, with no language and no stores.
  ASSERT_EQ(init_libtarn(TARNLIB_DATE, TARNLIB_VERSION), 0);
  EXPECT_STREQ(nls.language, "");
  EXPECT_FALSE(nls.opened);
  EXPECT_EQ(nls.defaultstore, nullptr);
  EXPECT_EQ(nls.languagestore, nullptr);
  EXPECT_STREQ(nls | "gruss", "Hallo");
}

}  // namespace
