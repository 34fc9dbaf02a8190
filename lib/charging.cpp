// Charging for menus and connections, free time and menu bookings.
#include "charging.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "config.h"
#include "log.h"
#include "rights.h"
#include "statefile.h"
#include "stores.h"

namespace {

// One line of a user's "free" file.
struct freeentryt {
  std::string key;
  std::string value;
};

// Reads the key=value file at path into entries, its status into *st.
// 0 = read; 1 = there is no such file; 2 = it cannot be read, is no regular
// file or has a line without separator.
int readfree(const char *path, std::vector<freeentryt> &entries, struct stat *st) {
  entries.clear();
  int missing;
  FILE *file = openstatefile(path, st, &missing);
  if (!file) return missing ? 1 : 2;
  char key[901], value[901];
  int r;
  while ((r = readconfigline(file, key, value, 900)) == 0) entries.push_back({key, value});
  bool failed = r == 2 || ferror(file);
  fclose(file);
  return failed ? 2 : 0;
}

// The number of a value; 0 when it is none.
long numberof(const std::string &value) {
  errno = 0;
  long n = strtol(value.c_str(), nullptr, 10);
  return errno == ERANGE && n < 0 ? 0 : n;
}

// Index of the first entry whose key equals key ignoring case, or -1.
long findfree(const std::vector<freeentryt> &entries, const char *key) {
  for (size_t i = 0; i < entries.size(); i++)
    if (strcasecmp(entries[i].key.c_str(), key) == 0) return static_cast<long>(i);
  return -1;
}

// true when text can stand in a key of the "free" file and read back as
// written: no "=" or ":" (they would end the key) and no control byte.
bool freekeytextok(const char *text) {
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
    if (*p == '=' || *p == ':' || *p < 0x20 || *p == 0x7f) return false;
  return true;
}

// The key "<kind>.<alias of menu>" (99 characters) into key. 1 when the key
// could not be read back from the file (then key is empty).
int freekey(const char *kind, const char *menu, char *key) {
  textt alias;
  getfreealias(kind, menu, alias);
  textprintf(key, textmax, "%s.%s", kind, alias);
  if (freekeytextok(key)) return 0;
  key[0] = 0;
  return 1;
}

// path = the user's directory + file (pathmax + 1 bytes). 1 when the user's
// name would lead out of the box's user directory or the path does not fit.
int userfile(userprofilet &user, const char *file, char *path) {
  if (!storenameok(user.name)) return 1;
  user.makepath();
  return textprintf(path, pathmax, "%s%s", user.path, file) < strlen(user.path) + strlen(file);
}

// A user's "free" file read under the user's lock, for one change.
struct freefilet {
  char path[pathmax + 1];
  char tmp[pathmax + 1];
  textt key;     // "<kind>.<alias>"
  const char *name = nullptr;  // the user whose lock is held
  std::vector<freeentryt> entries;
  struct stat st {};
  int state = 1;  // readfree's result

  // Takes the user's lock and reads the file. 0 = locked (state tells
  // what was read); 1 = a name that gives no file, or the lock is not had
  // (logged under source).
  int open(userprofilet &user, const char *kind, const char *menu, const char *source) {
    textt tmpname;
    textprintf(tmpname, textmax, "%s.lck", kind);
    if (!storenameok(kind) || userfile(user, "free", path) != 0 || userfile(user, tmpname, tmp) != 0) return 1;
    if (lockuserprofile(user.name) != 0) {
      logf.printf(source, "Warnung: %s ist gesperrt, Freizeit f\x81r %s nicht ge\x84ndert!", user.name, menu);
      return 1;
    }
    name = user.name;
    if (freekey(kind, menu, key) != 0) {
      logf.printf(source, "Warnung: Freizeit f\x81r %s nicht nutzbar, der Schl\x81ssel ist ung\x81ltig!", menu);
      close();
      return 1;
    }
    state = readfree(path, entries, &st);
    return 0;
  }
  // Rewrites the file with value for every entry of the key (appended when
  // there is none) through tmp, fsync and rename. 0 = written.
  int write(long value) {
    std::string content;
    bool found = false;
    for (const freeentryt &e : entries) {
      bool ours = strcasecmp(e.key.c_str(), key) == 0;
      found |= ours;
      content += e.key + "=" + (ours ? std::to_string(value) : e.value) + "\n";
    }
    if (!found) content += std::string(key) + "=" + std::to_string(value) + "\n";
    return writestatefile(path, tmp, content.data(), content.size(), state == 0 ? &st : nullptr, 0600);
  }
  // Releases the lock.
  void close() {
    if (name) unlockuserprofile(name);
    name = nullptr;
  }
};

// The charge profile of menu for the user's group into info; 0 = read.
int readchargeinfo(userprofilet &user, const char *menu, chargeinfopt &info) {
  textcopy(info.group, usergroupname(user));
  textcopy(info.name, menu);
  info.setfilename();
  return info.read();
}

}  // namespace

long unit_round(long value, long unit) {
  if (unit < 1) unit = 1;
  if (value <= 0) return 0;
  long units = value / unit + (value % unit ? 1 : 0);
  if (units > LONG_MAX / unit) return LONG_MAX;
  return units * unit;
}

long gethostchargeinfo(int groupindex, const char *host, long seconds) {
  if (groupindex < 0) return -1;
  const char *group = config.groupdb[groupindex];
  if (!group || !storenameok(group)) return -1;
  char path[pathmax + 1];
  textprintf(path, pathmax, "%sgruppen/%s/ch_host", config.boxdir, group);
  char *rules = readtextconfigfile(path);
  if (!rules) return -1;
  long result = -1;
  for (const char *line = rules; *line; line += strlen(line) + 1) {
    textt rule;  // only the first 99 characters of a line count
    textcopy(rule, line);
    size_t patternlen = strcspn(rule, " \t");
    if (!rule[patternlen]) break;  // no blank
    const char *number = rule + patternlen;
    number += strspn(number, " \t");
    const char *digits = number + (*number == '-' || *number == '+');
    if (*digits < '0' || *digits > '9') break;  // no number
    rule[patternlen] = 0;
    if (!checkjoker(rule, host, 1)) continue;
    errno = 0;
    long n = strtol(number, nullptr, 10);
    if (n < 0) {
      result = -1;
    } else if (n == 0) {
      result = 0;
    } else {
      // Divided first, so that no count of seconds can overflow.
      result = seconds / n + (seconds % n > 0 ? 1 : 0);
      if (result < 1) result = 1;
    }
    break;
  }
  free(rules);
  return result;
}

void getfreealias(const char *, const char *menu, char *dst) {
  textcopy(dst, menu, textmax);
  char path[pathmax + 1];
  struct stat st;
  int missing;
  textprintf(path, pathmax, "%ssystem/freealias", config.boxdir);
  FILE *file = openstatefile(path, &st, &missing);
  if (!file) {
    textprintf(path, pathmax, "%ssystem/freealias", config.tarndir);
    file = openstatefile(path, &st, &missing);
  }
  if (!file) return;
  textt want;
  textcopy(want, menu);
  char key[textmax + 1], value[textmax + 1];
  while (readconfigline(file, key, value, textmax) == 0) {
    if (strcasecmp(key, want) == 0) {
      // An alias that could not stand in a key of the "free" file is ignored.
      if (value[0] && freekeytextok(value)) textcopy(dst, value, textmax);
      break;
    }
  }
  fclose(file);
}

long getfreedata(userprofilet &user, const char *kind, const char *menu) {
  char path[pathmax + 1];
  if (userfile(user, "free", path) != 0) return 0;
  std::vector<freeentryt> entries;
  struct stat st;
  if (readfree(path, entries, &st) != 0) return 0;
  textt key;
  if (freekey(kind, menu, key) != 0) return 0;
  long i = findfree(entries, key);
  if (i < 0) return 0;
  long n = numberof(entries[i].value);
  return n > 0 ? n : 0;
}

long chargefreedata(userprofilet &user, const char *kind, const char *menu, long seconds) {
  static const char source[] = "chargefreedata";
  if (seconds < 1) return 0;
  freefilet f;
  if (f.open(user, kind, menu, source) != 0) return seconds;
  long rest = seconds;
  if (f.state == 2)
    logf.printf(source, "Warnung: \"%s\" ist fehlerhaft, Freizeit f\x81r %s nicht genutzt, %ld Sekunden berechnet!",
                f.path, menu, seconds);
  if (f.state == 0) {
    long i = findfree(f.entries, f.key);
    long free = i < 0 ? 0 : numberof(f.entries[i].value);
    if (free >= 1) {
      long used = seconds < free ? seconds : free;
      if (f.write(free - used) == 0)
        rest = seconds - used;
      else
        logf.printf(source, "Fatal: \"%s\" kann nicht geschrieben werden, Freizeit f\x81r %s nicht genutzt, %ld Sekunden berechnet!",
                    f.path, menu, seconds);
    }
  }
  f.close();
  return rest;
}

int givebackfreedata(userprofilet &user, const char *kind, const char *menu, long seconds) {
  static const char source[] = "givebackfreedata";
  if (seconds < 1) return 0;
  freefilet f;
  int r = 1;
  if (f.open(user, kind, menu, source) == 0) {
    if (f.state != 2) {
      long i = findfree(f.entries, f.key);
      long free = i < 0 ? 0 : numberof(f.entries[i].value);
      if (free < 0) free = 0;
      r = f.write(free > LONG_MAX - seconds ? LONG_MAX : free + seconds);
    }
    f.close();
  }
  if (r != 0)
    logf.printf(source, "Fatal: %ld Sekunden Freizeit f\x81r %s von %s nicht zur\x81\x63kgegeben!", seconds,
                menu, user.name);
  return r;
}

int checkchargemenu(userprofilet &user, gruppent &group, const char *menu, char *msg) {
  msg[0] = 0;
  chargeinfopt info;
  if (readchargeinfo(user, menu, info) != 0) {
    textcopy(msg, "Access denied!", textmax);
    return 1;
  }
  if (getfreedata(user, "freetime", menu) < 1) {
    int32_t price;
    uint8_t scale;
    parse_currency_string(info.get("unitprice"), &price, &scale);
    if (price != 0 && user.check_ueberzogen(&group)) {
      textcopy(msg, "Konto leer!", textmax);
      return 1;
    }
  }
  return 0;
}

int chargemenu(userprofilet &user, const char *menu, const char *text, long start, long end,
               buchungt *booking) {
  static const char source[] = "chargemenu";
  if (end <= start) end = start == LONG_MAX ? start : start + 1;
  long duration;
  if (__builtin_sub_overflow(end, start, &duration) || duration < 1) duration = 1;
  chargeinfopt info;
  if (readchargeinfo(user, menu, info) != 0) {
    logf.printf(source, "Failed to charge %ld seconds to user %s for menu %s: no charge profile",
                duration, user.name, menu);
    return 1;
  }
  long unit = static_cast<long>(profilenumber(info.get("unit")));
  if (unit < 1) unit = 1;
  long display = static_cast<long>(profilenumber(info.get("displayunit")));
  if (display < 0) display = 0;
  long shown = display ? display : unit;
  if (display > unit) unit = display;
  long charged = unit_round(duration, shown);
  if (charged < 1) return 2;

  int32_t unitprice;
  uint8_t scale;
  parse_currency_string(info.get("unitprice"), &unitprice, &scale);
  // The dearest outcome (nothing free) must fit the booking's 32 bits;
  // checked before any free time is spent.
  long long most = static_cast<long long>(unit_round(charged, unit) / unit) * unitprice;
  if (unit_round(charged, unit) == LONG_MAX || most > INT32_MAX || most < INT32_MIN) {
    logf.printf(source, "Failed to charge %ld seconds to user %s for menu %s: price too large",
                duration, user.name, menu);
    return 1;
  }

  long rest = chargefreedata(user, "freetime", menu, charged);
  long billed = unit_round(rest, unit);
  long long price = billed < 1 ? 0 : static_cast<long long>(billed / unit) * unitprice;
  if (price < 1 && charged == billed) return 2;

  textt usage;
  if (shown == 60 && unit == 60) {
    if (charged == billed)
      textprintf(usage, textmax, "%ldm", charged / 60);
    else
      textprintf(usage, textmax, "%ldm, davon %ld frei", charged / 60, (charged - billed) / 60);
  } else {
    if (rest == charged)
      textprintf(usage, textmax, "%lds", charged);
    else
      textprintf(usage, textmax, "%lds, davon %ld frei", charged, charged - rest);
  }
  time_t from = static_cast<time_t>(start), to = static_cast<time_t>(end);
  struct tm a {}, b {};
  localtime_r(&from, &a);
  localtime_r(&to, &b);
  buchungt entry;
  textprintf(entry.text, buchungtextmax, "%02d:%02d-%02d:%02d %s (%s)", a.tm_hour, a.tm_min,
             b.tm_hour, b.tm_min, text ? text : "", usage);
  textcopy(entry.counterpart, "sysop");
  textprintf(entry.category, textmax, "MENU.%s", menu);
  entry.vat = static_cast<uint32_t>(config.mwstsatz);
  entry.credit = 0;
  entry.amount = static_cast<int32_t>(price);
  entry.scale = scale;
  if (user.dobuchung(&entry) != 0) {
    logf.printf(source, "Fatal: %s nicht gebucht f\x81r %s, Men\x81 %s: %s",
                currency_string(usage, entry.amount, entry.scale), user.name, menu, entry.text);
    // The free time spent on a charge that was not booked goes back.
    givebackfreedata(user, "freetime", menu, charged - rest);
    return 1;
  }
  if (booking) *booking = entry;
  return 0;
}
