// Arbitrary bytes as an rnews batch through uucpnewstozc; the buffer it
// appends to must read back as well-formed ZConnect.
#include <cstdint>

#include "newsmail.h"
#include "zgate_fuzzsetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zgatefuzzsetup();
  if (size == 0) return 0;
  FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  char *outdata = nullptr;
  size_t outsize = 0;
  FILE *out = open_memstream(&outdata, &outsize);
  if (in && out) {
    convstate state;
    initconvstate(state);
    int rc = uucpnewstozc(state, in, out, "uplink");
    if (rc != 0 && rc != 1) abort();
    fflush(out);
    zgatefuzzcheck(outdata, outsize);
  }
  if (in) fclose(in);
  if (out) fclose(out);
  free(outdata);
  return 0;
}
