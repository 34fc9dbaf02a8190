// Fuzz target for the ZConnect readers: the streaming header readers and the
// line reader over a stream of the input bytes, the in-memory line parser and
// message extent over an exactly-sized copy, and the date reader.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "eda.h"
#include "zcreader.h"

namespace {

// A read-only stream over data; nullptr for empty input.
FILE* stream(const uint8_t* data, size_t size) {
  if (size == 0) return nullptr;
  return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = fopen("/dev/null", "wb");
  uint16_t max = size > 0 ? data[0] : 0;

  // Header scans as the index tools do them, each rest of line taken by one
  // of the three value readers in turn.
  if (FILE* f = stream(data, size)) {
    char key[zcmaxkey + 1];
    char value[256];
    for (int turn = 0; turn < 100000; turn++) {
      if (readkennung(f, key) != zcok || !key[0]) break;
      int rc = turn % 3 == 0 ? readinhalt(f, value, max) : turn % 3 == 1 ? skipinhalt(f) : copyinhalt(f, sink);
      if (rc != zcok) break;
    }
    fclose(f);
  }

  // Line reader with a value buffer of the size the first byte gives.
  if (FILE* f = stream(data, size)) {
    char key[100];
    std::vector<char> value(max + 1u);
    uint16_t valuesize = static_cast<uint16_t>(value.size());
    while (readpufferline(f, key, value.data(), valuesize) != zcend) {
    }
    fclose(f);
  }

  // In-memory parsing of a buffer that ends exactly with the input.
  std::vector<char> buf(data, data + size);
  const char* end = buf.data() + buf.size();
  const char* pos = buf.data();
  size_t headerlen, bodylen;
  while (pos < end && zcmessageextent(pos, end, headerlen, bodylen) == 0) pos += headerlen + bodylen;
  zclinet line;
  pos = buf.data();
  while (parsezcline(pos, end, line) == zcok) pos = line.next;

  // Date text ending at a NUL.
  std::vector<char> text(data, data + size);
  text.push_back(0);
  parseeda(text.data());
  return 0;
}
