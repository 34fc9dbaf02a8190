// Login rules: evaluation of a logins file for one login.
#include "checklogin.h"

#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "config.h"
#include "log.h"
#include "stores.h"

namespace {

// One RADIUS or user check of a logins file: a name and a pattern.
struct logincheckt {
  // An empty name makes checkloginat skip this check.
  char name[loginsvaluemax + 1];
  char pattern[loginsvaluemax + 1];
};

// Key comparison without regard to case (ASCII keys).
bool keyis(const char *key, const char *want) { return strcasecmp(key, want) == 0; }

// When key begins with prefix (ignoring case), the rest of it; else nullptr.
const char *keyafter(const char *key, const char *prefix) {
  // For example, "Radius.Add.Check.Foo" with the prefix "radius.add.check." gives "Foo".
  size_t n = strlen(prefix);
  return strncasecmp(key, prefix, n) == 0 ? key + n : nullptr;
}

// True when the n bytes at a and b are equal after upcase.
bool sameignorecase(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (upcase(static_cast<unsigned char>(a[i])) != upcase(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Reads decimal digits at *p after blanks and tabs, advancing p; the value
// saturates at 10^9. No digits give 0.
int64_t readnumber(const char *&p) {
  int64_t v = 0;
  while (*p == ' ' || *p == '\t') p++;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    // The cap keeps v * 10 + 9 far below the int64_t limit, however many digits follow.
    if (v > 1000000000) v = 1000000000;
    p++;
  }
  return v;
}

// Adds a check unless loginsmaxchecks are held.
void addcheck(std::vector<logincheckt> &checks, const char *name, const char *pattern) {
  // Checks beyond the limit are dropped without notice.
  if (static_cast<int>(checks.size()) >= loginsmaxchecks) return;
  logincheckt c;
  textcopy(c.name, name, loginsvaluemax);
  textcopy(c.pattern, pattern, loginsvaluemax);
  checks.push_back(c);
}

}  // namespace

checklogint::checklogint() { clear(); }

checklogint::~checklogint() {}

void checklogint::clear() {
  // Every result field is reset, so nothing is left over from an earlier call.
  username[0] = boxname[0] = protocol[0] = errormsg[0] = chargemenu[0] = 0;
  logoutin = 0;
  radiusauthserver[0] = radiusauthsecret[0] = radiusacctserver[0] = radiusacctsecret[0] = 0;
  radiusprefix[0] = radiussuffix[0] = 0;
  forwardhost[0] = forwardprefix[0] = forwardsuffix[0] = 0;
}

// Reads "h:m" or "h:m:s" into seconds, for example "1:02:03" gives 3723. Hours are not limited to
// a day, and the sum is capped at INT32_MAX. Text without ":" gives -1, which time_check and
// logoutdistance treat as unset.
int32_t checklogint::parsetime(const char *text) {
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;
  int64_t hours = readnumber(p);
  const char *colon = strchr(p, ':');
  if (!colon) return -1;
  p = colon + 1;
  int64_t minutes = readnumber(p);
  int64_t seconds = 0;
  if ((colon = strchr(p, ':')) != nullptr) {
    p = colon + 1;
    seconds = readnumber(p);
  }
  int64_t t = hours * 3600 + minutes * 60 + seconds;
  return t > INT32_MAX ? INT32_MAX : static_cast<int32_t>(t);
}

// 0 means now lies in the window, 1 means outside. A bound of -1 is open.
int time_check(int32_t now, int32_t minimum, int32_t maximum) {
  if (minimum == -1 && maximum == -1) return 0;
  // A minimum above the maximum is a window across midnight. For example, with min 79200 (22:00)
  // and max 21600 (06:00), now 82800 or 10800 gives 0, while 43200 gives 1.
  if (minimum != -1 && maximum != -1 && minimum > maximum) {
    if (now >= minimum) return 0;
    return now > maximum ? 1 : 0;
  }
  if (minimum != -1 && now < minimum) return 1;
  if (maximum != -1 && now > maximum) return 1;
  return 0;
}

// Returns the seconds until time of day t next comes, or 0 when t is unset. t equal to now gives
// 1, so that 0 keeps meaning "none". For example, t 3600 at now 82800 gives 7200.
int32_t logoutdistance(int32_t t, int32_t now) {
  if (t == -1) return 0;
  if (t == now) return 1;
  if (t > now) return t - now;
  return t + 86400 - now;
}

int checklogint::radius_check(const char *, const char *) { return 0; }

int checklogint::user_check(const char *, const char *pattern) {
  // A name that would lead out of the user directory (userpt refuses it)
  // has no profile, as an unknown user has none.
  userpt profile(username);
  if (profile.read() != 0) return 1;
  // The pattern is matched against the "item" value of the current, possibly rewritten, username.
  // The check's name takes no part.
  return checkjoker(pattern, profile.get("item"), 1) ? 1 : 0;
}

int checklogint::checklogin(FILE *file, const char *user, const char *proto) {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  // Seconds since local midnight, for example 13:05:10 gives 47110.
  return checkloginat(file, user, proto, tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
}

// Lines are read in order. Setting lines change the state that later permit or deny lines are
// tested with. The first permit or deny line that holds decides: 1 for deny, 0 for permit. When no
// line holds, the result is 0. Fields such as errormsg, chargemenu and username keep whatever
// values they had reached when the decision was made.
int checklogint::checkloginat(FILE *file, const char *user, const char *proto, int32_t now) {
  clear();
  std::string protopattern = "*";
  std::vector<logincheckt> radiuschecks, userchecks;
  int32_t minimum = -1, maximum = -1;
  textcopy(username, user);
  textcopy(protocol, proto);
  // Without a file the login is permitted, with username and protocol as given.
  if (!file) return 0;

  std::vector<char> keybuf(loginsvaluemax + 1), valuebuf(loginsvaluemax + 1);
  char *key = keybuf.data();
  char *value = valuebuf.data();
  int r;
  // Each line read returns 0. Any other value ends the loop, and 2 is logged after it.
  while ((r = readconfigline(file, key, value, loginsvaluemax)) == 0) {
    const char *rest;
    bool deny = keyis(key, "deny");
    if (deny || keyis(key, "permit")) {
      // The user pattern is matched against the name as passed in, not the rewritten username.
      if (!checkjoker(value, user, 1)) continue;
      // This uses the caller's protocol, not one changed by "protocol.set". The pattern is "*"
      // until "protocol.check" replaces it.
      if (!checkjoker(protopattern.c_str(), proto, 1)) continue;
      bool holds = true;
      for (const logincheckt &c : radiuschecks)
        if (c.name[0] && !radius_check(c.name, c.pattern)) {
          holds = false;
          break;
        }
      if (!holds) continue;
      for (const logincheckt &c : userchecks)
        if (c.name[0] && !user_check(c.name, c.pattern)) {
          holds = false;
          break;
        }
      if (!holds) continue;
      // The time window is tested last, with the min and max read so far.
      if (time_check(now, minimum, maximum) != 0) continue;
      return deny ? 1 : 0;
    } else if (keyis(key, "errormsg")) {
      textcopy(errormsg, value);
    } else if (keyis(key, "charge.menu")) {
      textcopy(chargemenu, value);
    } else if (keyis(key, "protocol.set")) {
      textcopy(protocol, value);
    } else if (keyis(key, "protocol.reset")) {
      protocol[0] = 0;
    } else if (keyis(key, "protocol.check")) {
      protopattern = value;
    } else if ((rest = keyafter(key, "radius.add.check.")) != nullptr) {
      addcheck(radiuschecks, rest, value);
    } else if (keyis(key, "radius.reset.check")) {
      radiuschecks.clear();
    } else if ((rest = keyafter(key, "user.add.check.")) != nullptr) {
      addcheck(userchecks, rest, value);
    } else if (keyis(key, "user.reset.check")) {
      userchecks.clear();
    } else if (keyis(key, "username.reset")) {
      textcopy(username, user);
    } else if (keyis(key, "username.strip.prefix")) {
      size_t n = strlen(value);
      // For example, stripping "gast-" from "GAST-hans" leaves "hans". memmove is used because
      // source and destination overlap.
      if (strlen(username) >= n && sameignorecase(username, value, n))
        memmove(username, username + n, strlen(username + n) + 1);
    } else if (keyis(key, "username.strip.suffix")) {
      size_t n = strlen(value), u = strlen(username);
      if (u >= n && sameignorecase(username + u - n, value, n)) username[u - n] = 0;
    } else if (keyis(key, "username.add.prefix")) {
      // The prefix is built in a separate buffer first, then copied back over username.
      char joined[textmax + 1];
      textcopy(joined, value);
      textappend(joined, username);
      textcopy(username, joined);
    } else if (keyis(key, "username.add.suffix")) {
      textappend(username, value);
    } else if (keyis(key, "boxname")) {
      textcopy(boxname, value);
    } else if (keyis(key, "radius.auth.server")) {
      textcopy(radiusauthserver, value);
    } else if (keyis(key, "radius.auth.secret")) {
      textcopy(radiusauthsecret, value);
    } else if (keyis(key, "radius.acct.server")) {
      textcopy(radiusacctserver, value);
    } else if (keyis(key, "radius.acct.secret")) {
      textcopy(radiusacctsecret, value);
    } else if (keyis(key, "forwardto.host")) {
      textcopy(forwardhost, value);
    } else if (keyis(key, "forwardto.add.prefix")) {
      textcopy(forwardprefix, value);
    } else if (keyis(key, "forwardto.add.suffix")) {
      textcopy(forwardsuffix, value);
    } else if (keyis(key, "radius.add.prefix")) {
      textcopy(radiusprefix, value);
    } else if (keyis(key, "radius.add.suffix")) {
      textcopy(radiussuffix, value);
    } else if (keyis(key, "time.check.min")) {
      minimum = parsetime(value);
    } else if (keyis(key, "time.check.max")) {
      maximum = parsetime(value);
    } else if (keyis(key, "time.logout")) {
      // The distance is computed from this call's now when the line is read. An unparsable time
      // gives 0.
      logoutin = logoutdistance(parsetime(value), now);
    } else {
      logf.printf("checklogin", "Unbekannter Eintrag \"%s\" in der logins-Datei", key);
    }
  }
  // A read error is logged, but the result is still 0, as when no line decides.
  if (r == 2) logf.printf("checklogin", "Fehler in der logins-Datei");
  return 0;
}
