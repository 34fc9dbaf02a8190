// Arbitrary bytes as an rnews batch through uucpnewstozc; the buffer it
// appends to must read back as well-formed ZConnect. The same bytes, framed
// as one article whose body is repeated beyond the 16384-byte chunk, take the
// two-pass body path; and such a body written by writebody must equal its
// conversion in one piece, with and without quoted-printable decoding.
#include <cstdint>
#include <string>

#include "mimebody.h"
#include "newsmail.h"
#include "zgate_fuzzsetup.h"

namespace {

// Converts batch with uucpnewstozc and checks the output.
void convertbatch(const std::string &batch) {
  withmemstreams(
      batch,
      [](FILE *in, FILE *out) {
        convstate state;
        initconvstate(state);
        int rc = uucpnewstozc(state, in, out, "uplink");
        if (rc != 0 && rc != 1) abort();
      },
      zgatefuzzcheck);
}

// writebody over body (two passes) against one conversion of the whole body.
void comparechunking(const std::string &body, bool qp, bool convert) {
  convstate state;
  initconvstate(state);
  qpdecodert decoder;
  withmemstreams(
      body,
      [&](FILE *in, FILE *out) {
        state.input = in;
        state.output = out;
        state.encoding = qp ? enc_quotedprintable : enc_none;
        state.convertchars = convert;
        if (writebody(decoder, long(body.size()), state) != 0) abort();
      },
      [&](char *outdata, size_t outsize) {
        std::string whole(body.size() * 2, '\0');
        resetdecoder(decoder);
        size_t n = convertchunk(decoder, state,
                                reinterpret_cast<const unsigned char *>(body.data()),
                                body.size(), reinterpret_cast<unsigned char *>(&whole[0]));
        whole.resize(n);
        std::string expect = "LEN:\t" + std::to_string(n) + "\r\n\r\n" + whole;
        if (std::string(outdata, outsize) != expect) abort();
      });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zgatefuzzsetup();
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char *>(data), size);
  convertbatch(bytes);

  std::string article = bytes;
  while (article.size() <= 40000) article += bytes;
  convertbatch("#! rnews " + std::to_string(article.size()) + "\n" + article);

  std::string body;
  while (body.size() <= 3 * 16384) body += bytes;
  comparechunking(body, true, data[0] & 1);
  comparechunking(body, false, data[0] & 2);
  return 0;
}
