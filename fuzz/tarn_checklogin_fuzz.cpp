// Fuzz target for the login rules: any bytes as a logins file, evaluated for
// a fixed login at a time of day taken from the first two bytes. Members must
// stay within their texts and the evaluation must end.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "checklogin.h"
#include "config.h"
#include "log.h"

namespace {

// A private system root with one user profile for the user checks.
void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  char tmpl[] = "/tmp/tarnfuzz.XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (!dir) abort();
  setenv("TARNDIR", dir, 1);
  config.initialize();
  mkboxdir(config.boxdir, "box");
  char path[512];
  snprintf(path, sizeof path, "%sbox", config.tarndir);
  mkdir(path, 0700);
  snprintf(path, sizeof path, "%sbox/user", config.tarndir);
  mkdir(path, 0700);
  snprintf(path, sizeof path, "%sbox/user/hans", config.tarndir);
  mkdir(path, 0700);
  snprintf(path, sizeof path, "%sbox/user/hans/profile", config.tarndir);
  if (FILE *f = fopen(path, "w")) {
    fputs("Item=premium\n", f);
    fclose(f);
  }
  logf.logfile = "/dev/null";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  setup();
  if (size < 2 || size > 20000) return 0;
  int32_t now = (data[0] << 8 | data[1]) * 2 % 86400;
  FILE *file = fmemopen(const_cast<uint8_t *>(data + 2), size - 2, "rb");
  if (!file) return 0;
  checklogint l;
  int r = l.checkloginat(file, "hans.isdn", "ppp", now);
  fclose(file);
  if (r != 0 && r != 1) __builtin_trap();
  const char *members[] = {l.username, l.boxname, l.protocol, l.errormsg, l.chargemenu,
                           l.radiusauthserver, l.radiusauthsecret, l.radiusacctserver,
                           l.radiusacctsecret, l.radiusprefix, l.radiussuffix, l.forwardhost,
                           l.forwardprefix, l.forwardsuffix};
  for (const char *m : members)
    if (strnlen(m, textmax + 1) > textmax) __builtin_trap();
  if (l.logoutin < 0) __builtin_trap();
  return 0;
}
