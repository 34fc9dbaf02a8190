// Fuzz target for the configuration line reader: any bytes as a profile file,
// read with a small and the usual limit; key and value must stay within their
// buffers and the reader must end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the limit, the rest is the file.
  size_t max = data[0] & 1 ? 900 : data[0] % 16;
  FILE *file = fmemopen(const_cast<uint8_t *>(data + 1), size - 1, "rb");
  if (!file && size > 1) return 0;
  if (!file) return 0;
  char *key = new char[max + 1];
  char *value = new char[max + 1];
  int r;
  size_t lines = 0;
  while ((r = readconfigline(file, key, value, max)) != 1) {
    if (r == 0) {
      size_t kl = strlen(key), vl = strlen(value);
      if (kl > max || vl > max) __builtin_trap();
      if (kl && (key[kl - 1] == ' ' || key[kl - 1] == '\t')) __builtin_trap();
      if (vl && (value[vl - 1] == ' ' || value[vl - 1] == '\t')) __builtin_trap();
    } else if (r != 2 || key[0] || value[0]) {
      __builtin_trap();
    }
    if (++lines > size + 1) __builtin_trap();  // every call consumes input
  }
  delete[] key;
  delete[] value;
  fclose(file);
  return 0;
}
