// Shared helpers of the outgoing-direction tests (boards, zc2rfc, batching):
// the common test helpers, settings for a test site, a captured log, and
// ZConnect message building.
#ifndef ZGATE_OUTGOING_TESTING_H
#define ZGATE_OUTGOING_TESTING_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settings.h"
#include "testing.h"

namespace outtest {

using gwtest::exists;
using gwtest::readfile;
using gwtest::tempdirt;
using gwtest::writefile;

// Settings of the test site "mybox" in domain "do.main", temporary files in
// dir, log and mail log captured in files of dir.
struct sitet {
  std::string dir;
  explicit sitet(const std::string &d) : dir(d) {
    closelogfiles();
    resetsettings();
    copytext(settings.site, sizeof settings.site, "mybox");
    copytext(settings.shortsite, sizeof settings.shortsite, "mybox");
    copytext(settings.domain, sizeof settings.domain, "do.main");
    copytext(settings.homedir, sizeof settings.homedir, dir.c_str());
    copytext(settings.tempdir, sizeof settings.tempdir, dir.c_str());
    copytext(settings.tempfile, sizeof settings.tempfile, (dir + "zgate.tmp").c_str());
    settings.uucpuid = getuid();
    settings.tarnuid = getuid();
    settings.log = fopen((dir + "log").c_str(), "ab");
    settings.maillog = fopen((dir + "maillog").c_str(), "ab");
  }
  ~sitet() {
    if (settings.log) fclose(settings.log);
    if (settings.maillog) fclose(settings.maillog);
    settings.log = settings.maillog = nullptr;
  }
  std::string log() const {
    fflush(settings.log);
    return readfile(dir + "log");
  }
  std::string maillog() const {
    fflush(settings.maillog);
    return readfile(dir + "maillog");
  }
};

// One ZConnect message: the header lines given as "KEY: value" (CR LF
// added), LEN for the body, the empty line and the body.
inline std::string zcmessage(const std::vector<std::string> &lines, const std::string &body) {
  std::string s;
  for (const std::string &l : lines) s += l + "\r\n";
  s += "LEN: " + std::to_string(body.size()) + "\r\n\r\n";
  return s + body;
}

}  // namespace outtest

#endif
