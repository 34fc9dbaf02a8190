// Fuzz target for the RADIUS answer reader: any bytes as the datagram that
// came back for a fixed Access-Request. With the first byte odd the answer is
// signed first (authenticator and any Message-Authenticator), so the
// attribute reading behind the checks is reached too. An accepted answer
// must leave a bounded attribute list.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "radius.h"
#include "radiustesting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > radius_maxpacket + 1) return 0;
  bytes request(20, 0);
  request[0] = radius_accessrequest;
  request[1] = 7;
  for (int i = 4; i < 20; i++) request[i] = static_cast<uint8_t>(i * 13);
  bytes answer(data + 1, data + size);
  bool sign = data[0] & 1;
  if (sign && answer.size() >= 20) radiussign(answer, request, "fuzzsecret");
  radiust r;
  textcopy(r.secret, "fuzzsecret");
  int got = r.readanswer(request.data(), answer.data(), answer.size());
  if (got != 0 && got != 3 && got != 4) __builtin_trap();
  if (got == 0) {
    if (r.attributecount > radius_maxattributes) __builtin_trap();
    for (int i = 0; i < r.attributecount; i++)
      if (r.attributes[i].length > textmax || r.attributes[i].value[r.attributes[i].length] != 0)
        __builtin_trap();
  }
  if (got == 3 && !answer.empty()) __builtin_trap();
  return 0;
}
