// Key decoding, character-set conversion and the remote console's shadow
// screen on arbitrary input: no read or write outside their buffers, key
// codes within 16 bits, every input byte handed out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charset.h"
#include "remoteconsole.h"
#include "screen.h"

namespace {

// An ANSI screen whose input is the fuzz data.
class datascreen : public ansiscreent {
public:
  const uint8_t *data;
  size_t size, pos = 0;
  datascreen(const uint8_t *d, size_t n) : data(d), size(n) {}
  int readchar(char *c) override {
    if (pos >= size) return 0;
    *c = static_cast<char>(data[pos++]);
    return 1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  datascreen s(data, size);
  s.hw_in = size ? data[0] % 3 : 0;
  s.app_in = size > 1 ? data[1] % 3 : 0;
  size_t keys = 0;
  for (;;) {
    int k = s.readkey();
    if (k == 0 && s.pos >= size && s.esccount == 0) break;
    if (k < 0 || k > 0xFFFF) abort();
    if (s.esccount > ansiscreent::escbuffersize || s.escpos > s.esccount) abort();
    if (++keys > 2 * size + 2) abort();  // every call must make progress
  }

  std::string text(reinterpret_cast<const char *>(data), size);
  for (charsett from = 0; from < 3; ++from)
    for (charsett to = 0; to < 3; ++to)
      for (size_t room : {size_t(1), size_t(7), 4 * size + 1}) {
        char *out = static_cast<char *>(malloc(room));
        size_t n = convert_out_str(from, to, text.data(), text.size(), out, room);
        if (n >= room || out[n] != 0) abort();
        free(out);
      }

  // The data as a script of screen operations on a small remote console.
  remoteconsolet rc;
  rc.width = static_cast<uint8_t>(size > 2 ? data[2] % 40 + 1 : 10);
  rc.height = static_cast<uint8_t>(size > 3 ? data[3] % 20 + 1 : 5);
  if (rc.open() != 0) abort();
  for (size_t i = 4; i + 2 < size; i += 3) {
    uint8_t a = data[i + 1], b = data[i + 2];
    switch (data[i] % 7) {
      case 0: rc.setcursor(a, b); break;
      case 1: rc.movecursor(static_cast<int8_t>(a), static_cast<int8_t>(b)); break;
      case 2: rc.putch(a); break;
      case 3: rc.printf("%.*s", b % 50, std::string(b % 50, static_cast<char>(a)).c_str()); break;
      case 4: rc.setcursorx(a); break;
      case 5: rc.start_update_screen(a, b); break;
      default: rc.clrscr(); break;
    }
  }
  rc.close();
  return 0;
}
