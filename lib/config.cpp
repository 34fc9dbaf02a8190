// The system configuration: system root, box directory and the settings of
// the root, box and port profiles.
#include "config.h"

#include <arpa/inet.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "log.h"

// The one configuration object of the program; mkboxdir falls back to its boxname.
configt config;

configt::configt() { initialize(); }

void configt::initialize() {
  startdir[0] = 0;
  boxname[0] = 0;
  organisation[0] = 0;
  domain[0] = 0;
  abs_host[0] = 0;
  nettypedb.clear();
  grouptypedb.clear();
  netprotocoldb.clear();
  netpackerdb.clear();
  textcopy(brtunzustellbar, "/SYS/UNZUSTELLBAR/BRT");
  textcopy(prvunzustellbar, "/SYS/UNZUSTELLBAR/PRV");
  textcopy(currency_symbol, "DM");
  mwstsatz = 0;
  currency_scale = 2;
  tzhours = 0;
  tzminutes = 0;
  tzeast = 1;
  sommerzeit = 1;
  static const uint8_t defaultcolors[6] = {16, 16, 7, 4, 15, 1};
  memcpy(colors, defaultcolors, sizeof colors);
  antrag_gruppe[0] = 0;
  antrag_mail[0] = 0;
  archieserver[0] = 0;
  textcopy(defaulturl, "http://www.tarn.de/");
  radius_auth_server = 0;
  radius_acct_server = 0;
  radius_ip_address = 0;
  radius_secret[0] = 0;
  homepage_dir[0] = 0;
  homepage_url[0] = 0;
  homepage_domainsuffix[0] = 0;
  homepage_domainprefix[0] = 0;
  homepage_maxfilesize = 2000000;
  textcopy(webonline_bgcolor, "#c0c0c0");
  textcopy(webonline_thbgcolor, "#ff0000");
  textcopy(webonline_thfcolor, "#ffffff");
  textcopy(webonline_tablebgcolor1, "#efefef");
  textcopy(webonline_tablebgcolor2, "#c9c9c9");
  port = 0;
  boxdir[0] = 0;
  telefon[0] = 0;
  console[0] = 0;
  comport[0] = 0;
  dte = 0;
  public_terminal = 0;
  console_charset = 0;
  slipaddr = 0;
  isdefaultbox = 0;
  prearc_maxsize1 = 5000000;
  prearc_maxsize2 = 500000;
  spoolzcm_checkabs = 1;
  spoolzcn_checkabs = 1;
  // tarndir is taken from the environment anew on every initialize.
  gettarndir();
}

int configt::gettarndir() {
  const char *env = getenv("TARNDIR");
  // An empty TARNDIR counts as unset.
  if (env && *env) {
    // Cut the value so that the "/" always fits: directory names end in "/".
    textcopy(tarndir, env, pathmax - 1);
    textappend(tarndir, "/");
  } else {
    textcopy(tarndir, "/home/tarn/");
  }
  return 0;
}

int configt::tarncd() { return chdir(tarndir); }

int checkboxname(char *value, const char *source) {
  // The length test comes first, so a name that is too long is neither checked byte by byte nor
  // lower-cased.
  if (strlen(value) > 8) {
    logf.printf(source, "FATAL: boxname zu lang!");
    return 1;
  }
  int result = 0;
  for (const unsigned char *p = reinterpret_cast<unsigned char *>(value); *p; p++) {
    // Bytes from 128 up are not checked; each bad ASCII byte logs its own line, so "a.b_c" logs
    // twice.
    if (*p < 128 && !netzcharisok(*p)) {
      logf.printf(source, "FATAL: boxname \"%s\" enth\x84lt ung\x81ltiges Zeichen!", value);
      result = 2;
    }
  }
  // Lower-casing happens even after a bad character; the caller decides whether to keep the value.
  dnstring(value);
  return result;
}

int configt::getboxname(const char *path) {
  FILE *file = fopenregular(path);
  // A profile that cannot be opened just yields no name; read then tries the next profile or fails
  // for want of one.
  if (!file) return 0;
  char key[901], value[901];
  int error = 0;
  int r;
  // Only a result of 2, a malformed line, draws the warning below; any non-zero result ends the
  // loop, so the rest of that file is skipped.
  while ((r = readconfigline(file, key, value, 900)) == 0) {
    if (strcasecmp(key, "boxname") != 0) continue;
    // A name already stored draws a warning, and a valid later entry still replaces it.
    if (boxname[0]) logf.printf("configt::read", "Warnung: boxname ist zweimal definiert!");
    if (checkboxname(value, "configt::read")) error = 1;
    // error never returns to 0, so once one entry is invalid no later entry is stored, even a
    // valid one.
    if (!error) textcopy(boxname, value);
  }
  if (r == 2) logf.printf("configt::read", "Warnung: Fehler in der Konfigurationsdatei!");
  fclose(file);
  return error;
}

// Signed decimal number as atol reads it (blanks and a sign allowed, no
// number gives 0); the caller keeps the low bits.
static long long number(const char *text) { return strtoll(text, nullptr, 10); }

// Checks a domain-like value (domain, abs_host): longer than 50 bytes is an
// error and nothing is stored; every ASCII byte other than a letter, digit,
// "-" or "." is logged as an error. The value is lower-cased, one leading "."
// dropped when dropdot is set, and stored into dst. Returns 1 on an error.
static int takedomain(char *dst, char *value, const char *what, bool dropdot) {
  // Too long returns before storing, so dst keeps its earlier value.
  if (strlen(value) > 50) {
    logf.printf("configt::doread", "FATAL: %s zu lang!", what);
    return 1;
  }
  int error = 0;
  for (const unsigned char *p = reinterpret_cast<unsigned char *>(value); *p; p++) {
    // Dots pass here, unlike in a box name; bad bytes are logged one by one, yet the value is
    // still stored along with the error.
    if (*p < 128 && !netzcharisok(*p) && *p != '.') {
      logf.printf("configt::doread", "FATAL: %s enth\x84lt ung\x81ltiges Zeichen!", what);
      error = 1;
    }
  }
  dnstring(value);
  // Only one leading dot is dropped, after lower-casing: ".Example.ORG" becomes "example.org".
  if (dropdot && *value == '.') value++;
  textcopy(dst, value, textmax);
  return error;
}

// Stores a directory-like value (99 bytes) that ends in "/" unless empty; a
// value of full length loses its last byte to the "/".
static void takedir(char *dst, const char *value) {
  size_t len = textcopy(dst, value, textmax);
  // When the copy filled all textmax bytes there is no room for the "/", so the last byte gives
  // way: 120 bytes are cut to 99, then to 98 plus "/".
  if (len > 0 && dst[len - 1] != '/') {
    if (len == textmax) dst[len - 1] = 0;
    textappend(dst, "/", textmax);
  }
}

int configt::doread(FILE *file, int issystem) {
  char key[901], value[901];
  int error = 0;
  int r;
  while ((r = readconfigline(file, key, value, 900)) == 0) {
    // Keys compare without regard to case against one spelling or either of two, so "MWSTSATZ"
    // matches.
    auto is = [&key](const char *a, const char *b = nullptr) {
      return strcasecmp(key, a) == 0 || (b && strcasecmp(key, b) == 0);
    };
    if (is("boxname")) {
      // A box or port profile may not change the box name; its boxname lines are skipped without a
      // warning.
      if (!issystem) continue;
      int rc = checkboxname(value, "configt::doread");
      if (rc) error = 1;
      // Only a name that was not too long is compared; a name with bad characters still counts as
      // an error but can mark the default box. isdefaultbox is only ever set to 1 here and reset
      // to 0 by initialize.
      if (rc != 1 && value[0] && strcasecmp(value, boxname) == 0) isdefaultbox = 1;
    } else if (is("organisation", "organization")) {
      textcopy(organisation, value);
    } else if (is("domain")) {
      error |= takedomain(domain, value, "domain", true);
    } else if (is("abs_host")) {
      error |= takedomain(abs_host, value, "abs_host", false);
    } else if (is("antrag.gruppe", "antrag_gruppe")) {
      textcopy(antrag_gruppe, value);
    } else if (is("antrag.mail", "antrag_mail")) {
      textcopy(antrag_mail, value);
    } else if (issystem && is("prvunzustellbar", "unzustellbar.prv")) {
      textcopy(prvunzustellbar, value, 39);
    } else if (issystem && is("brtunzustellbar", "unzustellbar.brt")) {
      textcopy(brtunzustellbar, value, 39);
    } else if (is("currency.symbol")) {
      textcopy(currency_symbol, value);
    } else if (is("mwstsatz")) {
      mwstsatz = static_cast<int32_t>(number(value));
    } else if (is("currency.scale")) {
      // The cast keeps the low 8 bits: currency.scale=300 stores 300 - 256 = 44; "  -7" gives -7
      // and "abc" gives 0.
      currency_scale = static_cast<uint8_t>(number(value));
    } else if (is("archieserver")) {
      textcopy(archieserver, value);
    } else if (is("defaulturl")) {
      textcopy(defaulturl, value);
    } else if (is("homepagemaxfilesize", "homepage.maxfilesize")) {
      homepage_maxfilesize = static_cast<int32_t>(number(value));
    } else if (is("homepagedir", "homepage.dir")) {
      takedir(homepage_dir, value);
    } else if (is("homepageurl", "homepage.url")) {
      takedir(homepage_url, value);
    } else if (is("homepage.domainsuffix")) {
      takedir(homepage_domainsuffix, value);
    } else if (is("homepage.domainprefix")) {
      // textcopy returns the stored length, used to remove one trailing ".", so "home." becomes
      // "home".
      size_t len = textcopy(homepage_domainprefix, value);
      if (len > 0 && homepage_domainprefix[len - 1] == '.') homepage_domainprefix[len - 1] = 0;
    } else if (is("webonline.bgcolor")) {
      textcopy(webonline_bgcolor, value);
    } else if (is("webonline.thbgcolor")) {
      textcopy(webonline_thbgcolor, value);
    } else if (is("webonline.thfcolor")) {
      textcopy(webonline_thfcolor, value);
    } else if (is("webonline.tablebgcolor1")) {
      textcopy(webonline_tablebgcolor1, value);
    } else if (is("webonline.tablebgcolor2")) {
      textcopy(webonline_tablebgcolor2, value);
    } else if (is("radius_auth_server", "radius.auth_server")) {
      // Through getinternetaddress a host name gives 0 and a malformed dotted address gives all
      // ones.
      radius_auth_server = getinternetaddress(value);
    } else if (is("radius_acct_server", "radius.acct_server")) {
      radius_acct_server = getinternetaddress(value);
    } else if (is("radius_secret", "radius.secret")) {
      textcopy(radius_secret, value);
    } else if (is("radius_ip_address")) {
      radius_ip_address = getinternetaddress(value);
    } else if (issystem && is("zeitzone")) {
      // accepted; the zone offset is not configurable
    } else if (issystem && is("sommerzeit")) {
      sommerzeit = static_cast<uint8_t>(number(value));
    } else if (is("color.1v")) {
      colors[0] = static_cast<uint8_t>(number(value));
    } else if (is("color.1h")) {
      colors[1] = static_cast<uint8_t>(number(value));
    } else if (is("color.2v")) {
      colors[2] = static_cast<uint8_t>(number(value));
    } else if (is("color.2h")) {
      colors[3] = static_cast<uint8_t>(number(value));
    } else if (is("color.3v")) {
      colors[4] = static_cast<uint8_t>(number(value));
    } else if (is("color.3h")) {
      colors[5] = static_cast<uint8_t>(number(value));
    } else if (is("comport")) {
      textcopy(comport, value);
    } else if (is("console")) {
      textcopy(console, value);
    } else if (is("dte")) {
      dte = static_cast<int32_t>(number(value));
    } else if (is("public_terminal")) {
      public_terminal = static_cast<uint8_t>(number(value));
    } else if (is("console_charset")) {
      console_charset = static_cast<charsett>(number(value));
    } else if (is("telefon")) {
      textcopy(telefon, value);
    } else if (is("slipaddr")) {
      slipaddr = getinternetaddress(value);
    } else if (is("prearc.maxsize1")) {
      prearc_maxsize1 = static_cast<int32_t>(number(value));
    } else if (is("prearc.maxsize2")) {
      prearc_maxsize2 = static_cast<int32_t>(number(value));
    } else if (is("spoolzcm.checkabs")) {
      spoolzcm_checkabs = static_cast<uint8_t>(number(value));
    } else if (is("spoolzcn.checkabs")) {
      spoolzcn_checkabs = static_cast<uint8_t>(number(value));
    } else {
      // Unknown keys only warn and leave error alone, so the file still counts as read.
      logf.printf("configt::doread", "Warnung: Unbekannter Eintrag \"%s\"!", key);
    }
  }
  // A malformed line only warns; the return value carries entry errors alone.
  if (r == 2) logf.printf("configt::doread", "Warnung: Fehler in der Konfigurationsdatei!");
  return error;
}

// Opens path and runs doread on it. Returns -1 when the file cannot be
// opened, else the result of doread.
static int readprofile(configt &c, const char *path, int issystem) {
  // -1 for an unopenable file is kept apart from doread's 1, so read can allow a missing port
  // profile.
  FILE *file = fopenregular(path);
  if (!file) return -1;
  int result = c.doread(file, issystem);
  fclose(file);
  return result;
}

int configt::read(const char *box) {
  // startdir records where the program stood before read moves to tarndir.
  if (!getcwd(startdir, sizeof startdir)) logf.internalerror("configt::read", "getcwd failed");
  // All later paths start with tarndir; this move leaves the working directory at the system root
  // once read returns.
  tarncd();
  char path[pathmax + 1];
  // Without a box argument the port profile is asked first and the root system profile only when
  // the port named none; an invalid name in either fails at once.
  if (!box || !*box) {
    textprintf(path, sizeof path - 1, "%sport/%u/profile", tarndir, static_cast<unsigned>(port));
    if (getboxname(path)) return 1;
    if (!boxname[0]) {
      textprintf(path, sizeof path - 1, "%ssystem/profile", tarndir);
      if (getboxname(path)) return 1;
    }
    if (!boxname[0]) {
      logf.printf("configt::read", "FATAL: Kein Boxname!");
      return 1;
    }
  } else {
    // A given name is only lower-cased, not checked by checkboxname.
    textcopy(boxname, box);
    dnstring(boxname);
  }
  // boxdir must be set before the box profile path below is built from it.
  textprintf(boxdir, pathmax, "%s%s/", tarndir, boxname);
  nettypedb.read();
  netpackerdb.read();
  netprotocoldb.read();
  grouptypedb.read();
  textprintf(path, sizeof path - 1, "%ssystem/profile", tarndir);
  // The root and box profiles must exist: a missing file gives -1, which fails here like an entry
  // error but without a log line.
  if (readprofile(*this, path, 1) != 0) return 1;
  textprintf(path, sizeof path - 1, "%ssystem/profile", boxdir);
  if (readprofile(*this, path, 0) != 0) return 1;
  // The port profile is optional: only an entry error (1) fails. Later doread calls write over the
  // same members, so port beats box and box beats root.
  textprintf(path, sizeof path - 1, "%sport/%u/profile", tarndir, static_cast<unsigned>(port));
  if (readprofile(*this, path, 0) == 1) return 1;
  // The flag and group tables are read once boxdir is known; the tests place their files under the
  // box directory.
  internalflagdb.read();
  userflagdb.read();
  groupdb.read();
  return 0;
}

void mkboxdir(char *dst, const char *name) {
  if (!name || !*name) name = config.boxname;
  // Copy first: name may share its buffer with dst. Only the whole path is
  // cut to pathmax, not the name on its own.
  patht box;
  textcopy(box, name);
  // textprintf cuts the whole path at pathmax, so with a very long name the trailing "/" is lost
  // first.
  textprintf(dst, pathmax, "%s%s/", config.tarndir, box);
}

uint32_t getinternetaddress(const char *text) {
  // A text not starting with a digit, the empty string included, gives 0 without calling
  // inet_addr.
  if (!text || *text < '0' || *text > '9') return 0;
  return static_cast<uint32_t>(inet_addr(text));
}

char *makeinternetdotaddress(uint32_t address, char *dst) {
  struct in_addr a;
  a.s_addr = address;
  char buf[INET_ADDRSTRLEN];
  // If inet_ntop fails, dst gets an empty string.
  if (!inet_ntop(AF_INET, &a, buf, sizeof buf)) buf[0] = 0;
  textcopy(dst, buf, textmax);
  return dst;
}
