// Shared set-up of the zgate fuzz targets: a configured gateway with a small
// board table, progress lines and log lines sent nowhere (the sanitizers
// still report on file descriptor 2).
#ifndef ZGATE_FUZZSETUP_H
#define ZGATE_FUZZSETUP_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/zcreader.h"
#include "boards.h"
#include "settings.h"

inline void zgatefuzzsetup() {
  static bool done = false;
  if (done) return;
  done = true;
  resetsettings();
  copytext(settings.site, sizeof settings.site, "mybox");
  copytext(settings.domain, sizeof settings.domain, "example.org");
  copytext(settings.tempdir, sizeof settings.tempdir, "/tmp/");
  settings.log = fopen("/dev/null", "w");
  stderr = fopen("/dev/null", "w");
  const char *pairs[][2] = {{"de.comp.*", "/DE/COMP/*"},
                            {"control", "/netz/control"},
                            {"de.test, mod@x.de", "/lokal/test"},
                            {"*", "/ALLE/*"}};
  for (auto &p : pairs) {
    boardtable[boardcount].newsgroup = strdup(p[0]);
    boardtable[boardcount].board = strdup(p[1]);
    boardcount++;
  }
}

// Reads back what a conversion appended; aborts when it is not well-formed.
inline void zgatefuzzcheck(char *data, size_t size) {
  std::vector<zcreadmessaget> messages;
  std::string error;
  if (!readzcbuffer(std::string(data ? data : "", size), messages, &error)) {
    fprintf(stdout, "malformed ZConnect output: %s\n", error.c_str());
    abort();
  }
}

// Runs run(in, out) with in reading a copy of input and out a stream into
// memory, then check(data, size) on what run wrote; nothing runs when a
// stream cannot be made.
template <class runt, class checkt>
void withmemstreams(const std::string &input, runt run, checkt check) {
  std::string copy = input;
  FILE *in = fmemopen(&copy[0], copy.size(), "rb");
  char *outdata = nullptr;
  size_t outsize = 0;
  FILE *out = open_memstream(&outdata, &outsize);
  if (in && out) {
    run(in, out);
    fflush(out);
    check(outdata, outsize);
  }
  if (in) fclose(in);
  if (out) fclose(out);
  free(outdata);
}

#endif
