// RADIUS client over UDP (RFC 2865 authentication, RFC 2866 accounting):
// builds Access- and Accounting-Requests, sends them to the server with
// retries and checks the answer before anything of it is used.
#ifndef TARN_RADIUS_H
#define TARN_RADIUS_H

#include <cstddef>
#include <cstdint>

#include "util.h"

// Packet codes.
constexpr uint8_t radius_accessrequest = 1;
constexpr uint8_t radius_accessaccept = 2;
constexpr uint8_t radius_accessreject = 3;
constexpr uint8_t radius_accountingrequest = 4;
constexpr uint8_t radius_accountingresponse = 5;

// Attribute types.
constexpr uint8_t radius_username = 1;
constexpr uint8_t radius_userpassword = 2;
constexpr uint8_t radius_nasipaddress = 4;
constexpr uint8_t radius_nasport = 5;
constexpr uint8_t radius_servicetype = 6;
constexpr uint8_t radius_framedipaddress = 8;
constexpr uint8_t radius_framedipnetmask = 9;
constexpr uint8_t radius_replymessage = 18;
constexpr uint8_t radius_callingstationid = 31;
constexpr uint8_t radius_acctstatustype = 40;
constexpr uint8_t radius_acctsessionid = 44;
constexpr uint8_t radius_acctauthentic = 45;
constexpr uint8_t radius_acctsessiontime = 46;
constexpr uint8_t radius_messageauthenticator = 80;

// Default UDP ports.
constexpr uint16_t radius_defaultauthport = 1645;
constexpr uint16_t radius_defaultacctport = 1646;

constexpr int radius_maxattributes = 100;
// Longest password the hiding of RFC 2865 section 5.2 carries.
constexpr size_t radius_maxpassword = 128;
// Largest RADIUS packet (RFC 2865 section 3).
constexpr size_t radius_maxpacket = 4096;

// One attribute of a request or answer; the value holds up to 99 bytes and
// a terminating null byte, so text values can be used as C strings.
struct radiusattributet {
  uint8_t type;
  uint8_t length;  // bytes of the value
  uint8_t value[textmax + 1];
};

class radiust {
public:
  uint32_t authserver;     // IPv4, network order
  uint32_t acctserver;     // IPv4, network order
  uint32_t nasaddress;     // own address; 0 = NAS-IP-Address not sent
  char secret[textmax + 1];
  char username[textmax + 1];
  char callingstation[textmax + 1];  // empty = not sent
  char sessionid[textmax + 1];       // empty = not sent
  uint32_t framedaddress;  // 0 = not sent
  uint16_t nasport;        // 0 = not sent
  uint8_t identifier;      // chosen by the caller
  radiusattributet attributes[radius_maxattributes];
  uint16_t attributecount;
  uint8_t code;  // request code; after an exchange the answer's code
  // Ports of the two servers (servers on 1812/1813 need them changed).
  uint16_t authport;  // 1645
  uint16_t acctport;  // 1646
  // Tries and seconds to wait for an answer after each send.
  int tries;    // 10
  int timeout;  // 3
  // The password of the Access-Request being sent (User-Password's value,
  // which may be longer than an attribute record holds); wiped after use.
  char password[radius_maxpassword + 1];

  // Everything empty or 0; default ports, 10 tries of 3 seconds.
  radiust();
  // Wipes the password.
  ~radiust();
  radiust(const radiust &) = delete;
  radiust &operator=(const radiust &) = delete;

  // Asks authserver on authport whether username may log in with password
  // (at most 128 characters are sent). replymessage (textmax + 1 bytes)
  // gets the answer's first Reply-Message, or stays empty. Returns 0 accept,
  // 1 reject, 2 no answer, 3 local network error or empty answer, 4 invalid
  // answer or an answer of another code.
  int authenticate(const char *pass, char *replymessage);
  // Accounting Start to acctserver on acctport; the result of sendserver.
  int log_start();
  // Accounting Stop of a session of sessiontime seconds; the result of
  // sendserver.
  int log_stop(uint32_t sessiontime);
  // Sends the request in code, identifier and attributes (plus a
  // Message-Authenticator in an Access-Request; a User-Password entry goes
  // out as password, hidden) to server:port (network
  // order address, host order port) and waits for the answer, which is only
  // taken from that address and port. Returns 0 with the answer's code in
  // code and its attributes in attributes; 2 when no answer came after
  // tries sends; 3 on a local error (socket, random source, request too
  // large) or an empty answer; 4 when the answer's identifier,
  // authenticator or Message-Authenticator do not match or it is malformed.
  int sendserver(uint32_t server, uint16_t port);

  // Appends an attribute with len bytes of value (cut to 99); ignored when
  // the list is full.
  void addattribute(uint8_t type, const void *value, size_t len);
  // Appends a text attribute (the text's length, cut to 99).
  void addtext(uint8_t type, const char *text);
  // Appends a 32-bit number in network order.
  void addnumber(uint8_t type, uint32_t value);
  // Appends an IPv4 address already in network order.
  void addaddress(uint8_t type, uint32_t address);
  // The value of the first attribute of type, or nullptr.
  const radiusattributet *find(uint8_t type) const;

  // Reads an answer of len bytes received for the request packet request
  // (the request authenticator at bytes 4..19): checks identifier, length,
  // attribute bounds, authenticator and a Message-Authenticator, then takes
  // code and attributes. Returns 0 accepted, 3 empty, 4 invalid.
  int readanswer(const uint8_t *request, const uint8_t *answer, size_t len);
};

// Fills buffer with 16 bytes from the system's cryptographic random source.
// Returns 0, or 1 when none could be had.
int rc_random_vector(uint8_t *buffer);

// MD5 digest (16 bytes) of length bytes of input into output.
void md5_calc(uint8_t *output, const uint8_t *input, size_t length);

// HMAC-MD5 (16 bytes) of length bytes of input with key into output.
void hmac_md5(uint8_t *output, const uint8_t *input, size_t length, const char *key);

#endif
