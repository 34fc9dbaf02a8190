// Fuzzes zgate.cfg: any file content must give settings within their
// buffers or a clean refusal, never a crash.
#include "settings.h"

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string dir;

// Removes the scratch directory when the fuzzer ends.
void removedir() {
  unlink((dir + "/zgate.cfg").c_str());
  rmdir(dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (dir.empty()) {
    char name[] = "/tmp/zgate-cfgfuzz.XXXXXX";
    if (mkdtemp(name) == nullptr) abort();
    dir = name;
    atexit(removedir);
  }
  FILE *cfg = fopen((dir + "/zgate.cfg").c_str(), "wb");
  if (cfg == nullptr) abort();
  fwrite(data, 1, size, cfg);
  fclose(cfg);
  // Only a file nobody else may write is read, whatever the umask.
  chmod((dir + "/zgate.cfg").c_str(), 0600);

  // The warnings go to a scratch stream; sanitizer reports still reach fd 2.
  static char sink[1 << 16];
  FILE *saved = stderr;
  stderr = fmemopen(sink, sizeof sink, "w");
  resetsettings();
  int r = readconfig((dir + "/zgate").c_str());
  fclose(stderr);
  stderr = saved;

  if (r == 0) {
    // Every text ends inside its buffer; directories end in "/".
    for (const char *text : {settings.homedir, settings.site, settings.domain, settings.tempdir,
                             settings.shortsite, settings.gateid, settings.z38gate,
                             settings.uucpspooldir})
      if (memchr(text, '\0', zgatetextsize) == nullptr) abort();
    if (memchr(settings.tempfile, '\0', sizeof settings.tempfile) == nullptr) abort();
    if (strlen(settings.site) > 8 || strlen(settings.shortsite) > 7 || strlen(settings.gateid) != 2)
      abort();
    if (settings.tempdir[strlen(settings.tempdir) - 1] != '/') abort();
  }
  return 0;
}
