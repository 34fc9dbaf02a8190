// RADIUS client: request building, password hiding, the send/wait loop and
// the checks on every answer.
#include "radius.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// RADIUS requests are kept as an attribute list that authenticate, log_start and log_stop rebuild
// from the fields, and sendserver turns that list into a packet. sendserver adds the
// authenticators, sends with retries and hands the first datagram from the server to readanswer.
// readanswer checks the datagram and only then replaces code and attributes with the answer's. The
// secret is shared by all signing and checking. The password stays outside the list and is hidden
// only at send time, because hiding needs the request authenticator, which exists only then.
constexpr size_t headerlen = 20;
// Length of an authenticator, of an MD5 digest and of one password-hiding block.
constexpr size_t vectorlen = 16;

// Closes a descriptor when it goes out of scope.
class fdguard {
public:
  explicit fdguard(int d) : fd(d) {}
  ~fdguard() {
    if (fd >= 0) close(fd);
  }
  fdguard(const fdguard &) = delete;
  fdguard &operator=(const fdguard &) = delete;
  int fd;
};

// Milliseconds of the monotonic clock.
long long nowms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The monotonic clock keeps send deadlines unaffected by changes of the wall clock.
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// MD5 of two pieces one after the other into out.
void md5_two(uint8_t *out, const void *a, size_t alen, const void *b, size_t blen) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  unsigned int outlen = 0;
  if (!ctx || !EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) || !EVP_DigestUpdate(ctx, a, alen) ||
      !EVP_DigestUpdate(ctx, b, blen) || !EVP_DigestFinal_ex(ctx, out, &outlen)) {
    // A digest that cannot be made must never match anything.
    memset(out, 0, vectorlen);
  }
  EVP_MD_CTX_free(ctx);
}

// Writes the hidden User-Password (RFC 2865 section 5.2) of pass into out:
// the password padded with zero bytes to a multiple of 16 (at least 16, at
// most 128), each block XORed with MD5(secret + previous block), the first
// previous block being the request authenticator. Returns the length.
size_t hidepassword(uint8_t *out, const char *pass, const char *secret, const uint8_t *vector) {
  size_t plen = strnlen(pass, radius_maxpassword);
  // Rounds up to whole blocks: 0 characters give 16, 17 give (17 + 15) / 16 * 16 = 32, and 128
  // give 128, the most that strnlen lets through.
  size_t total = plen == 0 ? vectorlen : (plen + vectorlen - 1) / vectorlen * vectorlen;
  size_t slen = strlen(secret);
  const uint8_t *prev = vector;
  for (size_t block = 0; block < total; block += vectorlen) {
    uint8_t b[vectorlen];
    md5_two(b, secret, slen, prev, vectorlen);
    for (size_t i = 0; i < vectorlen; i++) {
      // Bytes past the end of the password are the zero padding.
      uint8_t p = block + i < plen ? static_cast<uint8_t>(pass[block + i]) : 0;
      out[block + i] = p ^ b[i];
    }
    // Chains the blocks: the next block's key stream comes from the hidden block just written, not
    // from the plain text.
    prev = out + block;
    OPENSSL_cleanse(b, sizeof b);
  }
  return total;
}

}  // namespace

void md5_calc(uint8_t *output, const uint8_t *input, size_t length) {
  unsigned int outlen = 0;
  // A zeroed digest on failure keeps a failed digest from matching a real one.
  if (!EVP_Digest(input, length, output, &outlen, EVP_md5(), nullptr)) memset(output, 0, vectorlen);
}

void hmac_md5(uint8_t *output, const uint8_t *input, size_t length, const char *key) {
  unsigned int outlen = 0;
  if (!HMAC(EVP_md5(), key, static_cast<int>(strlen(key)), input, length, output, &outlen))
    memset(output, 0, vectorlen);
}

int rc_random_vector(uint8_t *buffer) {
  size_t got = 0;
  while (got < vectorlen) {
    // EINTR retries; a short read adds to what was got. An error or zero falls through to the
    // device, which starts filling again from the first byte.
    ssize_t n = getrandom(buffer + got, vectorlen - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got == vectorlen) return 0;
  // Kernels without getrandom: the same source through its device.
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 1;
  got = 0;
  while (got < vectorlen) {
    ssize_t n = read(fd, buffer + got, vectorlen - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return got == vectorlen ? 0 : 1;
}

radiust::radiust()
    : authserver(0), acctserver(0), nasaddress(0), framedaddress(0), nasport(0), identifier(0),
      attributecount(0), code(0), authport(radius_defaultauthport),
      acctport(radius_defaultacctport), tries(10), timeout(3) {
  secret[0] = username[0] = callingstation[0] = sessionid[0] = 0;
  memset(attributes, 0, sizeof attributes);
  memset(password, 0, sizeof password);
}

radiust::~radiust() {
  OPENSSL_cleanse(password, sizeof password);
  OPENSSL_cleanse(secret, sizeof secret);
}

void radiust::addattribute(uint8_t type, const void *value, size_t len) {
  // A full list drops the attribute without notice, so callers cannot tell.
  if (attributecount >= radius_maxattributes) return;
  radiusattributet &a = attributes[attributecount++];
  // Cutting to textmax leaves room in value for the null byte written below.
  if (len > textmax) len = textmax;
  a.type = type;
  a.length = static_cast<uint8_t>(len);
  if (len) memcpy(a.value, value, len);
  // The null byte lets a text value, such as a Reply-Message, be read as a C string.
  a.value[len] = 0;
}

void radiust::addtext(uint8_t type, const char *text) {
  addattribute(type, text, strnlen(text, textmax));
}

void radiust::addnumber(uint8_t type, uint32_t value) {
  uint32_t n = htonl(value);
  addattribute(type, &n, 4);
}

void radiust::addaddress(uint8_t type, uint32_t address) {
  addattribute(type, &address, 4);
}

const radiusattributet *radiust::find(uint8_t type) const {
  for (int i = 0; i < attributecount; i++)
    if (attributes[i].type == type) return &attributes[i];
  return nullptr;
}

int radiust::authenticate(const char *pass, char *replymessage) {
  replymessage[0] = 0;
  code = radius_accessrequest;
  // Starting an empty list drops the attributes of any earlier answer.
  attributecount = 0;
  textcopy(password, pass, radius_maxpassword);
  addtext(radius_username, username);
  // The list holds only a place for User-Password: its bytes go out from
  // password, which may be longer than an attribute record holds, and are
  // not left behind in the list.
  addattribute(radius_userpassword, password, strlen(password));
  // Only the type matters to sendserver, which sends password in its place; the recorded length is
  // ignored there.
  memset(attributes[attributecount - 1].value, 0, sizeof attributes[0].value);
  if (nasaddress) addaddress(radius_nasipaddress, nasaddress);
  if (nasport) addnumber(radius_nasport, nasport);
  addnumber(radius_servicetype, 2);
  if (callingstation[0]) addtext(radius_callingstationid, callingstation);
  if (sessionid[0]) addtext(radius_acctsessionid, sessionid);
  int r = sendserver(authserver, authport);
  // The password is wiped whatever sendserver returned.
  OPENSSL_cleanse(password, sizeof password);
  if (r != 0) return r;
  // A Reply-Message is copied for a reject as well as an accept.
  if (const radiusattributet *reply = find(radius_replymessage))
    textcopy(replymessage, reinterpret_cast<const char *>(reply->value), textmax);
  if (code == radius_accessaccept) return 0;
  if (code == radius_accessreject) return 1;
  // Any code other than accept or reject counts as an invalid answer.
  return 4;
}

int radiust::log_start() {
  code = radius_accountingrequest;
  attributecount = 0;
  addtext(radius_username, username);
  if (nasaddress) addaddress(radius_nasipaddress, nasaddress);
  if (framedaddress) {
    addaddress(radius_framedipaddress, framedaddress);
    // An all-ones netmask marks the framed address as a single host.
    addaddress(radius_framedipnetmask, 0xffffffffu);
  }
  if (nasport) addnumber(radius_nasport, nasport);
  addnumber(radius_servicetype, 2);
  if (callingstation[0]) addtext(radius_callingstationid, callingstation);
  addnumber(radius_acctstatustype, 1);
  if (sessionid[0]) addtext(radius_acctsessionid, sessionid);
  addnumber(radius_acctauthentic, 1);
  return sendserver(acctserver, acctport);
}

int radiust::log_stop(uint32_t sessiontime) {
  code = radius_accountingrequest;
  attributecount = 0;
  addtext(radius_username, username);
  if (nasaddress) addaddress(radius_nasipaddress, nasaddress);
  if (nasport) addnumber(radius_nasport, nasport);
  addnumber(radius_servicetype, 2);
  if (callingstation[0]) addtext(radius_callingstationid, callingstation);
  // Besides the framed attributes, log_start and log_stop differ only in the status-type number
  // and in the session time sent here.
  addnumber(radius_acctstatustype, 2);
  if (sessionid[0]) addtext(radius_acctsessionid, sessionid);
  addnumber(radius_acctauthentic, 1);
  addnumber(radius_acctsessiontime, sessiontime);
  return sendserver(acctserver, acctport);
}

int radiust::readanswer(const uint8_t *request, const uint8_t *answer, size_t len) {
  if (len == 0) return 3;
  // code takes the answer's first byte before the checks, so it is meaningful only when 0 is
  // returned.
  code = answer[0];
  if (len < headerlen) return 4;
  if (answer[1] != request[1]) return 4;
  // The length is big-endian in bytes 2 and 3: 0x00 then 0x2a give 42.
  size_t stated = static_cast<size_t>(answer[2]) << 8 | answer[3];
  // Bytes beyond the stated length are padding (RFC 2865 section 3); a
  // stated length beyond what arrived means the answer is damaged.
  if (stated < headerlen || stated > len || stated > radius_maxpacket) return 4;

  // Every attribute must lie whole within the stated length.
  size_t macoffset = 0;
  for (size_t off = headerlen; off < stated;) {
    if (stated - off < 2) return 4;
    size_t alen = answer[off + 1];
    // Example: with a stated length of 40, an attribute at offset 36 claiming 6 bytes would run
    // past the end and is rejected.
    if (alen < 2 || alen > stated - off) return 4;
    if (answer[off] == radius_messageauthenticator) {
      // A Message-Authenticator must be exactly 18 bytes long and may appear only once.
      if (alen != 2 + vectorlen || macoffset) return 4;
      macoffset = off;
    }
    off += alen;
  }

  // Response authenticator: MD5(answer with the request authenticator in
  // place of its own, secret).
  uint8_t copy[radius_maxpacket];
  // Checks work on a copy, so the received bytes stay intact for comparing against.
  memcpy(copy, answer, stated);
  memcpy(copy + 4, request + 4, vectorlen);
  uint8_t digest[vectorlen];
  md5_two(digest, copy, stated, secret, strlen(secret));
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  if (CRYPTO_memcmp(digest, answer + 4, vectorlen) != 0) return 4;

  // Message-Authenticator: HMAC-MD5 over the answer with the request
  // authenticator in place and the attribute's value zeroed (RFC 3579). Some
  // servers sign an Accounting-Response over a zeroed authenticator instead.
  if (macoffset) {
    // The copy already has the request authenticator in place; only the attribute's own value is
    // zeroed before the HMAC.
    memset(copy + macoffset + 2, 0, vectorlen);
    hmac_md5(digest, copy, stated, secret);
    int good = CRYPTO_memcmp(digest, answer + macoffset + 2, vectorlen) == 0;
    if (!good && answer[0] == radius_accountingresponse) {
      memset(copy + 4, 0, vectorlen);
      hmac_md5(digest, copy, stated, secret);
      good = CRYPTO_memcmp(digest, answer + macoffset + 2, vectorlen) == 0;
    }
    if (!good) return 4;
  }

  attributecount = 0;
  // The first loop already proved every attribute in bounds; values are cut to 99 bytes, and
  // attributes past the hundredth are dropped.
  for (size_t off = headerlen; off < stated; off += answer[off + 1])
    addattribute(answer[off], answer + off + 2, answer[off + 1] - 2u);
  return 0;
}

int radiust::sendserver(uint32_t server, uint16_t port) {
  // A server or port left at 0 counts as a local error.
  if (server == 0 || port == 0) return 3;
  fdguard sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sock.fd < 0) return 3;
  struct sockaddr_in local;
  memset(&local, 0, sizeof local);
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = 0;
  if (bind(sock.fd, reinterpret_cast<struct sockaddr *>(&local), sizeof local) != 0) return 3;
  socklen_t locallen = sizeof local;
  if (getsockname(sock.fd, reinterpret_cast<struct sockaddr *>(&local), &locallen) != 0) return 3;

  uint8_t packet[radius_maxpacket];
  packet[0] = code;
  packet[1] = identifier;
  // In an Access-Request this random authenticator is also the starting block for hiding the
  // password; an Accounting-Request replaces it below.
  if (rc_random_vector(packet + 4)) return 3;
  size_t len = headerlen;
  size_t macoffset = 0;
  if (code == radius_accessrequest) {
    // Message-Authenticator first, filled in once the packet is complete.
    macoffset = len;
    // The zeroed value is what the HMAC is computed over; it is filled in once the whole packet is
    // known.
    packet[len] = radius_messageauthenticator;
    packet[len + 1] = 2 + vectorlen;
    memset(packet + len + 2, 0, vectorlen);
    len += 2 + vectorlen;
  }
  for (int i = 0; i < attributecount; i++) {
    const radiusattributet &a = attributes[i];
    if (a.type == radius_userpassword) {
      // Room is checked for the longest hidden password, 128 bytes, even when the actual one is
      // shorter.
      if (len + 2 + radius_maxpassword > sizeof packet) return 3;
      size_t hidden = hidepassword(packet + len + 2, password, secret, packet + 4);
      packet[len] = a.type;
      packet[len + 1] = static_cast<uint8_t>(hidden + 2);
      len += hidden + 2;
    } else {
      size_t vlen = a.length > textmax ? textmax : a.length;
      if (len + 2 + vlen > sizeof packet) return 3;
      packet[len] = a.type;
      packet[len + 1] = static_cast<uint8_t>(vlen + 2);
      memcpy(packet + len + 2, a.value, vlen);
      len += vlen + 2;
    }
  }
  // The length goes in before either digest, since both digests cover the header.
  packet[2] = static_cast<uint8_t>(len >> 8);
  packet[3] = static_cast<uint8_t>(len);
  if (code == radius_accountingrequest) {
    // The accounting authenticator is MD5 over the packet with a zeroed authenticator field,
    // followed by the secret.
    memset(packet + 4, 0, vectorlen);
    uint8_t digest[vectorlen];
    md5_two(digest, packet, len, secret, strlen(secret));
    memcpy(packet + 4, digest, vectorlen);
  }
  // The HMAC comes last because it covers the final request authenticator.
  if (macoffset) hmac_md5(packet + macoffset + 2, packet, len, secret);

  struct sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = server;
  to.sin_port = htons(port);

  uint8_t answer[radius_maxpacket + 1];
  // Stays 2 when every try times out.
  int result = 2;
  for (int sent = 0; sent < tries;) {
    // A send interrupted by a signal still counts as a try and is still waited for.
    if (sendto(sock.fd, packet, len, 0, reinterpret_cast<struct sockaddr *>(&to), sizeof to) < 0 &&
        errno != EINTR) {
      result = 3;
      break;
    }
    sent++;
    // Each send gets its own full timeout.
    long long deadline = nowms() + static_cast<long long>(timeout) * 1000;
    bool resend = false;
    while (!resend) {
      long long left = deadline - nowms();
      if (left <= 0) break;
      struct pollfd pfd = {sock.fd, POLLIN, 0};
      // The wait is capped at one hour so that it fits in poll's int argument.
      int r = poll(&pfd, 1, left > 3600000 ? 3600000 : static_cast<int>(left));
      if (r < 0 && errno == EINTR) {
        // An interrupted wait sends again without counting a try.
        sent--;
        resend = true;
        continue;
      }
      if (r < 0) {
        OPENSSL_cleanse(packet, sizeof packet);
        return 3;
      }
      if (r == 0) break;
      struct sockaddr_in from;
      socklen_t fromlen = sizeof from;
      ssize_t n = recvfrom(sock.fd, answer, sizeof answer, 0,
                           reinterpret_cast<struct sockaddr *>(&from), &fromlen);
      if (n < 0) {
        // An interrupted or empty receive keeps waiting until the same deadline.
        if (errno == EINTR || errno == EAGAIN) continue;
        OPENSSL_cleanse(packet, sizeof packet);
        return 3;
      }
      // Datagrams from anywhere but the server are not answers.
      if (fromlen < sizeof from || from.sin_family != AF_INET ||
          from.sin_addr.s_addr != server || from.sin_port != to.sin_port)
        continue;
      // The first datagram from the server decides the result; an invalid one returns 4 at once,
      // without waiting for another.
      result = readanswer(packet, answer, static_cast<size_t>(n));
      // The packet holds the hidden password and is wiped on every way out.
      OPENSSL_cleanse(packet, sizeof packet);
      return result;
    }
  }
  OPENSSL_cleanse(packet, sizeof packet);
  return result;
}
