// Fuzz target for the message classes: a ZConnect walk over the input as a
// buffer of messages with every read operation on each message, and the
// input as one RFC message.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = fopen("/dev/null", "wb");
  // An exactly-sized copy, so that any read past the end is caught.
  std::vector<char> buf(data, data + size);
  const char* begin = buf.data();
  const char* end = begin + size;

  zcmessaget m;
  m.start = begin;
  m.bufend = end;
  while (!m.eof() && m.parse() == 0) {
    char text[200];
    for (const char* v : {m.abs, m.bet, m.eda, m.mid, m.rot, m.wab, m.typ})
      if (v) m.copyheadertext(text, v, sizeof text - 1);
    const char* pos = m.start;
    const char* value;
    std::vector<unsigned char> marks;
    while (m.findheader(pos, "EMP", value) == 0) {
      m.copyheadertext(text, value, 5);
      marks.push_back(static_cast<unsigned char>(marks.size() % 3));
    }
    m.findsingleheader(text, "LEN", sizeof text - 1);
    m.copyheaderid(text, m.start, 10);
    m.copyheader_special(sink, marks.data(), "fuzz", marks.size() % 2 == 0);
    m.copy(sink);
    pos = m.start + m.headerlen;
    char line[16];
    while (m.getbodyline(line, pos, sizeof line) == 0) {
    }
    m.start = m.end;
  }

  rfcmessaget r;
  r.start = begin;
  r.bufend = end;
  if (r.parse() == 0) {
    const char* pos = r.start;
    const char *key, *value;
    char text[64];
    while (r.parseline(pos, key, value) == 0 && key) {
      r.copyheaderid(text, key, sizeof text - 1);
      r.copyheadertext(text, value, sizeof text - 1);
    }
    r.findsingleheader(text, "subject", sizeof text - 1);
    pos = r.start + r.headerlen;
    while (getline(r, text, sizeof text, pos) == 0) {
    }
  }
  return 0;
}
