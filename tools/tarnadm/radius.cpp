// tarnadm radius: authentication and accounting requests to the configured
// RADIUS servers, for checking a server and its shared secret by hand.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "commands.h"
#include "config.h"
#include "radius.h"

namespace {

// Parses a decimal number of at most max into *out. Returns 0, or 1 when
// text is empty, has other characters or is too large.
int parsenumber(const char *text, unsigned long max, unsigned long *out) {
  if (!text || !*text) return 1;
  unsigned long v = 0;
  for (const char *p = text; *p; p++) {
    if (*p < '0' || *p > '9') return 1;
    v = v * 10 + static_cast<unsigned long>(*p - '0');
    if (v > max) return 1;
  }
  *out = v;
  return 0;
}

// Takes the port option name (1..65535) into *port when it was given.
// Returns 0, or 1 after a message when its value is not a port.
int portoption(cmdlinet &cl, const char *name, uint16_t *port) {
  const char *value = cl.getval(name);
  if (!value) return 0;
  unsigned long v;
  if (parsenumber(value, 65535, &v) != 0 || v == 0) {
    fprintf(stderr, "tarnadm: --%s needs a port number from 1 to 65535, not \"%s\"\n", name, value);
    return 1;
  }
  *port = static_cast<uint16_t>(v);
  return 0;
}

// Reads one line (the password) from standard input into dst (size bytes),
// without its line end. Returns 0, or 1 when the line does not fit.
int readpassword(char *dst, size_t size) {
  size_t n = 0;
  int c;
  while ((c = getchar()) != EOF && c != '\n') {
    if (n + 1 >= size) {
      while ((c = getchar()) != EOF && c != '\n') {
      }
      return 1;
    }
    dst[n++] = static_cast<char>(c);
  }
  if (n > 0 && dst[n - 1] == '\r') n--;
  dst[n] = 0;
  return 0;
}

// Prints text with control characters shown as "?".
void printclean(const char *text) {
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
    putchar(*p < 0x20 || *p == 0x7f ? '?' : *p);
}

// Says on standard error what a result other than 0 means.
void explain(int result, const char *what, uint32_t server, uint16_t port) {
  textt address;
  makeinternetdotaddress(server, address);
  switch (result) {
    case 1:
      fprintf(stderr, "tarnadm: %s: the server rejected the user\n", what);
      break;
    case 2:
      fprintf(stderr, "tarnadm: %s: no answer from %s port %u\n", what, address, port);
      break;
    case 3:
      fprintf(stderr, "tarnadm: %s: network error or empty answer talking to %s port %u\n", what, address,
              port);
      break;
    case 4:
      fprintf(stderr,
              "tarnadm: %s: invalid answer from %s port %u (wrong secret, forged or damaged)\n",
              what, address, port);
      break;
  }
}

}  // namespace

// tarnadm radius auth <user> | start <user> [session] | stop <user> <seconds>
// [session]: one request to the server of the configuration (ports from
// --authport/--acctport). Returns the request's result: 0 accept or
// answered, 1 reject, 2 no answer, 3 local or network error, 4 invalid
// answer; 2 also for a usage error (with the usage line).
int cmd_radius(cmdlinet &cl, int argc, char **argv) {
  const char *sub = argv[0];
  bool auth = strcmp(sub, "auth") == 0;
  bool start = strcmp(sub, "start") == 0;
  bool stop = strcmp(sub, "stop") == 0;
  if ((auth && argc != 2) || (start && argc > 3) || (stop && argc < 3) || !(auth || start || stop))
    return 2;

  radiust r;
  if (portoption(cl, "authport", &r.authport) || portoption(cl, "acctport", &r.acctport)) return 2;
  unsigned long seconds = 0;
  if (stop && parsenumber(argv[2], 0xffffffffUL, &seconds) != 0) {
    fprintf(stderr, "tarnadm: session time \"%s\" is not a number of seconds\n", argv[2]);
    return 2;
  }
  if (strlen(argv[1]) > textmax) {
    fprintf(stderr, "tarnadm: user name longer than %zu characters\n", textmax);
    return 2;
  }
  const char *session = start ? (argc > 2 ? argv[2] : nullptr) : stop ? (argc > 3 ? argv[3] : nullptr) : nullptr;
  if (session && strlen(session) > textmax) {
    fprintf(stderr, "tarnadm: session id longer than %zu characters\n", textmax);
    return 2;
  }

  uint32_t server = auth ? config.radius_auth_server : config.radius_acct_server;
  if (server == 0) {
    fprintf(stderr, "tarnadm: no %s in the configuration\n", auth ? "radius_auth_server" : "radius_acct_server");
    return 3;
  }
  if (!config.radius_secret[0]) {
    fprintf(stderr, "tarnadm: no radius_secret in the configuration\n");
    return 3;
  }
  r.authserver = config.radius_auth_server;
  r.acctserver = config.radius_acct_server;
  r.nasaddress = config.radius_ip_address;
  textcopy(r.secret, config.radius_secret);
  textcopy(r.username, argv[1]);
  if (session) textcopy(r.sessionid, session);
  uint8_t vector[16];
  if (rc_random_vector(vector) != 0) {
    fprintf(stderr, "tarnadm: no random numbers to be had\n");
    return 3;
  }
  r.identifier = vector[0];

  int result;
  uint16_t port = auth ? r.authport : r.acctport;
  if (auth) {
    char pass[radius_maxpassword + 3];  // room for a CR and the terminator
    if (readpassword(pass, sizeof pass) != 0 || strlen(pass) > radius_maxpassword) {
      OPENSSL_cleanse(pass, sizeof pass);
      fprintf(stderr, "tarnadm: password longer than %zu characters\n", radius_maxpassword);
      return 3;
    }
    char reply[textmax + 1];
    result = r.authenticate(pass, reply);
    OPENSSL_cleanse(pass, sizeof pass);
    if (result == 0 || result == 1) {
      printf("%s\n", result == 0 ? "accept" : "reject");
      if (reply[0]) {
        printf("reply=");
        printclean(reply);
        putchar('\n');
      }
    }
    explain(result, "auth", server, port);
  } else {
    result = start ? r.log_start() : r.log_stop(static_cast<uint32_t>(seconds));
    if (result == 0) printf("ok\n");
    explain(result, sub, server, port);
  }
  // "No answer" shares its status with the usage error, which would bring
  // the usage line; it ends tarnadm here instead.
  // "No answer" shares its number with the usage error.
  if (result == 2) return 2 | tarnadm_nousage;
  return result;
}
