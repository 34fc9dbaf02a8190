// Fuzz target for the mailbox import: arbitrary bytes as a part of the news
// spool of a box in a temporary directory, with boards and a user to file
// into. Whatever the recipients, nothing may be created outside the box's
// folders, the unzustellbar boards and the spool and bad directories.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "config.h"
#include "log.h"
#include "mailimport.h"

namespace {

std::string root;

// Names in the directory path.
std::set<std::string> entries(const std::string &path) {
  std::set<std::string> s;
  if (DIR *d = opendir(path.c_str())) {
    while (struct dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) s.insert(e->d_name);
    closedir(d);
  }
  return s;
}

void mustonlyhold(const std::string &path, const std::set<std::string> &allowed) {
  for (const std::string &n : entries(path))
    if (!allowed.count(n)) {
      fprintf(stderr, "unexpected %s in %s\n", n.c_str(), path.c_str());
      abort();
    }
}

// Like mustonlyhold for the directories and links in path: /DE is a board of
// its own as well as the parent of /DE/A, so its folder files may appear.
void mustonlyholddirs(const std::string &path, const std::set<std::string> &allowed) {
  for (const std::string &n : entries(path)) {
    struct stat st;
    if (lstat((path + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode)) continue;
    if (!allowed.count(n)) {
      fprintf(stderr, "unexpected %s in %s\n", n.c_str(), path.c_str());
      abort();
    }
  }
}

bool setup() {
  char tmpl[] = "/tmp/tarn_import_fuzz.XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  root = tmpl;
  // Removed again at exit, whatever the fuzzer's end.
  atexit([] { (void)!system(("rm -rf '" + root + "'").c_str()); });
  setenv("TARNDIR", root.c_str(), 1);
  config.initialize();
  textcopy(config.boxname, "box");
  mkboxdir(config.boxdir, "box");
  logf.logfile = "/dev/null";
  for (const char *d : {"/system", "/box", "/box/bretter", "/box/bretter/DE", "/box/bretter/DE/A", "/box/user",
                        "/box/user/alice", "/box/user/alice/mail"})
    mkdir((root + d).c_str(), 0700);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = setup();
  (void)ready;
  importt imp;
  imp.window = 7;  // several windows even for small inputs
  imp.preparebox();
  std::string part = root + "/box/spool/zcnews/f.0";
  FILE *f = fopen(part.c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  importcountt c;
  imp.importpart((root + "/box/spool/zcnews/").c_str(), "f.0", c);
  if (c.filed + c.left > c.messages) abort();
  mustonlyhold(root, {"system", "box", "tmp"});
  mustonlyhold(root + "/box", {"system", "bretter", "user", "spool", "bad", "lock"});
  mustonlyhold(root + "/box/bretter", {"DE", "SYS"});
  mustonlyholddirs(root + "/box/bretter/DE", {"A"});
  mustonlyhold(root + "/box/user", {"alice"});
  mustonlyhold(root + "/box/user/alice", {"mail"});
  mustonlyhold(root + "/box/lock", {});
  // What is left waiting is filed (or waits again) by the next run; the
  // spool is emptied for the next input.
  (void)!system(("rm -f '" + root + "'/box/spool/zcnews/* '" + root + "'/box/bad/*").c_str());
  return 0;
}
