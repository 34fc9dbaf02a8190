// Fuzz target for the booking line reader and the statement formatter: any
// bytes as a journal file. Every booking read must stay within its fields,
// format in all three styles, and survive being written and read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "buchung.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (!in) return 0;
  FILE *out = fopen("/dev/null", "w");
  buchungt b;
  while (b.read(in) == 0) {
    if (strlen(b.counterpart) > 99 || strlen(b.category) > 99 || strlen(b.text) > 199)
      __builtin_trap();
    for (const char *style : {"e", "a", "l"}) {
      b.format(out, style, 0, 0);
      b.format(out, style, 1, 1);
    }
    char line[1024];
    FILE *mem = fmemopen(line, sizeof line, "w+");
    if (!mem) continue;
    b.write(mem);
    rewind(mem);
    buchungt back;
    // A booking as written is always one line that reads back.
    if (back.read(mem) != 0) __builtin_trap();
    if (back.amount != b.amount || back.number != b.number || back.vat != b.vat ||
        back.time != b.time || back.credit != b.credit || back.scale != b.scale)
      __builtin_trap();
    fclose(mem);
  }
  fclose(out);
  fclose(in);
  return 0;
}
