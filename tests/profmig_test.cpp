// End-to-end tests of profmig: the built program runs on a temporary system
// root (TARNDIR) with one box "demo" and rewrites user profiles named on its
// standard input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string bindir() {
  const char *env = getenv("TARN_BIN_DIR");
  return env && *env ? env : TARN_BIN_DIR;
}

std::string fixture(const std::string &name) {
  return std::string(TARN_SOURCE_DIR) + "/tests/fixtures/profmig/" + name;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A system root with the box "demo" (user flags Mod and Point, group
// gaeste), removed at the end.
class sysroot {
public:
  std::string dir;  // ends in "/"

  sysroot() {
    char tmpl[] = "/tmp/profmigtest.XXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
    put("system/profile", "boxname=demo\n");
    put("demo/system/profile", "");
    put("demo/system/flags", "Mod\nPoint\n");
    std::filesystem::create_directories(dir + "demo/gruppen/gaeste");
  }
  ~sysroot() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void put(const std::string &rel, const std::string &content) const {
    std::filesystem::path p(dir + rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string get(const std::string &rel) const { return slurp(dir + rel); }
  // The profile of user name.
  std::string profile(const std::string &name) const {
    return get("demo/user/" + name + "/profile");
  }

  // Runs profmig with args, input on standard input; fills err with its
  // standard error and returns its exit status (-1 when it did not exit).
  // prefix is a command that starts profmig (such as "timeout 20").
  int run(const std::string &input, std::string &err, const std::string &args = "demo",
          const std::string &prefix = "") const {
    put("in", input);
    std::string cmd = "cd / && " + prefix + " env TARNDIR='" + dir.substr(0, dir.size() - 1) + "' '" + bindir() +
                      "/profmig' " + args + " <'" + dir + "in' 2>'" + dir + "err' >'" + dir +
                      "out'";
    int status = system(cmd.c_str());
    err = get("err");
    EXPECT_EQ(get("out"), "");  // nothing on standard output
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

const char rewritten[] = "CryptedPassword=locked\nKonto=0\nKonto.scale=2\n";

struct namecase {
  const char *line;      // one input line
  const char *user;      // whose profile is rewritten, or "" for none
  const char *stderr_;   // expected standard error
  const char *why;
};

TEST(profmig, nameRules) {
  const std::string q99(99, 'q');
  const std::string q150 = std::string(150, 'q') + "\n";
  const std::string notfound99 = "Not found: " + q99 + "\n";
  const namecase cases[] = {
      {"Hans/\n", "hans", "", "upper case and the trailing slash of a listing"},
      {"hans\r\n", "hans", "", "a CR LF line end"},
      {"Hans Meier/\n", "hans", "", "the name ends at the first blank"},
      {"Otto Meier/\n", "", "Not found: otto meier\n", "message keeps the text after the blank"},
      {"a/b/c/\n", "a/b/c", "", "cut at the last slash only: subdirectories"},
      {"\x8ERGER\n", "\x84rger", "", "code page 437 umlauts are lowered"},
      {"..\n", "", "", "dot lines are skipped"},
      {".profile\n", "", "", "hidden names are skipped"},
      {"_archive\n", "", "", "retired users are skipped"},
      {"\n", "", "", "empty lines are skipped"},
      {" hans\n", "", "Not found:  hans\n", "a leading blank leaves an empty name"},
      {"/\n", "", "Not found: \n", "nothing before the slash"},
      {"x/../../../system/\n", "", "Not found: x/../../../system\n",
       "a name that leads out of the user directory"},
      {q150.c_str(), "", notfound99.c_str(),
       "only 99 characters count; the rest is no further name"},
  };
  for (const namecase &c : cases) {
    SCOPED_TRACE(c.why);
    sysroot root;
    for (const char *u : {"hans", "a/b/c", "\x84rger"})
      root.put(std::string("demo/user/") + u + "/profile", "");
    root.put("system/profile", "boxname=demo\n");  // the ".." case would rewrite this
    std::string err;
    EXPECT_EQ(root.run(c.line, err), 0);
    EXPECT_EQ(err, c.stderr_);
    for (const char *u : {"hans", "a/b/c", "\x84rger"})
      EXPECT_EQ(root.profile(u), std::string(c.user) == u ? rewritten : "") << u;
    EXPECT_EQ(root.get("system/profile"), "boxname=demo\n");
  }
}

TEST(profmig, aliasesAreRewrittenIntoTheCurrentForm) {
  sysroot root;
  root.put("demo/user/hans/profile", slurp(fixture("aliases.profile")));
  std::string err;
  ASSERT_EQ(root.run("hans\n", err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(root.profile("hans"), slurp(fixture("aliases.expected")));
  // A second run changes nothing: the written form is stable.
  ASSERT_EQ(root.run("hans\n", err), 0);
  EXPECT_EQ(root.profile("hans"), slurp(fixture("aliases.expected")));
  struct stat st;
  ASSERT_EQ(stat((root.dir + "demo/user/hans/profile").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(root.dir + "demo/lock/userprofile.hans"));
}

TEST(profmig, passwordCases) {
  struct {
    const char *in, *out, *why;
  } rows[] = {
      {"Passwort=abcdef\n", "CryptedPassword=AGBGCGDGEGFGG\n", "plain, six letters: 13 letters"},
      {"Password=\n", "CryptedPassword=none\n", "empty password"},
      {"", "CryptedPassword=locked\n", "no password line: locked"},
      {"CryptedPasswort=AGB\nPasswort=x\n", "CryptedPassword=AHI\n", "the later line wins"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.why);
    sysroot root;
    root.put("demo/user/hans/profile", r.in);
    std::string err;
    ASSERT_EQ(root.run("hans\n", err), 0);
    EXPECT_EQ(root.profile("hans"), std::string(r.out) + "Konto=0\nKonto.scale=2\n");
  }
}

TEST(profmig, timesInTheFutureAreReplaced) {
  sysroot root;
  long later = static_cast<long>(time(nullptr)) + 3600;
  root.put("demo/user/hans/profile",
           "Letzteranruf=" + std::to_string(later) + "\nAnrufe=3\nEintragsdatum=1000\n");
  std::string err;
  ASSERT_EQ(root.run("hans\n", err), 0);
  std::string out = root.profile("hans");
  size_t at = out.find("Letzteranruf=");
  ASSERT_NE(at, std::string::npos) << out;
  long stored = atol(out.c_str() + at + 13);
  EXPECT_LE(stored, static_cast<long>(time(nullptr)));
  EXPECT_GT(stored, later - 3700);
  EXPECT_NE(out.find("Anrufe=3\nEintragsdatum=1000\n"), std::string::npos);
  EXPECT_NE(root.get("system/logfile").find("Warnung: letzteranruf war in der Zukunft"),
            std::string::npos);
}

TEST(profmig, hundredGenericEntriesAtMost) {
  sysroot root;
  std::string in, kept;
  for (int i = 0; i < 105; ++i) {
    std::string line = "Extra" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    in += line;
    if (i < 100) kept += line;
  }
  root.put("demo/user/hans/profile", in + "Vorname=Hans\n");
  std::string err;
  ASSERT_EQ(root.run("hans\n", err), 0);
  EXPECT_EQ(root.profile("hans"),
            kept + "CryptedPassword=locked\nVorname=Hans\nKonto=0\nKonto.scale=2\n");
  EXPECT_NE(root.get("system/logfile").find("profilet::set: Profile voll!"), std::string::npos);
}

TEST(profmig, aProfileCutShortIsNotWritten) {
  sysroot root;
  const std::string original = slurp(fixture("cut-short.profile"));
  root.put("demo/user/hans/profile", original);
  root.put("demo/user/otto/profile", "Passwort=x\n");
  std::string err;
  ASSERT_EQ(root.run("hans\notto\n", err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(root.profile("hans"), original);  // the lines after the bad one stay
  EXPECT_EQ(root.profile("otto"), "CryptedPassword=AHI\nKonto=0\nKonto.scale=2\n");
}

TEST(profmig, boxNameFromTheSystemProfile) {
  sysroot root;
  root.put("demo/user/hans/profile", "Vorname=Hans\n");
  std::string err;
  ASSERT_EQ(root.run("hans\n", err, ""), 0);
  EXPECT_EQ(root.profile("hans"),
            "CryptedPassword=locked\nVorname=Hans\nKonto=0\nKonto.scale=2\n");
}

TEST(profmig, exitStatusZeroWithoutConfiguration) {
  sysroot root;
  std::filesystem::remove(root.dir + "system/profile");
  std::string err;
  EXPECT_EQ(root.run("hans\n", err, ""), 0);
  EXPECT_EQ(err, "Not found: hans\n");
}

TEST(profmig, waitsForTheUsersLock) {
  // A profile held by another writer (a booking in progress) is left alone;
  // the lock is given up on after the library's retries (about 20 seconds).
  sysroot root;
  root.put("demo/user/hans/profile", "Passwort=x\n");
  root.put("demo/lock/userprofile.hans", "otherhost.1\n");
  std::string err;
  ASSERT_EQ(root.run("hans\n", err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(root.profile("hans"), "Passwort=x\n");
  EXPECT_NE(root.get("system/logfile").find("profmig: Warnung: Profil von hans ist gesperrt"),
            std::string::npos);
}

// Run by root, profmig leaves each profile with the owner and group it had,
// so that the box's own programs can still read it; the mode is the user
// profile's 0600.
TEST(profmig, aRootRunKeepsTheProfilesOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  sysroot root;
  root.put("demo/user/hans/profile", "Passwort=x\n");
  root.put("demo/user/otto/profile", "Passwort=y\n");
  const std::string hans = root.dir + "demo/user/hans/profile";
  const std::string otto = root.dir + "demo/user/otto/profile";
  ASSERT_EQ(chown(hans.c_str(), 65534, 65533), 0);
  ASSERT_EQ(chmod(hans.c_str(), 0640), 0);
  std::string err;
  ASSERT_EQ(root.run("hans\notto\n", err), 0);
  EXPECT_EQ(err, "");
  struct row {
    const std::string &path;
    uid_t uid;
    gid_t gid;
  } rows[] = {{hans, 65534, 65533}, {otto, 0, 0}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.path);
    struct stat st;
    ASSERT_EQ(stat(r.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, r.uid);
    EXPECT_EQ(st.st_gid, r.gid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  EXPECT_EQ(root.profile("hans"), "CryptedPassword=AHI\nKonto=0\nKonto.scale=2\n");
}

// A FIFO or link in place of a profile or the configuration never hangs
// profmig and is never written through; the next name is still rewritten.
TEST(profmig, foreignFilesInPlaceOfProfilesAreLeftAlone) {
  enum kind { fifo, symlink };
  struct row {
    const char *file;  // under the root
    kind what;
    const char *stderr_;
  } rows[] = {
      {"demo/user/hans/profile", fifo, "Not found: hans\n"},
      {"demo/user/hans/profile", symlink, "Not found: hans\n"},
      {"system/profile", fifo, ""},
      {"demo/system/profile", fifo, ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.file) + (r.what == fifo ? " fifo" : " link"));
    sysroot root;
    root.put("victim", "Passwort=v\n");
    root.put("demo/user/hans/profile", "Passwort=x\n");
    root.put("demo/user/otto/profile", "Passwort=y\n");
    const std::string planted = root.dir + r.file;
    std::filesystem::remove(planted);
    if (r.what == fifo) {
      ASSERT_EQ(mkfifo(planted.c_str(), 0644), 0);
    } else {
      std::filesystem::create_symlink(root.dir + "victim", planted);
    }
    std::string err;
    EXPECT_EQ(root.run("hans\notto\n", err, "demo", "timeout -s KILL 20"), 0);
    EXPECT_EQ(err, r.stderr_);
    EXPECT_EQ(root.get("victim"), "Passwort=v\n");
    EXPECT_EQ(root.profile("otto"), "CryptedPassword=AHJ\nKonto=0\nKonto.scale=2\n");
    struct stat st;
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_EQ(r.what == fifo, S_ISFIFO(st.st_mode));
    EXPECT_EQ(r.what == symlink, S_ISLNK(st.st_mode));
    if (std::string(r.file).find("user/hans") != std::string::npos) {
      EXPECT_NE(root.get("system/logfile").find("keine regul\x84re Datei"), std::string::npos);
    }
  }
}

}  // namespace
