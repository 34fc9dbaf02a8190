/*
 * Tests the group, board, bank and client profiles against a temporary root with a box "demo",
 * whose user flag table holds Mod and Point. Each test writes profile files, loads them by name
 * through read, and checks values from get or from members. It also checks the exact text that a
 * write leaves, the file mode and the log. The expected written texts fix the line order of each
 * dowrite, so a change to that order breaks them.
 */
#include "profiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "config.h"
#include "testroot.h"

namespace {

// A box "demo" with the user flags Mod and Point.
class box {
public:
  testroot root;
  box() {
    root.put("system/profile", "boxname=demo\n");
    root.put("demo/system/profile", "");
    // Table order gives Mod index 0 and Point index 1, so later checks of userflags[1] refer to
    // Point.
    root.put("demo/system/flags", "Mod\nPoint\n");
    EXPECT_EQ(config.read("demo"), 0);
  }
};

// Reads the profile p named name; returns read's result.
int load(profilet &p, const char *name) {
  // The name is set before read, which builds the path from it.
  textcopy(p.name, name);
  return p.read();
}

TEST(gruppe, keysAndDefaults) {
  box b;
  b.root.put("demo/gruppen/gaeste/profile",
             "security=12\nuserflag=mod\nInternalflag.LOGIN_WEB=1\nhighsecurity=3\n"
             "netzberechtigung=1\ncredit.amount=5\n");
  // security=12 checks the clamp to 9. credit.amount has no member of its own and is kept as a
  // generic entry.
  gruppent g;
  ASSERT_EQ(load(g, "gaeste"), 0);
  struct {
    const char *key, *value, *why;
  } rows[] = {
      {"security", "9", "values above 9 become 9"},
      {"userflag.Mod", "1", "flag names ignore case"},
      {"userflag.Point", "0", "flag not set"},
      {"internalflag.login_web", "1", "internal flag"},
      {"highsecurity", "3", "number"},
      {"netzberechtigung", "1", "number"},
      {"mainmenu", "main", "default main menu"},
      {"abs_host", "", "no host"},
      {"credit.amount", "5", "generic entry, the group's credit line"},
  };
  for (const auto &r : rows) {
    textt got;
    g.get(r.key, got);
    EXPECT_STREQ(got, r.value) << r.why;
  }
  textt got;
  // An unknown flag reads as "0" and is logged with the full file path.
  g.get("userflag.Unbekannt", got);
  EXPECT_STREQ(got, "0");
  EXPECT_NE(b.root.logmessages().find("gruppent::get: Warnung: Unbekanntes Userflag "
                                      "\"Unbekannt\" in \"" +
                                      b.root.dir + "demo/gruppen/gaeste/profile\" wurde ignoriert"),
            std::string::npos);
}

TEST(gruppe, absHost) {
  box b;
  b.root.put("demo/gruppen/a/profile", "abs_host=Host_1.Example.ORG\n");
  // 51 characters are over the limit of 50 and are dropped. Since load clears the group first,
  // abs_host is then empty.
  b.root.put("demo/gruppen/b/profile", "abs_host=" + std::string(51, 'h') + "\n");
  b.root.put("demo/gruppen/c/profile", "abs_host=" + std::string(50, 'H') + "\n");
  gruppent g;
  ASSERT_EQ(load(g, "a"), 0);
  EXPECT_STREQ(g.abs_host, "host_1.example.org");  // taken despite the "_", lower case
  ASSERT_EQ(load(g, "b"), 0);
  EXPECT_STREQ(g.abs_host, "");
  ASSERT_EQ(load(g, "c"), 0);
  EXPECT_EQ(std::string(g.abs_host), std::string(50, 'h'));  // 50 characters are taken
  std::string log = b.root.logmessages();
  EXPECT_NE(log.find("gruppent::set: FATAL: abs_host enth\x84lt ung\x81ltiges Zeichen!"),
            std::string::npos);
  EXPECT_NE(log.find("gruppent::set: FATAL: abs_host zu lang!"), std::string::npos);
}

TEST(gruppe, writtenFormKeepsEveryMember) {
  box b;
  // The lines are in the order dowrite writes them: generic entries, user flags, internal flags in
  // table order, then the numbers and texts. A load followed by a write therefore keeps the file
  // byte for byte.
  const std::string original =
      "Betreff=b\nMemo=m\ncredit.amount=5\n"
      "Userflag.Point=1\nInternalflag.DONT_SHOW_WELCOME=1\nInternalflag.SEND_MAIL=1\n"
      "Security=7\nHighsecurity=2\nNetzberechtigung=1\nMainmenu=gast\nabs_host=gw.example.org\n";
  b.root.put("demo/gruppen/g/profile", original);
  gruppent g;
  ASSERT_EQ(load(g, "g"), 0);
  ASSERT_EQ(g.write(), 0);
  EXPECT_EQ(b.root.get("demo/gruppen/g/profile"), original);
  gruppent again;
  ASSERT_EQ(load(again, "g"), 0);
  EXPECT_EQ(again.security, 7);
  EXPECT_STREQ(again.mainmenu, "gast");
  EXPECT_EQ(again.userflags[1], 1);

  b.root.put("demo/gruppen/leer/profile", "");
  ASSERT_EQ(load(g, "leer"), 0);
  ASSERT_EQ(g.write(), 0);
  // An empty group writes only the three number lines, and the file gets mode 0600.
  EXPECT_EQ(b.root.get("demo/gruppen/leer/profile"),
            "Security=0\nHighsecurity=0\nNetzberechtigung=0\n");
  struct stat st;
  ASSERT_EQ(stat((b.root.dir + "demo/gruppen/leer/profile").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(brett, keysPathAndWrittenForm) {
  box b;
  b.root.put("demo/bretter/DE/COMM/profile",
             "haltentage=30\ntype=3\nBetreuer=sysop\nfs.path=/srv/x\nnntp.server=news\n"
             "forceextern=1\nusenewssystem=1\nhaltenanz=5\nFremd=1\n");
  brettprofilet p;
  ASSERT_EQ(load(p, "/DE/COMM"), 0);
  EXPECT_EQ(std::string(p.path), b.root.dir + "demo/bretter/DE/COMM/");
  ASSERT_EQ(p.write(), 0);
  // usenewssystem, haltentage and haltenanz vanish. "Fremd" comes first as a generic entry, and
  // "Betreuer" is written in lower case.
  EXPECT_EQ(b.root.get("demo/bretter/DE/COMM/profile"),
            "Fremd=1\nbetreuer=sysop\nforceextern=1\ntype=3\nfs.path=/srv/x\nnntp.server=news\n");

  b.root.put("demo/bretter/X/profile", "");
  ASSERT_EQ(load(p, "/X"), 0);
  ASSERT_EQ(p.write(), 0);
  EXPECT_EQ(b.root.get("demo/bretter/X/profile"), "type=1\n");  // default type
  // An empty name makes load return 1.
  EXPECT_EQ(load(p, ""), 1);  // no name
}

TEST(bank, allSevenLinesAlways) {
  box b;
  b.root.put("demo/user/hans/einzug",
             "Kontoinhaber=Hans Meier\nBank=Sparkasse\nKontonummer=123\n"
             "Einzugsermaechtigung=1\nabbuchungs_betrag=-2500\nIban=x\n");
  bankprofilet p;
  ASSERT_EQ(load(p, "hans"), 0);
  EXPECT_EQ(std::string(p.filename), b.root.dir + "demo/user/hans/einzug");
  ASSERT_EQ(p.write(), 0);
  // "Iban" is kept first as a generic entry. The unset blz and automatisch_abbuchen are written as
  // well.
  EXPECT_EQ(b.root.get("demo/user/hans/einzug"),
            "Iban=x\nkontoinhaber=Hans Meier\nbank=Sparkasse\nblz=\nkontonummer=123\n"
            "einzugsermaechtigung=1\nautomatisch_abbuchen=0\nabbuchungs_betrag=-2500\n");
  struct stat st;
  ASSERT_EQ(stat((b.root.dir + "demo/user/hans/einzug").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(client, genericEntriesOnly) {
  box b;
  std::string lines;
  // A hundred generic keys are written back in the order they were read.
  for (int i = 0; i < 100; ++i) lines += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  b.root.put("system/clients/pc1/profile", "Memo=m\n" + lines);
  clientprofilet p;
  ASSERT_EQ(load(p, "pc1"), 0);
  ASSERT_EQ(p.write(), 0);
  EXPECT_EQ(b.root.get("system/clients/pc1/profile"), "Memo=m\n" + lines);
}

}  // namespace
