// Test helpers: a temporary system root, and a stream over given bytes. For
// the root TARNDIR points at it and config is re-initialised, so the
// library's log and profile paths land inside it; the tree is removed again
// at the end of the test.
#ifndef TARN_TESTROOT_H
#define TARN_TESTROOT_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config.h"
#include "log.h"

// A temporary stream over the given bytes, positioned at its start.
inline FILE *memfile(const std::string &text) {
  FILE *f = tmpfile();
  fwrite(text.data(), 1, text.size(), f);
  rewind(f);
  return f;
}

class testroot {
  pid_t creator;
  static int &live() {
    static int n = 0;
    return n;
  }
  // The id of the test process: kept in the environment, so that a death
  // test's child (started again from the test program) names its roots
  // after its parent.
  static std::string owner() {
    const char *o = getenv("TARN_TESTROOT_OWNER");
    if (!o || !*o) {
      setenv("TARN_TESTROOT_OWNER", std::to_string(getpid()).c_str(), 1);
      o = getenv("TARN_TESTROOT_OWNER");
    }
    return o;
  }
  static std::string prefix() { return "/tmp/tarntest." + owner() + "."; }

public:
  std::string dir;  // ends in "/"

  testroot() {
    std::string tmpl = prefix() + "XXXXXX";
    const char *made = mkdtemp(tmpl.data());
    dir = std::string(made ? made : "/tmp") + "/";
    creator = getpid();
    live()++;
    setenv("TARNDIR", made ? made : "/tmp", 1);
    config.initialize();
    logf.port = 0;
    logf.logfile = nullptr;
    mkdirs("system");
  }
  ~testroot() {
    if (chdir("/") != 0) {
    }
    // A forked child that runs destructors must not take the parent's tree.
    if (getpid() != creator) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    unsetenv("TARNDIR");
    // Death tests run the test again in a child that ends without
    // destructors; its roots carry the test process's id and go here.
    if (--live() == 0 && std::to_string(getpid()) == owner()) {
      std::string base = prefix().substr(5);  // without "/tmp/"
      for (const auto &e : std::filesystem::directory_iterator("/tmp", ec))
        if (e.path().filename().string().compare(0, base.size(), base) == 0)
          std::filesystem::remove_all(e.path(), ec);
    }
  }
  testroot(const testroot &) = delete;
  testroot &operator=(const testroot &) = delete;

  // Creates the directory rel (and its parents) under the root.
  void mkdirs(const std::string &rel) const {
    std::filesystem::create_directories(dir + rel);
  }
  // Writes content to the file rel under the root, creating its directory.
  void put(const std::string &rel, const std::string &content) const {
    std::filesystem::path p(dir + rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  // The content of the file rel under the root ("" when missing).
  std::string get(const std::string &rel) const { return slurp(dir + rel); }
  bool exists(const std::string &rel) const { return std::filesystem::exists(dir + rel); }

  static std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The log lines of the system log without their time stamps (22 bytes).
  std::string logmessages(const std::string &rel = "system/logfile") const {
    std::istringstream in(get(rel));
    std::string line, out;
    while (std::getline(in, line)) out += (line.size() > 22 ? line.substr(22) : line) + "\n";
    return out;
  }
};

// Fixes the test process's id before any death test starts a child.
inline const bool testrootownerset = (setenv("TARN_TESTROOT_OWNER",
                                             std::to_string(getpid()).c_str(), 0), true);

#endif
