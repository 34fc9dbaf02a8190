// Arbitrary bytes as a ZConnect buffer through readzcheader and the news and
// mail conversion; the output goes to /dev/null.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "boards.h"
#include "settings.h"
#include "zc2rfc.h"

namespace {

// One stream to /dev/null for the whole run.
FILE *devnull() {
  static FILE *f = fopen("/dev/null", "wb");
  return f;
}

// Settings of a test site, once; log lines go to /dev/null.
void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  resetsettings();
  copytext(settings.site, sizeof settings.site, "mybox");
  copytext(settings.shortsite, sizeof settings.shortsite, "mybox");
  copytext(settings.domain, sizeof settings.domain, "do.main");
  settings.log = devnull();
  // A small board table: wildcard, moderated and plain entries.
  const char *entries[][2] = {{"de.*", "/DE/*"}, {"z.mod, mod@x.de", "/Z/MOD"}, {"alt.x", "/ALT/X"}};
  for (auto &e : entries) boardtable[boardcount++] = boardentryt{strdup(e[0]), strdup(e[1])};
}

}  // namespace

// Converts every message of the input as news and as mail.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  setup();
  static zcmessaget m;
  if (!m.items) return 0;
  FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (!in) return 0;
  // The progress lines of the conversion would flood the fuzzer's output.
  FILE *err = stderr;
  stderr = devnull();
  zcsetinput(m, in);
  m.output = devnull();
  for (int messages = 0; messages < 1000; ++messages) {
    bool hasmail, hasnews;
    if (readzcheader(m, hasmail, hasnews) != 0) break;
    off_t body = ftello(in);
    if (hasnews) zcnewstouucp(m);
    if (hasmail) {
      fseeko(in, body, SEEK_SET);
      char rcpt[zcrcptsize] = "";
      zcmailtouucp(m, rcpt);
      if (strlen(rcpt) >= zcrcptsize) __builtin_trap();
    }
    if (fseeko(in, body + m.length, SEEK_SET) != 0) break;
  }
  stderr = err;
  fclose(in);
  return 0;
}
