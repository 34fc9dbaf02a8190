// Shared helpers of the gateway's unit tests: streams over given bytes and
// read back whole, whole files, a temporary directory and the settings of
// the test site.
#ifndef ZGATE_TESTING_H
#define ZGATE_TESTING_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "settings.h"

namespace gwtest {

// Everything written to f so far; leaves f at its start.
inline std::string readall(FILE *f) {
  fflush(f);
  rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// A temporary stream holding data, positioned at its start.
inline FILE *filewith(const std::string &data) {
  FILE *f = tmpfile();
  fwrite(data.data(), 1, data.size(), f);
  rewind(f);
  return f;
}

// Replaces the file path with content.
inline void writefile(const std::string &path, const std::string &content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The content of the file path ("" when missing).
inline std::string readfile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// True when path names an existing file or directory.
inline bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A fresh directory under /tmp (path ends in "/"), removed with everything
// in it at the end; the file helpers take names relative to it.
struct tempdirt {
  std::string path;
  tempdirt() {
    char name[] = "/tmp/zgate-test.XXXXXX";
    path = std::string(mkdtemp(name)) + "/";
  }
  ~tempdirt() { std::system(("rm -rf '" + path + "'").c_str()); }
  tempdirt(const tempdirt &) = delete;
  tempdirt &operator=(const tempdirt &) = delete;
  void write(const std::string &name, const std::string &content) const {
    writefile(path + name, content);
  }
  std::string read(const std::string &name) const { return readfile(path + name); }
  bool exists(const std::string &name) const { return gwtest::exists(path + name); }
  void mkdir(const std::string &name) const { ::mkdir((path + name).c_str(), 0755); }
};

// Fresh settings of the test site "mybox" in domain "example.org".
inline void examplesite() {
  resetsettings();
  copytext(settings.site, sizeof settings.site, "mybox");
  copytext(settings.domain, sizeof settings.domain, "example.org");
}

}  // namespace gwtest

#endif
