// Arbitrary bytes as a ZConnect buffer: the header walk of the append check
// must agree with the outgoing header reader on where the whole messages
// end, and keeping every message whole must give the buffer back unchanged.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "settings.h"
#include "zc2rfc.h"
#include "zcbuffer.h"

namespace {

// A stream with a file descriptor over data (the walk measures the file).
FILE *memfile(const uint8_t *data, size_t size) {
  int fd = memfd_create("zcwalk", 0);
  if (fd < 0) return nullptr;
  if (write(fd, data, size) != ssize_t(size)) {
    close(fd);
    return nullptr;
  }
  FILE *f = fdopen(fd, "r+b");
  if (!f) close(fd);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static FILE *devnull = fopen("/dev/null", "w");
  settings.log = devnull;
  FILE *f = memfile(data, size);
  if (!f) return 0;
  off_t goodend;
  unsigned long messages;
  int walk = zcwalk(f, goodend, messages);

  // The reader over the same bytes.
  static zcmessaget m;
  rewind(f);
  zcsetinput(m, f);
  unsigned long read = 0;
  off_t end = 0;
  int result;
  for (;;) {
    bool hasmail, hasnews;
    result = readzcheader(m, hasmail, hasnews);
    if (result != 0) break;
    end = ftello(f) + m.length;
    if (fseeko(f, end, SEEK_SET) != 0) break;
    ++read;
  }
  if (result == 3) {
    fclose(f);
    return 0;
  }
  if (read != messages || end != goodend) __builtin_trap();
  if ((walk == zcwalk_whole) != (result == 1)) __builtin_trap();
  fclose(f);
  return 0;
}
