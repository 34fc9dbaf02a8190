// Test helpers for the RADIUS client: building and signing answers, decoding
// requests, and a small UDP server on 127.0.0.1 that answers as a test
// tells it to.
#ifndef TARN_RADIUSTESTING_H
#define TARN_RADIUSTESTING_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "radius.h"

typedef std::vector<uint8_t> bytes;

// An attribute as it goes on the wire.
inline bytes radiusattr(uint8_t type, const std::string &value) {
  bytes a = {type, static_cast<uint8_t>(value.size() + 2)};
  a.insert(a.end(), value.begin(), value.end());
  return a;
}

// An unsigned answer: code, identifier, zero authenticator, the attributes,
// the length set to what was built.
inline bytes radiusanswer(uint8_t code, uint8_t id, const std::vector<bytes> &attrs) {
  bytes p(20, 0);
  p[0] = code;
  p[1] = id;
  for (const bytes &a : attrs) p.insert(p.end(), a.begin(), a.end());
  p[2] = static_cast<uint8_t>(p.size() >> 8);
  p[3] = static_cast<uint8_t>(p.size());
  return p;
}

// Signs answer for request with secret as a server does: fills a
// Message-Authenticator attribute if there is one (HMAC-MD5 over the answer
// with the request authenticator), then the response authenticator
// MD5(answer with request authenticator + secret). The length field is kept.
inline void radiussign(bytes &answer, const bytes &request, const std::string &secret) {
  memcpy(answer.data() + 4, request.data() + 4, 16);
  size_t stated = std::min<size_t>(answer.size(), answer[2] << 8 | answer[3]);
  for (size_t off = 20; off + 2 <= stated && answer[off + 1] >= 2; off += answer[off + 1]) {
    if (answer[off] == radius_messageauthenticator && answer[off + 1] == 18 && off + 18 <= stated) {
      memset(answer.data() + off + 2, 0, 16);
      uint8_t mac[16];
      hmac_md5(mac, answer.data(), stated, secret.c_str());
      memcpy(answer.data() + off + 2, mac, 16);
    }
  }
  bytes m(answer.begin(), answer.begin() + stated);
  m.insert(m.end(), secret.begin(), secret.end());
  uint8_t digest[16];
  md5_calc(digest, m.data(), m.size());
  memcpy(answer.data() + 4, digest, 16);
}

// The attributes of a packet, in order, as (type, value).
inline std::vector<std::pair<uint8_t, bytes>> radiusattrs(const bytes &p) {
  std::vector<std::pair<uint8_t, bytes>> out;
  size_t stated = p[2] << 8 | p[3];
  for (size_t off = 20; off + 2 <= stated && p[off + 1] >= 2; off += p[off + 1])
    out.push_back({p[off], bytes(p.begin() + off + 2, p.begin() + off + p[off + 1])});
  return out;
}

// Recovers the password hidden in a User-Password value (RFC 2865 5.2),
// trailing zero padding removed.
inline std::string radiusunhide(const bytes &hidden, const bytes &request, const std::string &secret) {
  std::string out;
  bytes prev(request.begin() + 4, request.begin() + 20);
  for (size_t block = 0; block + 16 <= hidden.size(); block += 16) {
    bytes m(secret.begin(), secret.end());
    m.insert(m.end(), prev.begin(), prev.end());
    uint8_t b[16];
    md5_calc(b, m.data(), m.size());
    for (int i = 0; i < 16; i++) out += static_cast<char>(hidden[block + i] ^ b[i]);
    prev.assign(hidden.begin() + block, hidden.begin() + block + 16);
  }
  while (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

// True when the Access-Request carries a Message-Authenticator that
// verifies with secret.
inline bool radiusrequestmacok(const bytes &request, const std::string &secret) {
  bytes copy = request;
  size_t stated = request[2] << 8 | request[3];
  for (size_t off = 20; off + 18 <= stated && copy[off + 1] >= 2; off += copy[off + 1]) {
    if (copy[off] == radius_messageauthenticator && copy[off + 1] == 18) {
      memset(copy.data() + off + 2, 0, 16);
      uint8_t mac[16];
      hmac_md5(mac, copy.data(), stated, secret.c_str());
      return memcmp(mac, request.data() + off + 2, 16) == 0;
    }
  }
  return false;
}

// A UDP socket on 127.0.0.1 with a free port.
class radiussocket {
public:
  int fd;
  uint16_t port;  // host order
  radiussocket() : fd(socket(AF_INET, SOCK_DGRAM, 0)), port(0) {
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) == 0) {
      socklen_t l = sizeof a;
      getsockname(fd, reinterpret_cast<struct sockaddr *>(&a), &l);
      port = ntohs(a.sin_port);
    }
  }
  ~radiussocket() { close(fd); }
  radiussocket(const radiussocket &) = delete;
  radiussocket &operator=(const radiussocket &) = delete;
};

// One datagram a fake server sends back, and whether it comes from a socket
// other than the one the request went to.
struct radiusreply {
  bytes data;
  bool otherport;
};

// A fake RADIUS server on 127.0.0.1: answers each request it receives with
// what handler returns (any number of datagrams), until it has served
// `requests` requests or 10 seconds passed without one. The requests seen
// are kept in `seen`.
class fakeradius {
public:
  radiussocket sock;
  radiussocket other;
  std::vector<bytes> seen;

  explicit fakeradius(std::function<std::vector<radiusreply>(const bytes &)> handler, int requests = 1)
      : thread([this, handler, requests] { run(handler, requests); }) {}
  ~fakeradius() {
    if (thread.joinable()) thread.join();
  }
  void join() {
    if (thread.joinable()) thread.join();
  }

private:
  std::thread thread;

  void run(std::function<std::vector<radiusreply>(const bytes &)> handler, int requests) {
    for (int served = 0; served < requests;) {
      struct pollfd p = {sock.fd, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return;
      uint8_t buf[4096];
      struct sockaddr_in from;
      socklen_t fl = sizeof from;
      ssize_t n = recvfrom(sock.fd, buf, sizeof buf, 0, reinterpret_cast<struct sockaddr *>(&from), &fl);
      if (n <= 0) return;
      bytes req(buf, buf + n);
      seen.push_back(req);
      for (const radiusreply &r : handler(req))
        sendto(r.otherport ? other.fd : sock.fd, r.data.data(), r.data.size(), 0,
               reinterpret_cast<struct sockaddr *>(&from), fl);
      served++;
    }
  }
};

#endif
