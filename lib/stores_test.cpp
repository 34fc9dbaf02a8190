/*
 * Tests each kind of keyed profile store: where its directory and file lie below the system root,
 * which lock kind guards it, and that names leading out of their directory give empty paths so
 * nothing is read or written. Further tests cover the ticket directory chain, the mode of newly
 * written files, copy_from and initialize between stores, and the name check itself. Stores are
 * used through the pt base by way of lock, set, write and unlock.
 */
#include "stores.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "config.h"
#include "testroot.h"

namespace {

// A system root with the box "box" and its lock directory.
class stores : public ::testing::Test {
protected:
  // Each test gets a fresh system root with the box "box" and its lock directory, which lock()
  // needs.
  testroot root;
  void SetUp() override {
    textcopy(config.boxname, "box");
    mkboxdir(config.boxdir, "box");
    root.mkdirs("box/lock");
  }
};

// One row per store kind with the expected directory, file and lock kind below the root; add is
// skipped for tickets because their add creates directories and returns 0, while del returns 1 for
// every kind.
TEST_F(stores, everyKindFindsItsFileAndLockKind) {
  struct row {
    std::unique_ptr<pt> store;
    const char *dir;   // below the root
    const char *path;  // below the root
    const char *lockkind;
  };
  row rows[] = {
      {std::make_unique<userpt>("hans"), "box/user/hans/", "box/user/hans/profile", "userprofile"},
      {std::make_unique<grouppt>("gaeste"), "box/gruppen/gaeste/", "box/gruppen/gaeste/profile", "groupprofile"},
      {std::make_unique<bankpt>("hans"), "box/user/hans/", "box/user/hans/einzug", "bankprofile"},
      {std::make_unique<chargeinfopt>("gaeste", "chat"), "box/gruppen/gaeste/", "box/gruppen/gaeste/chat.chg",
       "chargeinfo"},
      // a user without group: the charge profiles of the group directory itself
      {std::make_unique<chargeinfopt>("", "chat"), "box/gruppen/", "box/gruppen/chat.chg", "chargeinfo"},
      {std::make_unique<clientpt>("kunde"), "system/clients/kunde/", "system/clients/kunde/profile", "client"},
      {std::make_unique<devicept>("3"), "port/3/", "port/3/device", "device"},
      // only the number counts
      {std::make_unique<devicept>("12/../../x"), "port/12/", "port/12/device", "device"},
      {std::make_unique<ticketpt>("471"), "box/ticket/4/7/1/", "box/ticket/4/7/1/profile", "ticket"},
      {std::make_unique<nlspt>("en"), "system/", "system/en.nls", "nls"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(std::string(r.store->getpath()), root.dir + r.dir);
    EXPECT_EQ(std::string(r.store->path), root.dir + r.path);
    EXPECT_STREQ(r.store->lockkind, r.lockkind);
    if (!dynamic_cast<ticketpt *>(r.store.get())) {
      EXPECT_EQ(r.store->add(), 1);
    }
    EXPECT_EQ(r.store->del(), 1);
  }
}

// Each of these names fails the check or gives a path too long: the path is empty, read and write
// return 1 while lock still succeeds, and the existing user profile stays unchanged.
TEST_F(stores, namesThatLeaveTheirDirectoryGiveNoPath) {
  struct row {
    std::unique_ptr<pt> store;
    const char *why;
  } rows[] = {
      {std::make_unique<userpt>("../../system"), "user name with a slash"},
      {std::make_unique<userpt>(".."), "the parent directory"},
      {std::make_unique<userpt>("."), "the user directory itself"},
      {std::make_unique<grouppt>("a/b"), "group name with a slash"},
      {std::make_unique<bankpt>(".."), "bank data of the parent"},
      {std::make_unique<chargeinfopt>("gaeste", "../profile"), "menu leading to the group profile"},
      {std::make_unique<chargeinfopt>("..", "chat"), "group leading out of gruppen/"},
      {std::make_unique<clientpt>("../../etc"), "client leading out of the root"},
      {std::make_unique<nlspt>("../box/user/hans/profile"), "language leading to a user profile"},
      {std::make_unique<ticketpt>(std::string(99, '1').c_str()), "ticket levels that do not fit a path"},
  };
  root.put("box/user/hans/profile", "Konto=5\n");
  for (row &r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_STREQ(r.store->path, "");
    EXPECT_EQ(r.store->read(), 1);
    ASSERT_EQ(r.store->lock(), 0);
    r.store->set("x", "1");
    EXPECT_EQ(r.store->write(), 1);  // nothing written anywhere
    r.store->unlock();
  }
  EXPECT_EQ(root.get("box/user/hans/profile"), "Konto=5\n");
}

// add creates every level from "box/ticket" down with mode 0700; a second add still returns 0, and
// the profile can then be written inside the chain.
TEST_F(stores, ticketAddMakesTheDirectoryChain) {
  ticketpt t("471");
  EXPECT_FALSE(root.exists("box/ticket"));
  EXPECT_EQ(t.add(), 0);
  struct stat st;
  for (const char *level : {"box/ticket", "box/ticket/4", "box/ticket/4/7", "box/ticket/4/7/1"}) {
    ASSERT_EQ(stat((root.dir + level).c_str(), &st), 0) << level;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << level;
  }
  EXPECT_EQ(t.add(), 0);  // levels that exist stay
  ASSERT_EQ(t.lock(), 0);
  t.set("Status", "offen");
  EXPECT_EQ(t.write(), 0);
  t.unlock();
  EXPECT_EQ(root.get("box/ticket/4/7/1/profile"), "Status=offen\n");
  // "." and "/" in a name are levels of their own and stay below ticket/.
  ticketpt odd("./.");
  // The characters ".", "/" and "." are joined by "/" into ".///." before the final "/profile", so
  // the path stays below "ticket/".
  EXPECT_EQ(std::string(odd.path), root.dir + "box/ticket/.///./profile");
  EXPECT_EQ(odd.add(), 0);
  ticketpt none("");
  EXPECT_EQ(none.add(), 1);
}

using storesDeathTest = stores;

// A plain file stands where the level "4" belongs, so add ends the process with the internal-error
// message naming that level. The threadsafe style runs the death test in a fresh process.
TEST_F(storesDeathTest, aTicketLevelThatCannotBeMadeEndsTheProcess) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  root.put("box/ticket/4", "a file where a level belongs");
  ticketpt t("47");
  EXPECT_DEATH(t.add(), "Interner Fehler: ticketpt::add: failed to mkdir .*/box/ticket/4");
}

// The lock creates "userprofile.hans" in the box's lock directory. The lookup of "konto" finds
// "Konto", so keys match regardless of case. On write the empty entry "Leer" is dropped and the
// new "Telefon" entry is appended.
TEST_F(stores, userStoreSharesTheUserProfileFileAndLock) {
  root.put("box/user/hans/profile", "Vorname=Hans\nKonto=150\nLeer=\n");
  userpt u("hans");
  ASSERT_EQ(u.lock(), 0);
  EXPECT_TRUE(root.exists("box/lock/userprofile.hans"));
  EXPECT_STREQ(u | "konto", "150");
  u.set("Konto", 200l);
  u.set("Telefon", "0421 123");
  EXPECT_EQ(u.write(), 0);
  EXPECT_EQ(u.unlock(), 0);
  EXPECT_EQ(root.get("box/user/hans/profile"), "Vorname=Hans\nKonto=200\nTelefon=0421 123\n");
}

// With umask 022 the kinds holding private data create their files 0600, while charge profiles and
// language files get 0644. The old umask is restored at the end.
TEST_F(stores, newFilesOfPrivateDataAreForTheBoxAlone) {
  struct row {
    std::unique_ptr<pt> store;
    const char *dir;  // made beforehand
    mode_t mode;      // of the new file, umask 022
  };
  row rows[] = {
      {std::make_unique<userpt>("hans"), "box/user/hans", 0600},
      {std::make_unique<bankpt>("hans"), "box/user/hans", 0600},
      {std::make_unique<grouppt>("gaeste"), "box/gruppen/gaeste", 0600},
      {std::make_unique<clientpt>("kunde"), "system/clients/kunde", 0600},
      {std::make_unique<chargeinfopt>("gaeste", "chat"), "box/gruppen/gaeste", 0644},
      {std::make_unique<nlspt>("en"), "system", 0644},
  };
  mode_t mask = umask(022);
  for (row &r : rows) {
    SCOPED_TRACE(r.store->path);
    root.mkdirs(r.dir);
    ASSERT_EQ(r.store->lock(), 0);
    r.store->set("x", "1");
    EXPECT_EQ(r.store->write(), 0);
    r.store->unlock();
    struct stat st;
    ASSERT_EQ(stat(r.store->path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, r.mode);
  }
  umask(mask);
}

// Between two charge profiles copy_from takes group, name, path and entries.
TEST_F(stores, copyFromTakesNameAndPathOfTheOther) {
  chargeinfopt a("gaeste", "chat");
  a.set("unit", 60);
  chargeinfopt b("vip", "spiele");
  b.copy_from(a);
  EXPECT_STREQ(b.group, "gaeste");
  EXPECT_STREQ(b.name, "chat");
  EXPECT_EQ(std::string(b.path), root.dir + "box/gruppen/gaeste/chat.chg");
  EXPECT_STREQ(b | "unit", "60");
  // Between kinds: the entries and the name, the path of the own kind.
  userpt u("hans");
  u.set("Vorname", "Hans");
  bankpt bank("otto");
  bank.copy_from(u);
  EXPECT_EQ(std::string(bank.path), root.dir + "box/user/hans/einzug");
  EXPECT_STREQ(bank.get("vorname"), "Hans");
}

// initialize leaves no name, group, path, lock kind or entries behind.
TEST_F(stores, initializeEmptiesEverything) {
  chargeinfopt c("gaeste", "chat");
  c.set("unit", 60);
  c.initialize();
  EXPECT_STREQ(c.name, "");
  EXPECT_STREQ(c.group, "");
  EXPECT_STREQ(c.path, "");
  EXPECT_STREQ(c.lockkind, "");
  EXPECT_EQ(c.count, 0);
  EXPECT_EQ(c.capacity, 0);
  EXPECT_EQ(c.entries, nullptr);
}

// Names with a slash, "." and ".." and the empty name fail; a leading ".." followed by more
// characters passes, and a null name fails too.
TEST(storenameok, table) {
  struct row {
    const char *name;
    int ok;
  } rows[] = {{"hans", 1}, {"hans.meier", 1}, {"..hans", 1}, {"", 0},     {".", 0},
              {"..", 0},   {"a/b", 0},        {"/", 0},      {"hans/", 0}};
  for (const row &r : rows) EXPECT_EQ(storenameok(r.name), r.ok) << r.name;
  EXPECT_EQ(storenameok(nullptr), 0);
}

}  // namespace
