// Fuzzes the incoming job files: any bytes as an execute file and as a
// command file of a scratch spool directory, and as the text of an "E" line
// and an envelope line. Values must stay within their buffers, and no job
// may reach a file outside the spool's "D." directory.
#include "jobscan.h"
#include "settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string dir;
FILE *sink;

// Removes the scratch directory when the fuzzer ends.
void removedir() {
  std::string cmd = "rm -rf '" + dir + "'";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir.c_str());
}

void writefile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (dir.empty()) {
    char name[] = "/tmp/zgate-jobfuzz.XXXXXX";
    if (mkdtemp(name) == nullptr) abort();
    dir = std::string(name) + "/";
    for (const char *sub : {"X.", "C.", "D."}) mkdir((dir + sub).c_str(), 0700);
    // A file beside the spool that a job must never consume.
    writefile(dir + "outside", (const uint8_t *)"x", 1);
    atexit(removedir);
    resetsettings();
    copytext(settings.tempdir, sizeof settings.tempdir, dir.c_str());
    sink = fopen("/dev/null", "wb");
    settings.log = sink;
  }

  std::string text(reinterpret_cast<const char *>(data), size);
  std::string line = text.substr(0, text.find('\0'));
  char datafile[datafilesize], commandline[commandlinesize];
  memset(datafile, 0, sizeof datafile);
  memset(commandline, 0, sizeof commandline);
  if (parseeline(line.c_str(), datafile, commandline) == 0) {
    if (strlen(datafile) >= datafilesize || strlen(commandline) >= commandlinesize) __builtin_trap();
  }
  char sender[200];
  parseenvelope(line.c_str(), sender, sizeof sender);
  if (strlen(sender) >= sizeof sender) __builtin_trap();

  bool deferred = false;
  std::string xpath = dir + "X./X.fuzz", cpath = dir + "C./C.fuzz";
  writefile(xpath, data, size);
  parsexfile(dir.c_str(), xpath.c_str(), sink, sink, "hub", deferred);
  writefile(cpath, data, size);
  parsecfile(dir.c_str(), cpath.c_str(), sink, sink, "hub", deferred);
  if (access((dir + "outside").c_str(), F_OK) != 0) __builtin_trap();
  unlink(xpath.c_str());
  unlink(cpath.c_str());
  return 0;
}
