/*
 * Tests profilet and the lock functions in a root whose current box is "box", with profiles at
 * box/user/<name>/profile and locks in box/lock. Each profile test follows one cycle: the owner
 * sets name and path, read fills betreff, memo and the entry table through set and marks the
 * object verified, and write rewrites the file under a temporary name. Further tests cover the
 * 100-slot limit, cutting to 99 characters, kept permissions, links and FIFOs, write errors, a
 * subclass overriding set, dowrite and makepath, and lock contention between processes.
 */
#include "profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "testroot.h"

namespace {

// A root with box "box"; profiles live in box/user/<name>/.
struct profileroot : testroot {
  // Fills config.boxdir for box "box"; the lock name test shows it becomes root.dir + "box/".
  profileroot() {
    textcopy(config.boxname, "box");
    mkboxdir(config.boxdir);
    // lock only creates its file and never the directory, so the directory must exist beforehand.
    mkdirs("box/lock");
  }
  // A profile object for user name, its path set as the owner does.
  void prepare(profilet &p, const char *name) const {
    textcopy(p.name, name);
    // The path must end in "/" because makefilename appends "profile" directly.
    textcopy(p.path, (dir + "box/user/" + name + "/").c_str());
  }
};

TEST(profilet, readWriteRoundTrip) {
  profileroot root;
  // The empty log and the values below show that comments, blank lines, spaces around the
  // separator, CR LF endings and ":" as separator are all accepted.
  root.put("box/user/hans/profile",
           "# note\n"
           "\n"
           "Betreff = Hallo\r\n"
           "Foo=1\n"
           "Memo: ein Memo\n"
           "FOO=2\n"           // same key ignoring case: replaces the value, keeps "Foo"
           "Empty=\n"          // held in memory, not written
           "name=Bob\n"        // no effect
           "Key: value\n");    // written back with "="
  profilet p;
  root.prepare(p, "hans");
  ASSERT_EQ(p.read(), 0);
  EXPECT_EQ(p.verified, 1);
  EXPECT_EQ(p.iscomplete(), 1);
  EXPECT_STREQ(p.name, "hans");
  EXPECT_STREQ(p.betreff, "Hallo");
  EXPECT_STREQ(p.memo, "ein Memo");
  char v[textmax + 1];
  // Lookup ignores case, so "foo" finds the entry Foo, whose value FOO=2 replaced.
  p.get("foo", v);
  EXPECT_STREQ(v, "2");
  // "name" returns the member set by prepare; "name=Bob" was ignored by set.
  p.get("NAME", v);
  EXPECT_STREQ(v, "hans");
  // Empty= holds an empty value, which reads like an absent key and which dowrite skips.
  p.get("Empty", v);
  EXPECT_STREQ(v, "");
  p.get("absent", v);
  EXPECT_STREQ(v, "");
  EXPECT_EQ(p.set("New", "3"), 0);
  ASSERT_EQ(p.write(), 0);
  // Betreff and Memo come first, then the used slots in order: Foo, Empty (skipped), Key, New.
  EXPECT_EQ(root.get("box/user/hans/profile"),
            "Betreff=Hallo\nMemo=ein Memo\nFoo=2\nKey=value\nNew=3\n");
  EXPECT_FALSE(root.exists("box/user/hans/profile." + std::to_string(getpid()) + ".lck"));
  EXPECT_EQ(root.logmessages(), "");

  // Reading again starts afresh.
  profilet q;
  root.prepare(q, "hans");
  // A second object reading the rewritten file writes it back byte for byte.
  ASSERT_EQ(q.read(), 0);
  q.write();
  EXPECT_EQ(root.get("box/user/hans/profile"),
            "Betreff=Hallo\nMemo=ein Memo\nFoo=2\nKey=value\nNew=3\n");
}

TEST(profilet, readFailures) {
  profileroot root;
  profilet p;
  EXPECT_EQ(p.read(), 1);  // no name
  root.prepare(p, "nobody");
  EXPECT_EQ(p.read(), 1);  // no file
  // A failed read leaves verified at 0, so a later write is refused.
  EXPECT_EQ(p.verified, 0);
}

TEST(profilet, writeBeforeReadIsRefused) {
  profileroot root;
  root.put("box/user/hans/profile", "Foo=1\n");
  profilet p;
  root.prepare(p, "hans");
  EXPECT_EQ(p.write(), 1);
  EXPECT_EQ(root.get("box/user/hans/profile"), "Foo=1\n");
  EXPECT_EQ(root.logmessages(), "profilet::write: Fatal: Profile hans nicht verifiziert!\n");
}

TEST(profilet, hundredAndOneKeys) {
  profileroot root;
  std::string text, expected;
  // key0 to key99 fill all 100 slots; key100 finds no free slot and is dropped with "Profile
  // voll!".
  for (int i = 0; i < 101; i++) {
    text += "key" + std::to_string(i) + "=v\n";
    if (i < 100) expected += "key" + std::to_string(i) + "=v\n";
  }
  // set searches the used slots for an equal key before it needs a free one, so key5 is still
  // updated in a full table.
  text += "key5=changed\n";  // an existing key still takes its new value
  root.put("box/user/hans/profile", text);
  profilet p;
  root.prepare(p, "hans");
  ASSERT_EQ(p.read(), 0);
  EXPECT_EQ(root.logmessages(), "profilet::set: Profile voll!\n");
  ASSERT_EQ(p.write(), 0);
  expected.replace(expected.find("key5=v\n"), 7, "key5=changed\n");
  EXPECT_EQ(root.get("box/user/hans/profile"), expected);
}

TEST(profilet, emptyKeyIsSkipped) {
  profileroot root;
  // Both "=lost" and " : also lost" give an empty key, which read skips with a warning naming key
  // "".
  root.put("box/user/hans/profile", "=lost\n : also lost\nFoo=1\n");
  profilet p;
  root.prepare(p, "hans");
  ASSERT_EQ(p.read(), 0);
  for (const auto &e : p.entries) {
    if (e.used) {
      EXPECT_NE(e.key[0], 0);
    }
  }
  std::string file = root.dir + "box/user/hans/profile";
  EXPECT_EQ(root.logmessages(),
            "profilet::read: Warnung: Fehlerhafter Eintrag \"\" in \"" + file + "\"\n"
            "profilet::read: Warnung: Fehlerhafter Eintrag \"\" in \"" + file + "\"\n");
  EXPECT_EQ(p.set("", "x"), 1);
  ASSERT_EQ(p.write(), 0);
  EXPECT_EQ(root.get("box/user/hans/profile"), "Foo=1\n");
}

TEST(profilet, incompleteProfileIsNotWrittenBack) {
  profileroot root;
  // The middle line has no separator, so reading stops there and Bar=2 is never loaded.
  const std::string text = "Foo=1\nthis line has no separator\nBar=2\n";
  root.put("box/user/hans/profile", text);
  profilet p;
  root.prepare(p, "hans");
  ASSERT_EQ(p.read(), 0);  // read, but not completely
  EXPECT_EQ(p.verified, 1);
  EXPECT_EQ(p.iscomplete(), 0);
  char v[textmax + 1];
  p.get("Bar", v);
  EXPECT_STREQ(v, "");
  EXPECT_EQ(p.write(), 1);
  EXPECT_EQ(root.get("box/user/hans/profile"), text);  // Bar=2 not lost
  std::string file = root.dir + "box/user/hans/profile";
  EXPECT_EQ(root.logmessages(),
            "profilet::read: Warnung: Fehler in der \"" + file + "\"!\n"
            "profilet::write: Fatal: \"" + file +
                "\" nicht vollst\x84ndig gelesen, wird nicht geschrieben!\n");
  // A later complete read makes it writable again.
  root.put("box/user/hans/profile", "Foo=1\n");
  // read resets complete to 1 first, so a complete read makes the profile writable again.
  ASSERT_EQ(p.read(), 0);
  EXPECT_EQ(p.iscomplete(), 1);
  EXPECT_EQ(p.write(), 0);
}

TEST(profilet, longKeysAndValuesAreCut) {
  profileroot root;
  std::string key(120, 'k'), value(150, 'v');
  root.put("box/user/hans/profile", key + "=" + value + "\nBetreff=" + value + "\n");
  profilet p;
  root.prepare(p, "hans");
  ASSERT_EQ(p.read(), 0);
  EXPECT_EQ(std::string(p.betreff), std::string(99, 'v'));
  char v[textmax + 1];
  // get cuts the 120-character key to 99 before comparing, so the full key and its first 99
  // characters find the same entry.
  p.get(key.c_str(), v);  // the key is cut the same way when asked
  EXPECT_EQ(std::string(v), std::string(99, 'v'));
  p.get(std::string(99, 'k').c_str(), v);
  EXPECT_EQ(std::string(v), std::string(99, 'v'));
  ASSERT_EQ(p.write(), 0);
  EXPECT_EQ(root.get("box/user/hans/profile"), "Betreff=" + std::string(99, 'v') + "\n" +
                                                   std::string(99, 'k') + "=" +
                                                   std::string(99, 'v') + "\n");
}

TEST(profilet, writeKeepsPermissions) {
  profileroot root;
  root.put("box/user/hans/profile", "Foo=1\n");
  std::string file = root.dir + "box/user/hans/profile";
  // 0640 differs from the 0600 given to new profiles, so a match shows the old mode was carried
  // over.
  chmod(file.c_str(), 0640);
  profilet p;
  root.prepare(p, "hans");
  ASSERT_EQ(p.read(), 0);
  ASSERT_EQ(p.write(), 0);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A link planted under the temporary file's name is replaced, never written
// through; a link or FIFO in place of the profile is neither read nor
// replaced, and reading it does not block.
TEST(profilet, plantedLinksAndFifos) {
  profileroot root;
  root.put("victim", "keep\n");
  root.put("box/user/hans/profile", "Foo=1\n");
  const std::string tmp = root.dir + "box/user/hans/profile." + std::to_string(getpid()) + ".lck";
  // A link at the temporary name "profile.<pid>.lck", pointing at victim.
  ASSERT_EQ(symlink((root.dir + "victim").c_str(), tmp.c_str()), 0);
  profilet p;
  root.prepare(p, "hans");
  ASSERT_EQ(p.read(), 0);
  ASSERT_EQ(p.write(), 0);
  EXPECT_EQ(root.get("victim"), "keep\n");
  EXPECT_EQ(root.get("box/user/hans/profile"), "Foo=1\n");

  const std::string otto = root.dir + "box/user/otto/profile";
  root.mkdirs("box/user/otto");
  // otto's profile is a FIFO and anna's a link to victim; neither is a regular file, so read
  // refuses both and verified stays 0.
  ASSERT_EQ(mkfifo(otto.c_str(), 0600), 0);
  root.mkdirs("box/user/anna");
  ASSERT_EQ(symlink((root.dir + "victim").c_str(), (root.dir + "box/user/anna/profile").c_str()), 0);
  for (const char *name : {"otto", "anna"}) {
    SCOPED_TRACE(name);
    profilet q;
    root.prepare(q, name);
    EXPECT_EQ(q.read(), 1);
    EXPECT_EQ(q.write(), 1);  // never read, so never written
  }
  struct stat st;
  ASSERT_EQ(lstat(otto.c_str(), &st), 0);
  // The FIFO is still there, so the refused write did not replace it.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(root.get("victim"), "keep\n");
  EXPECT_NE(root.logmessages().find("keine regul\x84re Datei"), std::string::npos);
}

TEST(profilet, writeErrors) {
  profileroot root;
  root.put("box/user/hans/profile", "Foo=1\n");
  profilet p;
  root.prepare(p, "hans");
  ASSERT_EQ(p.read(), 0);
  // The directory is gone: the temporary file cannot be created.
  std::filesystem::remove_all(root.dir + "box/user/hans");
  // With no directory, the temporary file cannot be created, so write returns 1 with the open
  // error and changes nothing.
  EXPECT_EQ(p.write(), 1);
  std::string file = root.dir + "box/user/hans/profile";
  EXPECT_EQ(root.logmessages(), "profilet::write: Fatal: Fehler beim \x99" "ffnen von \"" + file +
                                    "\"!\n");
  // The file name is taken by a non-empty directory: the rename fails and
  // the temporary file stays.
  root.put("box/user/hans/profile/x", "");
  // Putting hans/profile/x recreates hans, so the temporary file is created and written, but
  // renaming it onto the non-empty directory fails.
  std::string tmp = file + "." + std::to_string(getpid()) + ".lck";
  EXPECT_EQ(p.write(), 1);
  EXPECT_TRUE(root.exists("box/user/hans/profile." + std::to_string(getpid()) + ".lck"));
  EXPECT_NE(root.logmessages().find("profilet::write: Fatal: Fehler beim Umbenennen von \"" + tmp +
                                    "\" in \"" + file + "\"!\n"),
            std::string::npos);
}

TEST(profilet, emptyNameIsNotWritten) {
  profileroot root;
  profilet p;
  // Set by hand to pass the verified check; the empty name then returns 0 before any path is built
  // or anything is logged.
  p.verified = 1;
  EXPECT_EQ(p.write(), 0);
  EXPECT_EQ(root.logmessages(), "");
}

TEST(profilet, corruptSlotEndsProcess) {
  profileroot root;
  root.put("box/user/hans/profile", "Foo=1\n");
  profilet p;
  root.prepare(p, "hans");
  ASSERT_EQ(p.read(), 0);
  // Slot 7 is marked used with an empty key, which only direct access produces, since read and set
  // refuse empty keys.
  p.entries[7].used = 1;  // used without key
  EXPECT_DEATH(p.write(), "");
  // The log holds the message from the write in the death-test child, and the profile is unchanged
  // because the abort comes before the rename.
  EXPECT_EQ(root.logmessages(), "profilet::dowrite: FATAL: Profile hans corrupt!\n");
  EXPECT_EQ(root.get("box/user/hans/profile"), "Foo=1\n");
}

// A subclass that takes "Level" for itself and refuses "Bad".
class levelprofilet : public profilet {
public:
  // Set by set from "Level" and written by dowrite; never stored in entries.
  int level = 0;
  int set(const char *key, const char *value) override {
    if (!strcasecmp(key, "level")) {
      level = atoi(value);
      return 0;
    }
    // Returning 1 makes read log the entry as faulty and skip it.
    if (!strcasecmp(key, "bad")) return 1;
    return profilet::set(key, value);
  }
  void dowrite(FILE *file) override {
    // The base output comes first, so Level follows all entries.
    profilet::dowrite(file);
    fprintf(file, "Level=%d\n", level);
  }
  void makepath() override {
    // Builds path from config.boxdir and name, so the owner need not set path before read.
    textprintf(path, pathmax, "%suser/%s/", config.boxdir, name);
  }
};

TEST(profilet, subclassHooks) {
  profileroot root;
  root.put("box/user/hans/profile", "Level=3\nBad=x\nFoo=1\n");
  levelprofilet p;
  textcopy(p.name, "hans");
  ASSERT_EQ(p.read(), 0);
  EXPECT_EQ(p.level, 3);
  std::string file = root.dir + "box/user/hans/profile";
  EXPECT_EQ(std::string(p.filename), file);
  EXPECT_EQ(root.logmessages(),
            "profilet::read: Warnung: Fehlerhafter Eintrag \"Bad\" in \"" + file + "\"\n");
  ASSERT_EQ(p.write(), 0);
  EXPECT_EQ(root.get("box/user/hans/profile"), "Foo=1\nLevel=3\n");
  // The base members this subclass keeps: add and del refuse, lock and unlock do nothing.
  EXPECT_EQ(p.add(), 1);
  EXPECT_EQ(p.del(), 1);
  EXPECT_EQ(p.lock(), 0);
  EXPECT_EQ(p.unlock(), 0);
}

TEST(locks, names) {
  profileroot root;
  char name[pathmax + 1];
  // A "/" in a name becomes "_", so the lock file stays inside the lock directory.
  mklockname(name, "user", "a/b");
  EXPECT_EQ(std::string(name), root.dir + "box/lock/user.a_b");
  mklockname(name, "ticket", "x", "other");
  EXPECT_EQ(std::string(name), root.dir + "other/lock/ticket.x");
  // A name of 150 characters is cut to 99.
  mklockname(name, "k", std::string(150, 'n').c_str());
  EXPECT_EQ(std::string(name), root.dir + "box/lock/k." + std::string(99, 'n'));
}

TEST(locks, lockAndUnlock) {
  profileroot root;
  EXPECT_EQ(lock("user", "a/b"), 0);
  std::string content = root.get("box/lock/user.a_b");
  char host[100];
  gethostname(host, sizeof host);
  EXPECT_EQ(content, std::string(host) + "." + std::to_string(getpid()) + "\n");
  struct stat st;
  ASSERT_EQ(stat((root.dir + "box/lock/user.a_b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(unlock("user", "a/b"), 0);
  EXPECT_FALSE(root.exists("box/lock/user.a_b"));
  // remove's result is ignored, so unlocking a missing lock still returns 0.
  EXPECT_EQ(unlock("user", "a/b"), 0);  // removing again is not reported
  // No lock directory: fails at once instead of waiting.
  auto start = std::chrono::steady_clock::now();
  // With no nobox/lock directory, the open fails with an error other than EEXIST, so lock returns
  // without sleeping.
  EXPECT_EQ(lock("user", "x", "nobox"), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// Forks a child that takes the lock, holds it for holdseconds and releases
// it; returns the child's pid once the lock is taken.
pid_t holdinchild(int holdseconds) {
  // The pipe makes the parent wait until the child holds the lock; otherwise the parent could take
  // it first.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    int ok = lock("ticket", "counter") == 0;
    if (write(ready[1], &ok, sizeof ok) < 0) _exit(2);
    sleep(static_cast<unsigned>(holdseconds));
    unlock("ticket", "counter");
    _exit(0);
  }
  close(ready[1]);
  int ok = 0;
  if (read(ready[0], &ok, sizeof ok) != sizeof ok) ok = 0;
  close(ready[0]);
  // -1 when the pipe fails or the child did not get the lock.
  return ok ? pid : -1;
}

TEST(locks, contentionBetweenProcesses) {
  profileroot root;
  // Held for 2 seconds: the second process waits and then gets it.
  pid_t child = holdinchild(2);
  ASSERT_GT(child, 0);
  auto start = std::chrono::steady_clock::now();
  // The first attempt fails and yields, then each retry sleeps a second; the child frees the lock
  // after about 2 seconds, so lock succeeds after at least one second.
  EXPECT_EQ(lock("ticket", "counter"), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  unlock("ticket", "counter");
  waitpid(child, nullptr, 0);

  // Held longer than the retries: one yield and 20 one-second sleeps, then it
  // gives up and leaves the other's lock file alone.
  child = holdinchild(25);
  ASSERT_GT(child, 0);
  start = std::chrono::steady_clock::now();
  // 21 attempts span one yield and 20 one-second sleeps, about 20 seconds, while the child holds
  // the lock for 25, so lock returns 1.
  EXPECT_EQ(lock("ticket", "counter"), 1);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(20));
  EXPECT_LE(waited, std::chrono::seconds(24));
  EXPECT_TRUE(root.exists("box/lock/ticket.counter"));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace
