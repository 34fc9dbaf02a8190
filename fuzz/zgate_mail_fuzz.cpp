// Arbitrary bytes as an rmail job through uucpmailtozc: the first line is the
// recipient list, the second the envelope sender, the rest the mail; the
// first byte switches the complete-header copy. The output must read back as
// well-formed ZConnect.
#include <cstdint>
#include <string>

#include "newsmail.h"
#include "zgate_fuzzsetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zgatefuzzsetup();
  if (size < 1) return 0;
  settings.fullheaders = data[0] & 1;
  std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
  size_t nl1 = rest.find('\n');
  if (nl1 == std::string::npos) return 0;
  size_t nl2 = rest.find('\n', nl1 + 1);
  if (nl2 == std::string::npos) return 0;
  std::string recipients = rest.substr(0, nl1);
  std::string sender = rest.substr(nl1 + 1, nl2 - nl1 - 1);
  std::string mail = rest.substr(nl2 + 1);
  if (mail.empty()) return 0;
  withmemstreams(
      mail,
      [&](FILE *in, FILE *out) {
        convstate state;
        initconvstate(state);
        int rc = uucpmailtozc(state, in, out, recipients.c_str(), sender.c_str(), "uplink");
        if (rc != mail_ok && rc != mail_bad && rc != mail_failed) abort();
      },
      zgatefuzzcheck);
  return 0;
}
