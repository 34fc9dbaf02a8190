// Group, board, bank and client profiles and the shared flag helpers.
#include "profiles.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "log.h"

// Parses base 10 with strtoll, so leading blanks and a sign are taken and trailing text is
// ignored; null gives 0. errno is cleared first so that afterwards it reports only this
// conversion, such as ERANGE on overflow.
long long profilenumber(const char *text) {
  if (text == nullptr) return 0;
  errno = 0;
  return strtoll(text, nullptr, 10);
}

// A null value writes just "key=" and the newline. "a\nb" is written as "a b", so each entry stays
// on one line.
void writeprofileline(FILE *file, const char *key, const char *value) {
  fputs(key, file);
  fputc('=', file);
  for (const char *p = value; p && *p; ++p)
    fputc(*p == '\r' || *p == '\n' ? ' ' : *p, file);
  fputc('\n', file);
}

namespace {

// Index of the flag called flagname in db when it fits count values, else -1.
int flagindex(const stringarrayt &db, const char *flagname, int count) {
  // A name that the table holds beyond the flag array, say at index 150 with count 100, counts as
  // unknown instead of being used as an index past the array.
  int i = db.index(flagname);
  return i >= 0 && i < count ? i : -1;
}

// Logs the warning for an unknown flag name.
void unknownflag(const char *kind, const char *flagname, const char *filename,
                 const char *source) {
  logf.printf(source, "Warnung: Unbekanntes %s \"%s\" in \"%s\" wurde ignoriert",
              kind, flagname, filename);
}

// path = base + middle + name + "/", bounded to the path room.
void buildpath(char *path, const char *base, const char *middle,
               const char *name) {
  // Starts from empty on every call, and each part is appended with pathmax as bound. Base
  // "/box/", middle "gruppen/" and name "gaeste" give "/box/gruppen/gaeste/".
  path[0] = '\0';
  textappend(path, base, pathmax);
  textappend(path, middle, pathmax);
  textappend(path, name, pathmax);
  textappend(path, "/", pathmax);
}

}  // namespace

// The fchmod result is not checked. Each dowrite calls this before it writes any line.
void privatefile(FILE *file) { fchmod(fileno(file), 0600); }

int setprofileflag(uint8_t *flags, int count, const stringarrayt &db,
                   const char *flagname, uint8_t value, const char *kind,
                   const char *filename, const char *source) {
  int i = flagindex(db, flagname, count);
  if (i < 0) {
    unknownflag(kind, flagname, filename, source);
    return 1;
  }
  flags[i] = value;
  return 0;
}

char *getprofileflag(char *dst, const uint8_t *flags, int count,
                     const stringarrayt &db, const char *flagname,
                     const char *kind, const char *filename,
                     const char *source) {
  int i = flagindex(db, flagname, count);
  if (i < 0) unknownflag(kind, flagname, filename, source);
  // i is tested before flags[i], so an unknown name reads no flag and gives "0".
  textcopy(dst, i >= 0 && flags[i] ? "1" : "0", textmax);
  return dst;
}

void writeprofileflags(FILE *file, const uint8_t *flags, int count,
                       const stringarrayt &db, const char *kind) {
  // Only nonzero flags are written, each as 1, so "userflag.Mod=5" reads back as 1 after a write.
  // A null name ends the loop, and flags after it are not written.
  for (int i = 0; i < count; ++i) {
    const char *flagname = db[i];
    if (flagname == nullptr) break;
    if (flags[i]) fprintf(file, "%s.%s=1\n", kind, flagname);
  }
}

int setflagkey(const char *key, const char *value, uint8_t *internalflags,
               uint8_t *userflags, const char *filename, const char *source) {
  // The bare keys take the flag name from the value and set the flag to 1. The dotted keys take
  // the name after the prefix (13 and 9 are the prefix lengths) and store the value's low byte, so
  // "userflag.Mod=256" stores 0. Each branch returns 1 even for an unknown name, so such a key
  // never reaches the generic entries and is gone after the next write.
  if (strcasecmp(key, "internalflag") == 0) {
    setprofileflag(internalflags, internalflagcount, config.internalflagdb, value, 1,
                   "Internalflag", filename, source);
    return 1;
  }
  if (strncasecmp(key, "internalflag.", 13) == 0) {
    setprofileflag(internalflags, internalflagcount, config.internalflagdb, key + 13,
                   static_cast<uint8_t>(profilenumber(value)), "Internalflag",
                   filename, source);
    return 1;
  }
  if (strcasecmp(key, "userflag") == 0) {
    setprofileflag(userflags, userflagcount, config.userflagdb, value, 1,
                   "Userflag", filename, source);
    return 1;
  }
  if (strncasecmp(key, "userflag.", 9) == 0) {
    setprofileflag(userflags, userflagcount, config.userflagdb, key + 9,
                   static_cast<uint8_t>(profilenumber(value)), "Userflag",
                   filename, source);
    return 1;
  }
  return 0;
}

int getflagkey(const char *key, char *dst, const uint8_t *internalflags,
               const uint8_t *userflags, const char *filename,
               const char *source) {
  // Only the dotted form is read here. A bare "userflag" key returns 0 and goes on to the caller's
  // other keys.
  if (strncasecmp(key, "internalflag.", 13) == 0) {
    getprofileflag(dst, internalflags, internalflagcount, config.internalflagdb,
                   key + 13, "Internalflag", filename, source);
    return 1;
  }
  if (strncasecmp(key, "userflag.", 9) == 0) {
    getprofileflag(dst, userflags, userflagcount, config.userflagdb, key + 9,
                   "Userflag", filename, source);
    return 1;
  }
  return 0;
}

// ---- gruppent ----

gruppent::gruppent() { gruppent::clear(); }

void gruppent::clear() {
  memset(internalflags, 0, sizeof internalflags);
  memset(userflags, 0, sizeof userflags);
  security = 0;
  highsecurity = 0;
  netzberechtigung = 0;
  textcopy(mainmenu, "main");
  abs_host[0] = '\0';
  profilet::clear();
}

int gruppent::set(const char *key, const char *value) {
  if (setflagkey(key, value, internalflags, userflags, filename, "gruppent::set"))
    return 0;
  if (strcasecmp(key, "security") == 0) {
    long long v = profilenumber(value);
    // A value of 12 gives 9. A negative value wraps in the cast, -1 giving 255, which the next
    // test brings down to 9 as well.
    security = v > 9 ? 9 : static_cast<uint8_t>(v);
    if (security > 9) security = 9;
    return 0;
  }
  if (strcasecmp(key, "highsecurity") == 0) {
    // No range is kept here. The cast keeps the low byte, so 300 is stored as 44.
    highsecurity = static_cast<uint8_t>(profilenumber(value));
    return 0;
  }
  if (strcasecmp(key, "netzberechtigung") == 0) {
    netzberechtigung = static_cast<uint8_t>(profilenumber(value));
    return 0;
  }
  if (strcasecmp(key, "mainmenu") == 0) {
    textcopy(mainmenu, value);
    return 0;
  }
  if (strcasecmp(key, "abs_host") == 0) {
    // A value over 50 characters is logged and dropped, leaving abs_host unchanged. Exactly 50
    // characters are taken.
    if (strlen(value) > abshostmax) {
      logf.printf("gruppent::set", "FATAL: abs_host zu lang!");
      return 0;
    }
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value);
         *p; ++p) {
      // Bytes of 128 and above are not tested. Each lower byte that netzcharisok rejects, other
      // than '.', is logged, and the value is stored all the same.
      if (*p < 128 && !netzcharisok(*p) && *p != '.')
        logf.printf("gruppent::set", "FATAL: abs_host enth\x84lt ung\x81ltiges Zeichen!");
    }
    textcopy(abs_host, value);
    // After dnstring the host is stored in lower case, so "Host_1.Example.ORG" becomes
    // "host_1.example.org".
    dnstring(abs_host);
    return 0;
  }
  return profilet::set(key, value);
}

void gruppent::get(const char *key, char *dst) {
  if (getflagkey(key, dst, internalflags, userflags, filename, "gruppent::get"))
    return;
  if (strcasecmp(key, "security") == 0) {
    // dst must hold textmax + 1 bytes.
    snprintf(dst, textmax + 1, "%u", security);
  } else if (strcasecmp(key, "highsecurity") == 0) {
    snprintf(dst, textmax + 1, "%u", highsecurity);
  } else if (strcasecmp(key, "netzberechtigung") == 0) {
    snprintf(dst, textmax + 1, "%u", netzberechtigung);
  } else if (strcasecmp(key, "mainmenu") == 0) {
    textcopy(dst, mainmenu, textmax);
  } else if (strcasecmp(key, "abs_host") == 0) {
    textcopy(dst, abs_host, textmax);
  } else {
    profilet::get(key, dst);
  }
}

void gruppent::dowrite(FILE *file) {
  privatefile(file);
  profilet::dowrite(file);
  writeprofileflags(file, userflags, userflagcount, config.userflagdb, "Userflag");
  writeprofileflags(file, internalflags, internalflagcount, config.internalflagdb,
                    "Internalflag");
  fprintf(file, "Security=%u\n", security);
  fprintf(file, "Highsecurity=%u\n", highsecurity);
  fprintf(file, "Netzberechtigung=%u\n", netzberechtigung);
  // The default menu and an empty host are left out, so an empty group writes only the three
  // number lines.
  if (strcmp(mainmenu, "main") != 0) writeprofileline(file, "Mainmenu", mainmenu);
  if (abs_host[0]) writeprofileline(file, "abs_host", abs_host);
}

void gruppent::makepath() { buildpath(path, config.boxdir, "gruppen/", name); }

// ---- brettprofilet ----

brettprofilet::brettprofilet() { brettprofilet::clear(); }

void brettprofilet::clear() {
  betreuer[0] = '\0';
  forceextern = 0;
  // The default type 1 is written even for an otherwise empty board, as "type=1".
  type = 1;
  nntp_server[0] = '\0';
  fs_path[0] = '\0';
  profilet::clear();
}

int brettprofilet::set(const char *key, const char *value) {
  if (strcasecmp(key, "betreuer") == 0) {
    textcopy(betreuer, value);
  } else if (strcasecmp(key, "fs.path") == 0) {
    textcopy(fs_path, value);
  } else if (strcasecmp(key, "nntp.server") == 0) {
    textcopy(nntp_server, value);
  } else if (strcasecmp(key, "forceextern") == 0) {
    forceextern = static_cast<uint8_t>(profilenumber(value));
  } else if (strcasecmp(key, "type") == 0) {
    type = static_cast<int32_t>(profilenumber(value));
  } else if (strcasecmp(key, "usenewssystem") == 0 ||
             strcasecmp(key, "haltentage") == 0 ||
             strcasecmp(key, "haltenanz") == 0) {
    // Settings of an earlier news system; no longer kept.
  } else {
    // Other keys, such as "Fremd", go to profilet::set. The three old keys end above with 0 and
    // are not stored, so a write drops them.
    return profilet::set(key, value);
  }
  return 0;
}

void brettprofilet::dowrite(FILE *file) {
  privatefile(file);
  profilet::dowrite(file);
  if (betreuer[0]) writeprofileline(file, "betreuer", betreuer);
  if (forceextern) fprintf(file, "forceextern=%u\n", forceextern);
  fprintf(file, "type=%u\n", static_cast<unsigned>(type));
  if (fs_path[0]) writeprofileline(file, "fs.path", fs_path);
  if (nntp_server[0]) writeprofileline(file, "nntp.server", nntp_server);
}

// For "/DE/COMM" the path is boxdir + "bretter/DE/COMM/". An empty name stays empty, which gives
// boxdir + "bretter//".
void brettprofilet::makepath() {
  // Board names begin with "/": the first character is skipped, whatever it is.
  buildpath(path, config.boxdir, "bretter/", name[0] ? name + 1 : name);
}

// ---- bankprofilet ----

bankprofilet::bankprofilet() { bankprofilet::clear(); }

void bankprofilet::clear() {
  kontoinhaber[0] = '\0';
  bank[0] = '\0';
  blz[0] = '\0';
  kontonummer[0] = '\0';
  einzugsermaechtigung = 0;
  automatisch_abbuchen = 0;
  abbuchungs_betrag = 0;
  profilet::clear();
}

int bankprofilet::set(const char *key, const char *value) {
  if (strcasecmp(key, "kontoinhaber") == 0) {
    textcopy(kontoinhaber, value);
  } else if (strcasecmp(key, "bank") == 0) {
    textcopy(bank, value);
  } else if (strcasecmp(key, "blz") == 0) {
    textcopy(blz, value);
  } else if (strcasecmp(key, "kontonummer") == 0) {
    textcopy(kontonummer, value);
  } else if (strcasecmp(key, "einzugsermaechtigung") == 0) {
    einzugsermaechtigung = static_cast<uint8_t>(profilenumber(value));
  } else if (strcasecmp(key, "automatisch_abbuchen") == 0) {
    automatisch_abbuchen = static_cast<uint8_t>(profilenumber(value));
  } else if (strcasecmp(key, "abbuchungs_betrag") == 0) {
    // The amount is kept as signed 32 bits, so "-2500" stays -2500. The two switches above keep
    // only their low byte.
    abbuchungs_betrag = static_cast<int32_t>(profilenumber(value));
  } else {
    return profilet::set(key, value);
  }
  return 0;
}

void bankprofilet::dowrite(FILE *file) {
  privatefile(file);
  profilet::dowrite(file);
  // All seven lines are written even when empty or 0, so an unset bank code still gives "blz=".
  writeprofileline(file, "kontoinhaber", kontoinhaber);
  writeprofileline(file, "bank", bank);
  writeprofileline(file, "blz", blz);
  writeprofileline(file, "kontonummer", kontonummer);
  fprintf(file, "einzugsermaechtigung=%u\n", einzugsermaechtigung);
  fprintf(file, "automatisch_abbuchen=%u\n", automatisch_abbuchen);
  fprintf(file, "abbuchungs_betrag=%ld\n", static_cast<long>(abbuchungs_betrag));
}

void bankprofilet::makepath() { buildpath(path, config.boxdir, "user/", name); }

// Built from path as it stands, so makepath must run first. For "hans" the file name ends in
// "user/hans/einzug".
void bankprofilet::makefilename() {
  filename[0] = '\0';
  textappend(filename, path, pathmax);
  textappend(filename, "einzug", pathmax);
}

// ---- clientprofilet ----

void clientprofilet::dowrite(FILE *file) {
  privatefile(file);
  profilet::dowrite(file);
}

void clientprofilet::makepath() {
  // tarndir, not boxdir, is the base, so for "pc1" the path is tarndir + "system/clients/pc1/".
  buildpath(path, config.tarndir, "system/clients/", name);
}
