// tarnadm radius against a fake server of the test's own, for the answers a
// real server never sends: signed with another secret, a forged
// authenticator, a wrong Message-Authenticator, an attribute running past
// the packet, a forged Accounting-Response (each refused with status 4), and
// an answer from another port, which is ignored while the real one is taken.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "radiustesting.h"
#include "testroot.h"

namespace {

// Both the fake servers and the box profile written by tarnadm() use this secret, so an unchanged
// answer passes tarnadm's checks.
const std::string secret = "tarn-test-secret";

std::string bindir() {
  // A non-empty TARN_BIN_DIR in the environment overrides the built-in directory of the tarnadm
  // binary.
  const char *env = getenv("TARN_BIN_DIR");
  return env && *env ? env : TARN_BIN_DIR;
}

struct outcome {
  int status;
  std::string out, err;
};

// Runs tarnadm with args and input on standard input, in a system whose box
// profile names 127.0.0.1 as both servers.
outcome tarnadm(const testroot &root, const std::vector<std::string> &args, const std::string &input) {
  // Each run rewrites all three files, so a case can overwrite a profile afterwards, as
  // usageAndLocalErrors does.
  root.put("system/profile", "boxname=demo\n");
  root.put("demo/system/profile", "radius_auth_server=127.0.0.1\nradius_acct_server=127.0.0.1\nradius_secret=" +
                                      secret + "\n");
  root.put("in", input);
  std::string cmd = "'" + bindir() + "/tarnadm'";
  for (const std::string &a : args) cmd += " '" + a + "'";
  // root.dir is joined to the file names directly, so it must end with a slash.
  cmd += " <'" + root.dir + "in' >'" + root.dir + "out' 2>'" + root.dir + "err'";
  int st = system(cmd.c_str());
  // A run killed by a signal yields status -1, which fails every expected status.
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, root.get("out"), root.get("err")};
}

// A fake server answering each request with the answer damage makes of a
// signed Access-Accept (or Accounting-Response).
std::function<std::vector<radiusreply>(const bytes &)> answering(
    std::function<void(bytes &, const bytes &)> damage) {
  return [damage](const bytes &req) {
    // The answer copies the request's identifier req[1] and fits its type: Accounting-Response for
    // an accounting request, else Access-Accept.
    uint8_t code = req[0] == radius_accountingrequest ? radius_accountingresponse : radius_accessaccept;
    bytes a = radiusanswer(code, req[1], {radiusattr(radius_replymessage, "hallo")});
    // Signing comes before damage, so every case alters an answer that would otherwise pass.
    radiussign(a, req, secret);
    damage(a, req);
    return std::vector<radiusreply>{{a, false}};
  };
}

TEST(tarnadmradius, goodAnswersTaken) {
  testroot root;
  // Two requests are expected here, one per tarnadm run below, and seen must hold both after
  // join().
  fakeradius server(answering([](bytes &, const bytes &) {}), 2);
  std::string port = std::to_string(server.sock.port);
  outcome o = tarnadm(root, {"--authport", port, "radius", "auth", "hans"}, "geheim\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "accept\nreply=hallo\n");
  o = tarnadm(root, {"--acctport", port, "radius", "stop", "hans", "60", "s1"}, "");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "ok\n");
  server.join();
  ASSERT_EQ(server.seen.size(), 2u);
  // The hidden password must unhide with the shared secret to exactly the line given on standard
  // input.
  EXPECT_EQ(radiusunhide(radiusattrs(server.seen[0]).at(2).second, server.seen[0], secret), "geheim");
  EXPECT_TRUE(radiusrequestmacok(server.seen[0], secret));
}

TEST(tarnadmradius, forgedAnswersRefused) {
  struct {
    const char *what;
    const char *sub;
    std::function<void(bytes &, const bytes &)> damage;
  } cases[] = {
      {"another secret", "auth", [](bytes &a, const bytes &req) { radiussign(a, req, "anders"); }},
      {"forged authenticator", "auth", [](bytes &a, const bytes &) { a[4] ^= 0x55; }},
      {"wrong Message-Authenticator", "auth",
       [](bytes &a, const bytes &req) {
         a = radiusanswer(radius_accessaccept, req[1], {radiusattr(80, std::string(16, 0))});
         radiussign(a, req, secret);
         // Flips one bit inside the Message-Authenticator value, which starts after the 20-byte
         // header and the attribute's two type and length bytes.
         a[25] ^= 1;
         bytes m = a;
         // Rebuilds the Response Authenticator over the altered packet, with the request
         // authenticator and the secret, so only the Message-Authenticator is wrong.
         memcpy(m.data() + 4, req.data() + 4, 16);
         m.insert(m.end(), secret.begin(), secret.end());
         md5_calc(a.data() + 4, m.data(), m.size());
       }},
      {"attribute past the packet", "auth",
       [](bytes &a, const bytes &req) {
         // The first attribute now claims 40 bytes, past the end of a packet holding only the
         // "hallo" reply; re-signing keeps the authenticator valid.
         a[21] = 40;
         radiussign(a, req, secret);
       }},
      {"forged Accounting-Response", "start", [](bytes &a, const bytes &req) { radiussign(a, req, "anders"); }},
  };
  for (const auto &c : cases) {
    testroot root;
    fakeradius server(answering(c.damage));
    std::string port = std::to_string(server.sock.port);
    outcome o = tarnadm(root, {"--authport", port, "--acctport", port, "radius", c.sub, "hans"}, "geheim\n");
    // Status 4 alone, with nothing on standard output, shows tarnadm printed neither accept nor
    // ok.
    EXPECT_EQ(o.status, 4) << c.what << ": " << o.err;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_NE(o.err.find("invalid answer"), std::string::npos) << c.what << ": " << o.err;
  }
}

TEST(tarnadmradius, answerFromAnotherPortIgnored) {
  testroot root;
  fakeradius server([](const bytes &req) {
    bytes forged = radiusanswer(radius_accessaccept, req[1], {});
    radiussign(forged, req, secret);
    bytes real = radiusanswer(radius_accessreject, req[1], {radiusattr(radius_replymessage, "nein")});
    radiussign(real, req, secret);
    // The first answer is marked to come from another port; status 1 and "reject" prove that the
    // forged accept was dropped and the later real answer taken.
    return std::vector<radiusreply>{{forged, true}, {real, false}};
  });
  outcome o = tarnadm(root, {"--authport", std::to_string(server.sock.port), "radius", "auth", "hans"}, "x\n");
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.out, "reject\nreply=nein\n");
}

TEST(tarnadmradius, usageAndLocalErrors) {
  testroot root;
  struct {
    std::vector<std::string> args;
    int status;
    const char *err;
  } cases[] = {
      {{"radius", "frag", "hans"}, 2, "usage:"},
      {{"radius", "auth", "hans", "extra"}, 2, "usage:"},
      {{"radius", "stop", "hans"}, 2, "usage:"},
      {{"radius", "stop", "hans", "zehn"}, 2, "not a number"},
      {{"--authport", "0", "radius", "auth", "hans"}, 2, "port number"},
      {{"--acctport", "70000", "radius", "start", "hans"}, 2, "port number"},
      {{"radius", "auth", std::string(100, 'n')}, 2, "user name longer"},
  };
  for (const auto &c : cases) {
    outcome o = tarnadm(root, c.args, "pw\n");
    // "stop hans" gets 2 from cmd_radius without the tarnadm_nousage bit, so main adds the usage
    // line that the case looks for.
    EXPECT_EQ(o.status, c.status) << c.args[1];
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
  }
  // A password longer than 128 characters cannot be sent.
  outcome o = tarnadm(root, {"--authport", "9", "radius", "auth", "hans"}, std::string(129, 'p') + "\n");
  EXPECT_EQ(o.status, 3);
  EXPECT_NE(o.err.find("password longer"), std::string::npos) << o.err;
  // No server configured.
  root.put("demo/system/profile", "radius_secret=x\n");
  std::string cmd = "'" + bindir() + "/tarnadm' radius start hans >/dev/null 2>'" + root.dir + "err'";
  int st = system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(st), 3);
  EXPECT_NE(root.get("err").find("no radius_acct_server"), std::string::npos);
}

}  // namespace
