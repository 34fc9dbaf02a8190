/*
 * Exercises the RADIUS client radiust against a fake UDP server on the loopback address. Each test
 * builds a fakeradius whose handler returns the datagrams to send back, and points a client at it
 * with aim. It then runs authenticate, log_start or log_stop and checks the return code, the
 * decoded answer and the requests kept in server.seen. The tests fix the result codes: 0 for an
 * accepted answer, 1 for Access-Reject, 2 when no usable answer arrives over all tries, 3 for a
 * local error, and 4 for an answer that is refused or has a code not handled. server.join must
 * come before reading seen, because the server thread fills it.
 */
#include "radius.h"

#include <gtest/gtest.h>

#include <set>

#include "radiustesting.h"

namespace {

// Shared by aim, which gives it to the client, and by the signing helpers; cases that sign with
// any other string expect the answer to be refused.
const std::string secret = "testing123";

// A client aimed at a fake server; short waits so that lost answers do not
// hold the tests up.
void aim(radiust &r, const fakeradius &server) {
  // Both servers are the loopback address in network order and both ports are the fake server's
  // port, so authentication and accounting requests reach the same socket.
  r.authserver = r.acctserver = htonl(INADDR_LOOPBACK);
  r.authport = r.acctport = server.sock.port;
  textcopy(r.secret, secret.c_str());
  textcopy(r.username, "hans");
  // minimalAccessRequest expects this identifier as byte 1 of the request.
  r.identifier = 42;
  // Two tries with timeout 1; onlyAnswersFromElsewhereMeanNoAnswer counts exactly two sends.
  r.tries = 2;
  r.timeout = 1;
}

// Answers every request with code and the given attributes, signed with
// signsecret.
std::function<std::vector<radiusreply>(const bytes &)> answering(
    uint8_t code, std::vector<bytes> attrs = {}, std::string signsecret = secret) {
  // Captures by value so the lambda outlives the call. The answer reuses the request's identifier
  // req[1] and is signed against that request, so it passes the client's checks unless signsecret
  // differs from the client's secret.
  return [=](const bytes &req) {
    bytes a = radiusanswer(code, req[1], attrs);
    radiussign(a, req, signsecret);
    // false: sent from the socket the request arrived at.
    return std::vector<radiusreply>{{a, false}};
  };
}

// Lower-case hex, two characters per byte, so digests compare as strings; b holds two digits plus
// the terminator.
std::string hex(const uint8_t *p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// Known-answer digests for md5_calc and hmac_md5; the other tests cannot catch a wrong digest
// because client and fake server share the same routines.
TEST(radius, digestsAreTheStandardOnes) {
  uint8_t out[16];
  md5_calc(out, reinterpret_cast<const uint8_t *>("abc"), 3);
  EXPECT_EQ(hex(out, 16), "900150983cd24fb0d6963f7d28e17f72");
  const char *data = "what do ya want for nothing?";
  hmac_md5(out, reinterpret_cast<const uint8_t *>(data), strlen(data), "Jefe");
  EXPECT_EQ(hex(out, 16), "750c783e6ab0b503eaa86e310a5db738");  // RFC 2104
}

// All 50 vectors must be distinct, and a return of 0 from rc_random_vector means success.
TEST(radius, randomVectorsDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; i++) {
    uint8_t v[16];
    ASSERT_EQ(rc_random_vector(v), 0);
    seen.insert(hex(v, 16));
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(radius, acceptWithFirstReplyMessage) {
  fakeradius server(answering(radius_accessaccept,
                              {radiusattr(radius_replymessage, "Willkommen"),
                               radiusattr(radius_replymessage, "zweite")}));
  radiust r;
  aim(r, server);
  // reply starts as "old" to show it is overwritten; only the first Reply-Message lands in it,
  // while both attributes are counted.
  char reply[textmax + 1] = "old";
  EXPECT_EQ(r.authenticate("geheim", reply), 0);
  EXPECT_STREQ(reply, "Willkommen");
  EXPECT_EQ(r.code, radius_accessaccept);
  EXPECT_EQ(r.attributecount, 2);
}

// Only Access-Reject yields 1. Any other code, including 11 and an Accounting-Response to an
// Access-Request, yields 4 while r.code still records what arrived.
TEST(radius, rejectAndOtherCodes) {
  struct {
    uint8_t code;
    int want;
  } cases[] = {
      {radius_accessreject, 1},
      {11, 4},  // Access-Challenge is not supported
      {radius_accountingresponse, 4},
  };
  for (const auto &c : cases) {
    fakeradius server(answering(c.code));
    radiust r;
    aim(r, server);
    char reply[textmax + 1];
    // The int cast prints the failing code as a number rather than a raw byte.
    EXPECT_EQ(r.authenticate("x", reply), c.want) << int(c.code);
    EXPECT_EQ(r.code, c.code);
  }
}

TEST(radius, minimalAccessRequest) {
  fakeradius server(answering(radius_accessaccept));
  radiust r;
  aim(r, server);
  char reply[textmax + 1];
  ASSERT_EQ(r.authenticate("geheim", reply), 0);
  server.join();
  ASSERT_EQ(server.seen.size(), 1u);
  const bytes &req = server.seen[0];
  EXPECT_EQ(req[0], radius_accessrequest);
  EXPECT_EQ(req[1], 42);
  // Bytes 2 and 3 hold the big-endian length, which must equal the datagram size.
  EXPECT_EQ(size_t(req[2] << 8 | req[3]), req.size());
  std::vector<uint8_t> types;
  for (auto &a : radiusattrs(req)) types.push_back(a.first);
  // Message-Authenticator first, then exactly User-Name, User-Password and
  // Service-Type.
  EXPECT_EQ(types, (std::vector<uint8_t>{80, 1, 2, 6}));
  // The Message-Authenticator verifies only with the shared secret.
  EXPECT_TRUE(radiusrequestmacok(req, secret));
  EXPECT_FALSE(radiusrequestmacok(req, "other"));
  auto attrs = radiusattrs(req);
  // Index 1 is User-Name by the order checked above, so it carries the username set by aim.
  EXPECT_EQ(std::string(attrs[1].second.begin(), attrs[1].second.end()), "hans");
  // Service-Type is sent as a four-byte big-endian integer.
  EXPECT_EQ(attrs[3].second, (bytes{0, 0, 0, 2}));
  // The password is no longer held after the exchange.
  EXPECT_EQ(r.password[0], 0);
}

TEST(radius, fullAccessRequest) {
  fakeradius server(answering(radius_accessaccept));
  radiust r;
  aim(r, server);
  // htonl stores the address in network order, so the attribute at index 3 carries it as written:
  // 10, 0, 0, 1.
  r.nasaddress = htonl(0x0a000001);
  r.nasport = 7;
  textcopy(r.callingstation, "0301234");
  textcopy(r.sessionid, "S1");
  char reply[textmax + 1];
  ASSERT_EQ(r.authenticate("pw", reply), 0);
  server.join();
  auto attrs = radiusattrs(server.seen.at(0));
  std::vector<uint8_t> types;
  for (auto &a : attrs) types.push_back(a.first);
  // Optional attributes appear only when their fields are set, in ascending type order after the
  // Message-Authenticator.
  EXPECT_EQ(types, (std::vector<uint8_t>{80, 1, 2, 4, 5, 6, 31, 44}));
  EXPECT_EQ(attrs[3].second, (bytes{10, 0, 0, 1}));
  // NAS-Port 7 as a four-byte big-endian integer.
  EXPECT_EQ(attrs[4].second, (bytes{0, 0, 0, 7}));
}

TEST(radius, passwordsHiddenInWholeBlocks) {
  struct {
    size_t len;
    size_t hidden;
  } cases[] = {{0, 16}, {1, 16}, {16, 16}, {17, 32}, {20, 32}, {99, 112}, {128, 128}, {140, 128}};
  for (const auto &c : cases) {
    std::string pass;
    // Cycling a to z makes a shifted or lost block change the recovered text.
    for (size_t i = 0; i < c.len; i++) pass += static_cast<char>('a' + i % 26);
    fakeradius server(answering(radius_accessaccept));
    radiust r;
    aim(r, server);
    char reply[textmax + 1];
    ASSERT_EQ(r.authenticate(pass.c_str(), reply), 0) << c.len;
    server.join();
    const bytes &req = server.seen.at(0);
    auto attrs = radiusattrs(req);
    ASSERT_EQ(attrs.at(2).first, radius_userpassword);
    EXPECT_EQ(attrs[2].second.size(), c.hidden) << c.len;
    // For lengths up to 128, substr(0, 128) is the whole password.
    EXPECT_EQ(radiusunhide(attrs[2].second, req, secret), pass.substr(0, 128)) << c.len;
  }
}

TEST(radius, accountingRequestsAreSigned) {
  // 2 lets the server answer both log_start and log_stop before its thread ends.
  fakeradius server(answering(radius_accountingresponse), 2);
  radiust r;
  aim(r, server);
  r.framedaddress = htonl(0xc0a80005);
  textcopy(r.sessionid, "S9");
  EXPECT_EQ(r.log_start(), 0);
  EXPECT_EQ(r.code, radius_accountingresponse);
  EXPECT_EQ(r.log_stop(3600), 0);
  server.join();
  ASSERT_EQ(server.seen.size(), 2u);
  std::vector<std::vector<uint8_t>> types;
  for (const bytes &req : server.seen) {
    EXPECT_EQ(req[0], radius_accountingrequest);
    // Request authenticator = MD5(packet with zero authenticator + secret).
    bytes m = req;
    // Works on a copy, so req still holds the sent authenticator for the comparison below.
    memset(m.data() + 4, 0, 16);
    m.insert(m.end(), secret.begin(), secret.end());
    uint8_t d[16];
    md5_calc(d, m.data(), m.size());
    EXPECT_EQ(hex(d, 16), hex(req.data() + 4, 16));
    std::vector<uint8_t> t;
    for (auto &a : radiusattrs(req)) t.push_back(a.first);
    types.push_back(t);
  }
  // The start request carries types 8 and 9 besides the common ones; the stop request drops them
  // and adds 46 at the end.
  EXPECT_EQ(types[0], (std::vector<uint8_t>{1, 8, 9, 6, 40, 44, 45}));
  EXPECT_EQ(types[1], (std::vector<uint8_t>{1, 6, 40, 44, 45, 46}));
  // log_stop(3600) sends the time as the last attribute: 0x0e10 big-endian is 3600.
  EXPECT_EQ(radiusattrs(server.seen[1]).back().second, (bytes{0, 0, 0x0e, 0x10}));
}

// Answers that must be refused: each handler damages or forges the answer.
TEST(radius, forgedOrDamagedAnswersRefused) {
  struct {
    const char *what;
    uint8_t request;  // 1 authenticate, 4 log_start
    // Receives the unsigned accept already built and the request, and may sign, change or replace
    // the answer.
    std::function<void(bytes &, const bytes &)> damage;
  } cases[] = {
      {"signed with another secret", 1,
       [](bytes &a, const bytes &req) { radiussign(a, req, "anders"); }},
      {"forged authenticator", 1,
       [](bytes &a, const bytes &req) {
         radiussign(a, req, secret);
         // Flips one authenticator byte after signing.
         a[10] ^= 1;
       }},
      {"wrong Message-Authenticator", 1,
       [](bytes &a, const bytes &req) {
         // The 16 placeholder bytes are overwritten by radiussign with the real HMAC. The value
         // starts at offset 22: the 20-byte header plus the 2-byte attribute header.
         a = radiusanswer(radius_accessaccept, req[1], {radiusattr(80, std::string(16, 'x'))});
         radiussign(a, req, secret);
         a[22] ^= 1;
         // Re-sign the outer authenticator so only the MAC is wrong.
         bytes m(a.begin(), a.end());
         // The outer authenticator is MD5 over the answer with the request authenticator in place,
         // followed by the secret; the damaged MAC stays inside.
         memcpy(m.data() + 4, req.data() + 4, 16);
         m.insert(m.end(), secret.begin(), secret.end());
         md5_calc(a.data() + 4, m.data(), m.size());
       }},
      {"attribute past the packet", 1,
       [](bytes &a, const bytes &req) {
         // The single attribute starts at offset 20, so its length byte is at 21. With "hallo" the
         // packet is 27 bytes, and a length of 30 reaches offset 50.
         a = radiusanswer(radius_accessaccept, req[1], {radiusattr(18, "hallo")});
         a[21] = 30;
         radiussign(a, req, secret);
       }},
      {"attribute length below 2", 1,
       [](bytes &a, const bytes &req) {
         a = radiusanswer(radius_accessaccept, req[1], {radiusattr(18, "hallo")});
         // Length 1 is shorter than the two-byte attribute header.
         a[21] = 1;
         radiussign(a, req, secret);
       }},
      {"stated length beyond what arrived", 1,
       [](bytes &a, const bytes &req) {
         radiussign(a, req, secret);
         // Raising the low length byte after signing makes the header claim 10 bytes more than
         // arrived.
         a[3] += 10;
       }},
      {"stated length below the header", 1,
       [](bytes &a, const bytes &req) {
         // 19 is one byte short of the header. It is set before signing, so the stated length is
         // the only thing wrong.
         a[3] = 19;
         radiussign(a, req, secret);
       }},
      {"short datagram", 1, [](bytes &a, const bytes &) { a.resize(10); }},
      {"other identifier", 1,
       [](bytes &a, const bytes &req) {
         // The identifier is one above the request's, and the answer is properly signed.
         a[1] = req[1] + 1;
         radiussign(a, req, secret);
       }},
      {"forged Accounting-Response", 4,
       [](bytes &a, const bytes &req) {
         // These cases answer log_start. The code is set to Accounting-Response so the answer
         // differs from a valid one only in its signature.
         a[0] = radius_accountingresponse;
         radiussign(a, req, "anders");
       }},
      {"unsigned Accounting-Response", 4,
       [](bytes &a, const bytes &) { a[0] = radius_accountingresponse; }},
  };
  for (const auto &c : cases) {
    // The handler lambda captures its own copy of the damage function.
    auto damage = c.damage;
    fakeradius server([damage](const bytes &req) {
      bytes a = radiusanswer(radius_accessaccept, req[1], {});
      damage(a, req);
      return std::vector<radiusreply>{{a, false}};
    });
    radiust r;
    aim(r, server);
    char reply[textmax + 1];
    // request 1 selects authenticate; any other value selects log_start.
    int got = c.request == 1 ? r.authenticate("pw", reply) : r.log_start();
    EXPECT_EQ(got, 4) << c.what;
  }
}

TEST(radius, goodMessageAuthenticatorAndPaddingAccepted) {
  fakeradius server([](const bytes &req) {
    bytes a = radiusanswer(radius_accessaccept, req[1],
                           {radiusattr(80, std::string(16, 0)), radiusattr(18, "ok")});
    radiussign(a, req, secret);
    a.insert(a.end(), 5, 0xee);  // bytes past the stated length are padding
    return std::vector<radiusreply>{{a, false}};
  });
  radiust r;
  aim(r, server);
  char reply[textmax + 1];
  EXPECT_EQ(r.authenticate("pw", reply), 0);
  EXPECT_STREQ(reply, "ok");
}

TEST(radius, answersFromElsewhereIgnored) {
  // A forged accept from another port comes first; the wait goes on and the
  // server's own reject is taken.
  fakeradius server([](const bytes &req) {
    bytes forged = radiusanswer(radius_accessaccept, req[1], {});
    radiussign(forged, req, secret);
    bytes real = radiusanswer(radius_accessreject, req[1], {});
    radiussign(real, req, secret);
    // true sends the forged answer from the other socket, so its source port differs from where
    // the request went.
    return std::vector<radiusreply>{{forged, true}, {real, false}};
  });
  radiust r;
  aim(r, server);
  char reply[textmax + 1];
  // 1 shows the reject from the server's own port was taken.
  EXPECT_EQ(r.authenticate("pw", reply), 1);
}

TEST(radius, onlyAnswersFromElsewhereMeanNoAnswer) {
  fakeradius server(
      [](const bytes &req) {
        bytes forged = radiusanswer(radius_accessaccept, req[1], {});
        radiussign(forged, req, secret);
        return std::vector<radiusreply>{{forged, true}};
      },
      2);
  radiust r;
  aim(r, server);
  char reply[textmax + 1];
  // Foreign-port answers on every try give 2, the same as silence.
  EXPECT_EQ(r.authenticate("pw", reply), 2);
  server.join();
  EXPECT_EQ(server.seen.size(), 2u);  // one send per try
}

TEST(radius, localErrors) {
  radiust r;
  char reply[textmax + 1];
  EXPECT_EQ(r.authenticate("pw", reply), 3);  // no server configured
  // An empty datagram from the server.
  fakeradius server([](const bytes &) { return std::vector<radiusreply>{{bytes(), false}}; });
  aim(r, server);
  // An empty datagram gives 3, not the 4 of a refused answer.
  EXPECT_EQ(r.authenticate("pw", reply), 3);
}

TEST(radius, attributeListFullAndValuesCut) {
  radiust r;
  std::string longtext(150, 'z');
  // Five entries more than the list holds, each with 150 characters, longer than textmax.
  for (int i = 0; i < radius_maxattributes + 5; i++) r.addtext(radius_replymessage, longtext.c_str());
  EXPECT_EQ(r.attributecount, radius_maxattributes);
  EXPECT_EQ(r.attributes[0].length, textmax);
  // The value stays NUL-terminated at textmax, so strlen gives textmax.
  EXPECT_EQ(strlen(reinterpret_cast<char *>(r.attributes[0].value)), textmax);
}

// readanswer on its own: the answer's attributes land in the list, values
// cut to 99 bytes, at most 100 kept.
TEST(radius, readanswerKeepsBoundedAttributes) {
  radiust r;
  textcopy(r.secret, secret.c_str());
  // A hand-built request header with identifier 9, matching the answer built below; radiussign
  // uses its bytes 4 to 19.
  bytes req(20, 0);
  req[0] = 1;
  req[1] = 9;
  // Gives the request authenticator varied bytes.
  for (int i = 4; i < 20; i++) req[i] = static_cast<uint8_t>(i * 7);
  std::vector<bytes> attrs;
  attrs.push_back(radiusattr(18, std::string(200, 'r')));
  // One long text plus 120 short ones, more attributes than the list holds.
  for (int i = 0; i < 120; i++) attrs.push_back(radiusattr(26, "v"));
  bytes a = radiusanswer(radius_accessaccept, 9, attrs);
  radiussign(a, req, secret);
  ASSERT_EQ(r.readanswer(req.data(), a.data(), a.size()), 0);
  EXPECT_EQ(r.attributecount, radius_maxattributes);
  EXPECT_EQ(r.attributes[0].length, textmax);
  // The byte after the cut 200-character text is the terminator.
  EXPECT_EQ(r.attributes[0].value[textmax], 0);
  // A zero-length answer gives 3.
  EXPECT_EQ(r.readanswer(req.data(), a.data(), 0), 3);
}

}  // namespace
