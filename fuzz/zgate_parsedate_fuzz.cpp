// Arbitrary text as an RFC date through parsedate and uucpdatetozc: no
// crash, an offset within +-12 hours, and always a complete ZConnect date.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dates.h"
#include "zgate_fuzzsetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zgatefuzzsetup();
  std::string text(reinterpret_cast<const char *>(data), size);
  int offset = 0;
  parsedate(text.c_str(), &offset);
  if (offset < -720 || offset > 720 || offset % 30 != 0) abort();
  char result[200];
  int rc = uucpdatetozc(text.c_str(), result);
  if (rc != 0 && rc != 1) abort();
  // YYYYMMDDhhmmss W sign hours ":" minutes
  size_t len = strlen(result);
  if (len < 20 || len > 21) abort();
  for (int i = 0; i < 14; i++)
    if (result[i] < '0' || result[i] > '9') abort();
  if (result[14] != 'W' || (result[15] != '+' && result[15] != '-')) abort();
  if (result[len - 3] != ':') abort();
  return 0;
}
