// Fuzz target for the buffer walker: arbitrary bytes as a buffer supplied
// in memory, each message classified as the splitter does it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "log.h"
#include "spool.h"

namespace {

class walker : public spoolft {
public:
  int count = 0;
  int spoolf3() override {
    bool mail, news;
    int n;
    checkmailnews(msg, mail, news, n);
    count += n;
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    logf.logfile = "/dev/null";
    return true;
  }();
  (void)once;
  std::vector<char> buf(data, data + size);
  walker w;
  w.data = buf.data();
  w.length = static_cast<long>(size);
  w.spoolf2();
  return 0;
}
