// Login rules: a logins file decides per login whether it is permitted and
// collects how it is to be handled (user name rewriting, box, protocol,
// RADIUS servers, forwarding, forced logout).
#ifndef TARN_CHECKLOGIN_H
#define TARN_CHECKLOGIN_H

#include <cstdint>
#include <cstdio>

#include "util.h"

// Longest value of a logins file line.
constexpr size_t loginsvaluemax = 499;
// Checks of one kind held at once.
constexpr int loginsmaxchecks = 100;

class checklogint {
public:
  char username[textmax + 1];   // user name to use
  char boxname[textmax + 1];    // box to log into
  char protocol[textmax + 1];   // protocol to use
  char errormsg[textmax + 1];   // shown when the login is refused
  char chargemenu[textmax + 1]; // menu whose charges apply
  int32_t logoutin;             // seconds until the forced logout; 0 = none
  char radiusauthserver[textmax + 1];
  char radiusauthsecret[textmax + 1];
  char radiusacctserver[textmax + 1];
  char radiusacctsecret[textmax + 1];
  char radiusprefix[textmax + 1];  // put around the user name sent to RADIUS
  char radiussuffix[textmax + 1];
  char forwardhost[textmax + 1];   // host to forward the login to
  char forwardprefix[textmax + 1]; // put around the user name there
  char forwardsuffix[textmax + 1];

  // All members empty, logoutin 0.
  checklogint();
  virtual ~checklogint();

  // Evaluates the open logins file (nullptr = none) for a login of user
  // with protocol at the current local time of day. Returns 1 when a "deny"
  // rule matched, else 0 (a "permit" matched, no rule matched, no file, or
  // a broken line, which is logged). The members hold the settings collected
  // up to the deciding line.
  virtual int checklogin(FILE *file, const char *user, const char *proto);
  // One RADIUS check; the library cannot answer it and says false (0).
  virtual int radius_check(const char *name, const char *pattern);
  // One user check: holds (1) when the keyed profile of username cannot be
  // read, or when pattern matches its "item" entry ignoring case; name is
  // not used.
  virtual int user_check(const char *name, const char *pattern);

  // checklogin at the time of day now (seconds since midnight).
  int checkloginat(FILE *file, const char *user, const char *proto, int32_t now);

  // A time of day "h:m" or "h:m:s" (leading blanks and tabs skipped) in
  // seconds since midnight, without range checks; -1 when no ":" follows the
  // hours. Runs of digits saturate, so the result never overflows; it is at
  // most INT32_MAX.
  static int32_t parsetime(const char *text);

  // Sets every member empty and logoutin 0.
  void clear();
};

// 0 when now lies in the window minimum..maximum (seconds since midnight,
// -1 = open side; minimum > maximum is a window across midnight), else 1.
int time_check(int32_t now, int32_t minimum, int32_t maximum);

// Seconds until the next time of day t (seconds since midnight) from now:
// t - now when later today, up to the same time tomorrow when t has passed;
// 1 when t is now, 0 when t is -1.
int32_t logoutdistance(int32_t t, int32_t now);

#endif
