// The user profile: its keys and written form, the password encoding, the
// account (amount texts, overdraft check, bookings) and creating and
// retiring users.
#include "userprofile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "config.h"
#include "log.h"

namespace {

// The longest password that the encoding keeps: "A" and two letters per
// byte must fit into 99 characters.
constexpr size_t passwordmax = (textmax - 1) / 2;

// Current time as the profiles store it.
uint32_t now32() { return static_cast<uint32_t>(::time(nullptr)); }

// key equals name ignoring ASCII case.
bool is(const char *key, const char *name) { return strcasecmp(key, name) == 0; }

// Writes "key=value\n" when value is not empty.
void textline(FILE *file, const char *key, const char *value) {
  if (value[0]) writeprofileline(file, key, value);
}

// Index of name in a type table for the user profile's 8-bit members, or -1.
int typeindex(const stringarrayt &db, const char *name) {
  // Accepted indexes stop at 255 because netztyp, packer and protokoll are uint8_t. Index 256
  // would otherwise wrap to entry 0, so it is reported as unknown instead.
  int i = db.index(name);
  return i >= 0 && i <= UINT8_MAX ? i : -1;
}

// Takes a time that must not lie in the future: a later one is logged under
// source and replaced by now.
uint32_t pasttime(const char *value, const char *what, const char *source) {
  uint32_t t = static_cast<uint32_t>(profilenumber(value));
  uint32_t now = now32();
  // A time equal to now is kept. Only a strictly later one is logged and replaced.
  if (t > now) {
    logf.printf(source, "Warnung: %s war in der Zukunft", what);
    t = now;
  }
  return t;
}

// ASCII lower case of one byte, without branches on the byte's value.
unsigned char asciilower(unsigned char c) {
  // Unsigned, so that bytes below "A" do not count as capitals.
  unsigned upper = static_cast<unsigned>(static_cast<unsigned>(c) - 'A' <= 'Z' - 'A');
  // Example: 'Q' (0x51) gives c - 'A' = 16 ≤ 25, so upper = 1 and 1 << 5 = 0x20 is ORed in, giving
  // 'q' (0x71). Any byte below 'A' wraps to a huge unsigned value, so it leaves upper at 0.
  return static_cast<unsigned char>(c | (upper << 5));
}

// Compares a and b (each at most textmax bytes) ignoring ASCII case, in a
// time that does not depend on where they differ. true when equal.
bool sametext(const char *a, const char *b) {
  // Both buffers are zero-filled, so every byte past the end of the shorter text compares as zero
  // against the other text.
  unsigned char pa[textmax + 1] = {0}, pb[textmax + 1] = {0};
  size_t la = textcopy(reinterpret_cast<char *>(pa), a, textmax);
  size_t lb = textcopy(reinterpret_cast<char *>(pb), b, textmax);
  // The lengths returned by textcopy are folded into diff as well. Texts of different lengths
  // therefore never compare equal.
  unsigned diff = static_cast<unsigned>(la ^ lb);
  // The loop always runs over the whole buffer and never stops at the first difference. This is
  // what keeps the running time independent of where the texts differ.
  for (size_t i = 0; i < sizeof pa; ++i)
    diff |= static_cast<unsigned>(asciilower(pa[i]) ^ asciilower(pb[i]));
  return diff == 0;
}

// Appends one booking line to an open journal file and forces it to disk.
// 0 = written, 1 = write error.
int appendbooking(int fd, const buchungt &booking) {
  // Writing through a duplicate means fclose closes only the copy. The caller's fd stays open for
  // the fsync below and for the ftruncate in dobuchung.
  FILE *file = fdopen(dup(fd), "a");
  if (file == nullptr) return 1;
  int r = booking.write(file);
  // A failed flush or close also counts as a write error, because buffered data may not have
  // reached the file.
  if (fflush(file) != 0) r = 1;
  if (fclose(file) != 0) r = 1;
  // fsync goes through the original fd, which shares its open file description with the duplicate.
  // It runs only when everything before it succeeded.
  if (r == 0 && fsync(fd) != 0) r = 1;
  return r;
}

// Opens path for appending (created with mode 0600); -1 on failure.
int openjournal(const char *path) {
  // Never through a link or into a FIFO; a missing journal is made exclusively.
  int fd = openregular(path, O_WRONLY | O_APPEND);
  // Only a missing file leads to creation. Any other failure of openregular is returned as -1
  // unchanged.
  if (fd < 0 && errno == ENOENT)
    fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  return fd;
}

}  // namespace

int lockuserprofile(const char *name) {
  // A box without its lock directory yet gets one, so that taking the lock
  // does not fail for want of it.
  patht dir;
  textcopy(dir, config.boxdir);
  textappend(dir, "lock");
  // The result is ignored, so an existing directory (EEXIST) does no harm. Any real failure shows
  // up as a failure of ::lock.
  mkdir(dir, 0700);
  return ::lock(userprofilelock, name);
}

int unlockuserprofile(const char *name) { return ::unlock(userprofilelock, name); }

// ---- amounts ----

long long rescale(long long value, int from, int to) {
  // Example: rescale(125, 2, 4) gives 12500. The overflow checks run before each multiplication,
  // so a value that would leave the range is clamped instead of wrapping.
  while (to > from) {
    if (value > LLONG_MAX / 10) return LLONG_MAX;
    if (value < LLONG_MIN / 10) return LLONG_MIN;
    value *= 10;
    ++from;
  }
  while (to < from) {
    // Division truncates toward zero: rescale(12599, 4, 2) gives 125, and rescale(-12599, 4, 2)
    // gives -125.
    value /= 10;
    --from;
  }
  return value;
}

char *currency_string(char *dst, int32_t amount, uint8_t scale, int withsymbol) {
  // The number of decimals shown is the larger of the amount's own scale and the configured scale,
  // so no stored digit is ever dropped.
  unsigned digits = scale > config.currency_scale ? scale : config.currency_scale;
  // The magnitude as decimal digits, at least scale + 1 of them, so that the
  // split into whole part and decimals needs no power of ten.
  char number[300];
  // Negating in unsigned arithmetic keeps INT32_MIN correct. 0ULL - (unsigned long
  // long)(-2147483648LL) gives 2147483648, which signed negation of an int32_t could not hold.
  unsigned long long magnitude =
      amount < 0 ? 0ULL - static_cast<unsigned long long>(static_cast<long long>(amount))
                 : static_cast<unsigned long long>(amount);
  // Zero padding to scale + 1 digits guarantees at least one whole digit. Example: amount 5 at
  // scale 2 becomes "005". Even scale 255 gives 256 digits, which fits number[300].
  int len = snprintf(number, sizeof number, "%0*llu", static_cast<int>(scale) + 1,
                     magnitude);
  // Example: -1234 at scale 2 gives number "1234" and whole = 2, which yields "-12" followed by
  // ",34".
  size_t whole = static_cast<size_t>(len) - scale;
  char out[600];
  size_t o = 0;
  if (amount < 0) out[o++] = '-';
  memcpy(out + o, number, whole);
  o += whole;
  // Only when both the scale and config.currency_scale are 0 is the text written without a comma.
  if (digits > 0) {
    out[o++] = ',';
    memcpy(out + o, number + whole, scale);
    o += scale;
    // Trailing zeros bring the decimals up to the configured scale. Example: 5 at scale 0 with
    // currency_scale 2 gives "5,00".
    for (unsigned i = scale; i < digits; ++i) out[o++] = '0';
  }
  out[o] = '\0';
  if (withsymbol) {
    textappend(out, " ", sizeof out - 1);
    textappend(out, config.currency_symbol, sizeof out - 1);
  }
  // The result is cut to textmax, so a long currency symbol may be shortened.
  textcopy(dst, out, textmax);
  return dst;
}

char *currency_string(char *dst, int32_t amount, uint8_t scale) {
  return currency_string(dst, amount, scale, 0);
}

char *currency_string_s(char *dst, int32_t amount, uint8_t scale) {
  return currency_string(dst, amount, scale, 1);
}

int parse_currency_string(const char *text, int32_t *amount, uint8_t *scale) {
  // A null text is read as the empty text, which gives amount 0 and scale 0.
  const char *p = text ? text : "";
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (value <= INT32_MAX) value = value * 10 + (*p - '0');
  int places = 0;
  // The separator is searched for anywhere in the rest of the text, not only right after the whole
  // digits.
  const char *sep = strpbrk(p, ".,");
  if (sep) {
    for (const char *q = sep + 1; *q >= '0' && *q <= '9' && places < 9; ++q) {
      // The decimals extend the same integer. Example: "12,5" gives 125 with 1 place, and "-3.07"
      // gives -307 with 2 places.
      value = value * 10 + (*q - '0');
      if (value > INT32_MAX) value = INT32_MAX;
      ++places;
    }
  }
  // The clamp is needed when there were no decimals, because the whole-digit loop can leave value
  // above INT32_MAX. INT32_MAX negated still fits int32_t.
  if (value > INT32_MAX) value = INT32_MAX;
  *amount = static_cast<int32_t>(negative ? -value : value);
  *scale = static_cast<uint8_t>(places);
  return 0;
}

// ---- directories ----

int renamedirectory(const char *dir, const char *name) {
  // A path cut to its room would name another directory: such a directory
  // is not touched.
  if (dir == nullptr || name == nullptr || strlen(dir) + strlen(name) > pathmax) return 1;
  patht from;
  textcopy(from, dir);
  textappend(from, name);
  struct stat st;
  // Only an existing dir + name is renamed. A missing one returns 1 before any target name is
  // tried.
  if (stat(from, &st) != 0) return 1;
  for (unsigned long n = 0; n < 1000000; ++n) {
    char to[pathmax + 1];
    // Example: dir "/box/user/" and name "otto" give the targets "/box/user/_otto.0",
    // "/box/user/_otto.1", and so on.
    int len = snprintf(to, sizeof to, "%s_%s.%lu", dir, name, n);
    if (len < 0 || static_cast<size_t>(len) > pathmax) return 1;
    // Taken names are skipped cheaply here. The check alone does not close the race, which is why
    // the rename below uses RENAME_NOREPLACE.
    if (access(to, F_OK) == 0) continue;
    // RENAME_NOREPLACE: a directory created under that name meanwhile is
    // never replaced; the next number is tried instead.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) continue;
    // EINVAL is taken to mean the flag is not supported here. A plain rename without the
    // no-replace guarantee is done instead, and its result decides.
    if (errno == EINVAL) return rename(from, to) == 0 ? 0 : 1;
    return 1;
  }
  // All one million suffixes were taken.
  return 1;
}

// ---- userprofilet ----

userprofilet::userprofilet() { userprofilet::clear(); }

void userprofilet::clear() {
  // A fresh profile is "locked", so verifylogin refuses every password until a password is set.
  textcopy(cryptedpassword, "locked");
  vorname[0] = nachname[0] = firma[0] = strasse[0] = ort[0] = '\0';
  chatanrede[0] = alias[0] = '\0';
  memset(internalflags, 0, sizeof internalflags);
  memset(userflags, 0, sizeof userflags);
  anrede = 0;
  konto = 0;
  konto_scale = 2;
  kontoueberzug = 0;
  buchungsnummer = 0;
  oberflaeche = 0;
  // -1 means no group. dowrite and get test for it before looking up config.groupdb.
  gruppe = -1;
  anschriftfrei = 0;
  vertretung[0] = '\0';
  letzteranruf = 0;
  eintragsdatum = 0;
  anrufe = 0;
  // 24 is the default. dowrite leaves Lines out of the file when it still has this value.
  lines = 24;
  usecolor = 0;
  nachrichtenanzeige = 0;
  dogastsettings = 0;
  charset = 0;
  slipaddr = 0;
  neuegruppeam = 0;
  neuegruppe = -1;
  netztyp = packer = protokoll = 0;
  allemps = 0;
  system = 0;
  maxlen = 0;
  domains[0] = primarydomain[0] = maps[0] = telefon_data[0] = '\0';
  profilet::clear();
}

void userprofilet::makepath() {
  // The trailing "/" lets callers append file names directly, such as "konto", "auszug" or "mail".
  path[0] = '\0';
  textappend(path, config.boxdir);
  textappend(path, "user/");
  textappend(path, name);
  textappend(path, "/");
}

int userprofilet::set(const char *key, const char *value) {
  static const char source[] = "userprofilet::set";
  auto number = [value] { return profilenumber(value); };

  // Flag keys are tried first, so a flag name can never reach the member keys below.
  if (setflagkey(key, value, internalflags, userflags, filename, source)) return 0;
  if (is(key, "password") || is(key, "passwort")) {
    // Only the encoded form is stored; the plain password is never kept.
    cryptpassword(value, cryptedpassword);
  } else if (is(key, "cryptedpassword") || is(key, "cryptedpasswort")) {
    textcopy(cryptedpassword, value);
  } else if (is(key, "realname")) {
    // The name is split at the last blank: "Hans Peter Muster" gives vorname "Hans Peter" and
    // nachname "Muster". Without a blank only nachname is set, and vorname keeps its old value.
    const char *blank = strrchr(value, ' ');
    if (blank == nullptr) {
      textcopy(nachname, value);
    } else {
      size_t n = static_cast<size_t>(blank - value);
      // The first-name part is capped at textmax bytes so the memcpy fits vorname.
      if (n > textmax) n = textmax;
      memcpy(vorname, value, n);
      vorname[n] = '\0';
      const char *last = blank + 1;
      while (*last == ' ') ++last;
      textcopy(nachname, last);
    }
  } else if (is(key, "alias")) {
    textcopy(alias, value);
  } else if (is(key, "vorname")) {
    textcopy(vorname, value);
  } else if (is(key, "nachname")) {
    textcopy(nachname, value);
  } else if (is(key, "firma")) {
    textcopy(firma, value);
  } else if (is(key, "strasse")) {
    textcopy(strasse, value);
  } else if (is(key, "ort")) {
    textcopy(ort, value);
  } else if (is(key, "anrede")) {
    anrede = static_cast<uint8_t>(number());
  } else if (is(key, "chatanrede")) {
    textcopy(chatanrede, value);
  } else if (is(key, "oberflaeche")) {
    oberflaeche = static_cast<uint8_t>(number());
  } else if (is(key, "konto")) {
    konto = static_cast<int32_t>(number());
  } else if (is(key, "konto.scale")) {
    konto_scale = static_cast<uint8_t>(number());
  } else if (is(key, "kontoueberzug")) {
    kontoueberzug = static_cast<uint8_t>(number());
  } else if (is(key, "buchungsnummer")) {
    buchungsnummer = static_cast<uint32_t>(number());
  } else if (is(key, "gruppe")) {
    // The name is stored as the index that the group table returns for it.
    gruppe = config.groupdb.index(value);
  } else if (is(key, "anschriftfrei")) {
    anschriftfrei = static_cast<uint8_t>(number());
  } else if (is(key, "vertretung")) {
    textcopy(vertretung, value);
  } else if (is(key, "neuegruppe")) {
    neuegruppe = config.groupdb.index(value);
  } else if (is(key, "neuegruppeam")) {
    neuegruppeam = static_cast<uint32_t>(number());
  } else if (is(key, "letzteranruf")) {
    // Times in the future are replaced by now. Only the log source differs between letzteranruf
    // and eintragsdatum.
    letzteranruf = pasttime(value, "letzteranruf", "userprofilet::set");
  } else if (is(key, "anrufe")) {
    anrufe = static_cast<uint32_t>(number());
  } else if (is(key, "eintragsdatum")) {
    eintragsdatum = pasttime(value, "eintragsdatum", "userprofilet::read");
  } else if (is(key, "lines")) {
    lines = static_cast<uint16_t>(number());
  } else if (is(key, "usecolor")) {
    usecolor = static_cast<uint8_t>(number());
  } else if (is(key, "dogastsettings")) {
    dogastsettings = static_cast<uint8_t>(number());
  } else if (is(key, "nachrichtenanzeige")) {
    nachrichtenanzeige = static_cast<uint8_t>(number());
  } else if (is(key, "charset")) {
    charset = static_cast<charsett>(number());
  } else if (is(key, "slipaddr")) {
    slipaddr = getinternetaddress(value);
  } else if (is(key, "netztyp")) {
    int i = typeindex(config.nettypedb, value);
    // For an unknown or out-of-range name the error is logged and the member keeps its previous
    // value.
    if (i < 0) logf.printf(source, "Unbekannter Netztyp in Datei %s!", filename);
    else netztyp = static_cast<uint8_t>(i);
  } else if (is(key, "packer")) {
    int i = typeindex(config.netpackerdb, value);
    if (i < 0) logf.printf(source, "Unbekannter Packer in Datei %s!", filename);
    else packer = static_cast<uint8_t>(i);
  } else if (is(key, "protokoll")) {
    int i = typeindex(config.netprotocoldb, value);
    if (i < 0) logf.printf(source, "Unbekanntes Protokoll in Datei %s!", filename);
    else protokoll = static_cast<uint8_t>(i);
  } else if (is(key, "allemps")) {
    allemps = static_cast<uint8_t>(number());
  } else if (is(key, "system")) {
    system = static_cast<uint8_t>(number());
  } else if (is(key, "maxlen")) {
    maxlen = static_cast<uint32_t>(number());
  } else if (is(key, "domains")) {
    textcopy(domains, value);
    // Example: ".example.org; other" skips the leading dot and stops at the first blank, ';' or
    // ',', giving primarydomain "example.org". n is at most the length of domains, so it fits.
    const char *first = domains[0] == '.' ? domains + 1 : domains;
    size_t n = strcspn(first, " ;,");
    memcpy(primarydomain, first, n);
    primarydomain[n] = '\0';
  } else if (is(key, "maps")) {
    textcopy(maps, value);
  } else if (is(key, "telefon_data")) {
    textcopy(telefon_data, value);
  } else {
    return profilet::set(key, value);
  }
  return 0;
}

void userprofilet::get(const char *key, char *dst) {
  const size_t room = textmax + 1;
  if (getflagkey(key, dst, internalflags, userflags, filename, "userprofilet::get"))
    return;
  const char *text = nullptr;
  // The plain password is never given out. This key always reads as the empty text, while
  // "cryptedpassword" gives the encoded form.
  if (is(key, "password") || is(key, "passwort")) text = "";
  else if (is(key, "cryptedpassword") || is(key, "cryptedpasswort")) text = cryptedpassword;
  else if (is(key, "alias")) text = alias;
  else if (is(key, "vorname")) text = vorname;
  else if (is(key, "nachname")) text = nachname;
  else if (is(key, "firma")) text = firma;
  else if (is(key, "strasse")) text = strasse;
  else if (is(key, "ort")) text = ort;
  else if (is(key, "chatanrede")) text = chatanrede;
  else if (is(key, "vertretung")) text = vertretung;
  else if (is(key, "domains")) text = domains;
  else if (is(key, "primarydomain")) text = primarydomain;
  else if (is(key, "maps")) text = maps;
  else if (is(key, "telefon_data")) text = telefon_data;
  if (text) {
    textcopy(dst, text, textmax);
    return;
  }

  struct numbert {
    const char *key;
    unsigned long value;
  };
  // Every unsigned member is widened to unsigned long, so one "%lu" format serves them all.
  const numbert unsignednumbers[] = {
      {"anrede", anrede},         {"oberflaeche", oberflaeche},
      {"kontoueberzug", kontoueberzug}, {"lines", lines},
      {"usecolor", usecolor},     {"dogastsettings", dogastsettings},
      {"nachrichtenanzeige", nachrichtenanzeige}, {"charset", charset},
      {"allemps", allemps},       {"system", system},
      {"neuegruppeam", neuegruppeam}, {"letzteranruf", letzteranruf},
      {"anrufe", anrufe},         {"eintragsdatum", eintragsdatum},
      {"maxlen", maxlen},         {"buchungsnummer", buchungsnummer},
  };
  for (const numbert &n : unsignednumbers) {
    if (is(key, n.key)) {
      snprintf(dst, room, "%lu", n.value);
      return;
    }
  }
  if (is(key, "konto.scale")) {
    // konto.scale and anschriftfrei are printed with "%d" rather than through the unsigned table.
    snprintf(dst, room, "%d", konto_scale);
  } else if (is(key, "anschriftfrei")) {
    snprintf(dst, room, "%d", anschriftfrei);
  } else if (is(key, "konto")) {
    ::currency_string(dst, konto, konto_scale);
  } else if (is(key, "gruppe") || is(key, "neuegruppe")) {
    // "gruppe" reads gruppe and "neuegruppe" reads neuegruppe. A null table entry gives the empty
    // text.
    const char *g = config.groupdb[is(key, "gruppe") ? gruppe : neuegruppe];
    textcopy(dst, g ? g : "", textmax);
  } else if (is(key, "slipaddr")) {
    makeinternetdotaddress(slipaddr, dst);
  } else if (is(key, "netztyp") || is(key, "packer") || is(key, "protokoll")) {
    const char *t = is(key, "netztyp") ? config.nettypedb[netztyp]
                    : is(key, "packer") ? config.netpackerdb[packer]
                                        : config.netprotocoldb[protokoll];
    textcopy(dst, t ? t : "", textmax);
  } else {
    profilet::get(key, dst);
  }
}

void userprofilet::dowrite(FILE *file) {
  privatefile(file);  // it holds the (merely encoded) password
  // The generic lines come first, then the user's lines in a fixed order.
  profilet::dowrite(file);
  writeprofileflags(file, userflags, userflagcount, config.userflagdb, "Userflag");
  writeprofileflags(file, internalflags, internalflagcount, config.internalflagdb,
                    "Internalflag");
  // CryptedPassword is always written, including "locked" and "none". Most other members are
  // written only when set.
  writeprofileline(file, "CryptedPassword", cryptedpassword);
  textline(file, "Alias", alias);
  textline(file, "Vorname", vorname);
  textline(file, "Nachname", nachname);
  textline(file, "Firma", firma);
  textline(file, "Strasse", strasse);
  textline(file, "Ort", ort);
  if (oberflaeche) fprintf(file, "Oberflaeche=%u\n", oberflaeche);
  if (anrede) fprintf(file, "Anrede=%u\n", anrede);
  if (kontoueberzug) fprintf(file, "Kontoueberzug=%u\n", kontoueberzug);
  // Konto and Konto.scale are always written, even when the balance is 0.
  fprintf(file, "Konto=%ld\n", static_cast<long>(konto));
  fprintf(file, "Konto.scale=%d\n", konto_scale);
  if (buchungsnummer)
    fprintf(file, "Buchungsnummer=%lu\n", static_cast<unsigned long>(buchungsnummer));
  textline(file, "ChatAnrede", chatanrede);
  // The group is written by name. set() maps the name back to an index through config.groupdb.
  if (gruppe >= 0 && config.groupdb[gruppe])
    writeprofileline(file, "Gruppe", config.groupdb[gruppe]);
  if (anschriftfrei) fprintf(file, "Anschriftfrei=%u\n", anschriftfrei);
  textline(file, "Vertretung", vertretung);
  if (neuegruppe >= 0 && config.groupdb[neuegruppe])
    writeprofileline(file, "Neuegruppe", config.groupdb[neuegruppe]);
  const struct {
    const char *key;
    uint32_t value;
  } times[] = {{"Neuegruppeam", neuegruppeam},
               {"Letzteranruf", letzteranruf},
               {"Anrufe", anrufe},
               {"Eintragsdatum", eintragsdatum}};
  for (const auto &t : times)
    if (t.value) fprintf(file, "%s=%lu\n", t.key, static_cast<unsigned long>(t.value));
  // Lines is written only when it differs from its default of 24.
  if (lines != 24) fprintf(file, "Lines=%u\n", lines);
  if (usecolor) fprintf(file, "Usecolor=%u\n", usecolor);
  if (dogastsettings) fprintf(file, "Dogastsettings=%u\n", dogastsettings);
  // Any nonzero value is written as 1.
  if (nachrichtenanzeige) fputs("Nachrichtenanzeige=1\n", file);
  if (charset) fprintf(file, "Charset=%u\n", static_cast<unsigned>(charset));
  if (slipaddr) {
    textt dotted;
    fprintf(file, "Slipaddr=%s\n", makeinternetdotaddress(slipaddr, dotted));
  }
  const char *t;
  // Index 0 is never written, so entry 0 of each table is the value that stays after clear().
  if (netztyp && (t = config.nettypedb[netztyp])) writeprofileline(file, "Netztyp", t);
  if (packer && (t = config.netpackerdb[packer])) writeprofileline(file, "Packer", t);
  if (protokoll && (t = config.netprotocoldb[protokoll]))
    writeprofileline(file, "Protokoll", t);
  if (allemps) fprintf(file, "Allemps=%u\n", allemps);
  if (system) fprintf(file, "System=%u\n", system);
  textline(file, "Maps", maps);
  textline(file, "Domains", domains);
  textline(file, "Telefon_Data", telefon_data);
}

int userprofilet::add() {
  makepath();
  patht dir;
  textcopy(dir, path);
  size_t n = strlen(dir);
  // The trailing "/" from makepath is dropped for mkdir.
  if (n > 0 && dir[n - 1] == '/') dir[n - 1] = '\0';
  // mkdir fails when the directory already exists, so an existing user is never overwritten. Later
  // failures leave the created directory in place.
  if (mkdir(dir, 0700) != 0) return 1;
  if (write() != 0) return 1;
  patht mail;
  textcopy(mail, path);
  textappend(mail, "mail");
  return mkdir(mail, 0700) == 0 ? 0 : 1;
}

int userprofilet::del() {
  patht userdir;
  textcopy(userdir, config.boxdir);
  textappend(userdir, "user/");
  // A missing or unmovable user directory fails the whole call. The homepage rename that follows
  // has its result ignored.
  if (renamedirectory(userdir, name) == 1) return 1;
  if (config.homepage_dir[0]) renamedirectory(config.homepage_dir, name);
  return 0;
}

// ---- passwords ----

char *userprofilet::cryptpassword(const char *plain, char *dst) {
  // Both null and the empty text encode to "none", which verifylogin treats as "no password".
  if (plain == nullptr || plain[0] == '\0') {
    textcopy(dst, "none", textmax);
    return dst;
  }
  size_t o = 0;
  dst[o++] = 'A';
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(plain);
       *p && o + 2 <= textmax; ++p) {
    dst[o++] = static_cast<char>('A' + (*p >> 4));
    // Each byte becomes two letters, one per nibble. Example: "ab" (0x61, 0x62) encodes to
    // "AGBGC".
    dst[o++] = static_cast<char>('A' + (*p & 0x0F));
  }
  dst[o] = '\0';
  return dst;
}

char *userprofilet::uncryptpassword(const char *encoded, char *dst) {
  size_t o = 0;
  // A text that does not start with "A" (such as "locked" or "none") decodes to the empty text.
  if (encoded && encoded[0] == 'A') {
    for (const char *p = encoded + 1; p[0] && p[1] && o < textmax; p += 2)
      dst[o++] = static_cast<char>((p[0] - 'A') * 16 + (p[1] - 'A'));
  }
  dst[o] = '\0';
  return dst;
}

int userprofilet::verifylogin(const char *password) const {
  if (password == nullptr) password = "";
  // A "locked" account refuses every password, including the empty one.
  if (strcmp(cryptedpassword, "locked") == 0) return 1;
  // Only the empty password opens an account whose password is "none".
  if (strcmp(cryptedpassword, "none") == 0) return password[0] ? 1 : 0;
  textt stored;
  uncryptpassword(cryptedpassword, stored);
  // A damaged entry that decodes to nothing must not open the account to
  // the empty password: only "none" means "no password".
  if (stored[0] == '\0') return 1;
  // Only the first bytes of a password are kept when it is encoded, so
  // only those are compared.
  char given[passwordmax + 1];
  // The given password is cut to passwordmax, the same length the encoding keeps.
  textcopy(given, password, passwordmax);
  // sametext ignores ASCII case, so "Secret" and "SECRET" both match a stored "secret".
  return sametext(stored, given) ? 0 : 1;
}

// ---- account ----

char *userprofilet::currency_string(char *dst) const {
  return ::currency_string(dst, konto, konto_scale, 0);
}

char *userprofilet::currency_string_s(char *dst) const {
  return ::currency_string(dst, konto, konto_scale, 1);
}

bool userprofilet::check_ueberzogen(gruppent *group) {
  // A positive balance, or permission for unlimited overdraft, is never overdrawn. A balance of
  // exactly 0 goes on to the limit checks.
  if (kontoueberzug != 0 || konto >= 1) return false;
  textt amount, scale;
  // The debt is the balance's magnitude when negative, else 0.
  long long debt = konto < 0 ? -static_cast<long long>(konto) : 0;
  get("credit.amount", amount);
  // A limit in the user's own profile decides alone, and any group limit is then ignored.
  if (amount[0]) {
    get("credit.scale", scale);
    long long limit = profilenumber(amount);
    int lscale = static_cast<uint8_t>(profilenumber(scale));
    int s = konto_scale > lscale ? konto_scale : lscale;
    // Both sides are compared at the larger scale. Example: debt 1250 at scale 2 (12,50) against
    // limit 10 at scale 0 gives 1250 > 1000, so the account is overdrawn. A debt equal to the
    // limit is not overdrawn.
    return rescale(debt, konto_scale, s) > rescale(limit, lscale, s);
  }
  if (group) {
    group->get("credit.amount", amount);
    if (amount[0]) {
      group->get("credit.scale", scale);
      long long limit = profilenumber(amount);
      int lscale = static_cast<uint8_t>(profilenumber(scale));
      int s = konto_scale > lscale ? konto_scale : lscale;
      // Under a group limit, only a debt strictly below the limit is not overdrawn. A debt equal
      // to it falls through to true.
      if (rescale(debt, konto_scale, s) < rescale(limit, lscale, s)) return false;
    }
  }
  // With no limit found anywhere, a balance of 0 or below counts as overdrawn.
  return true;
}

int userprofilet::dobuchung(buchungt *booking) {
  static const char source[] = "userprofilet::buchung";
  // Without the lock nothing is read or written.
  if (lockuserprofile(name) != 0) {
    logf.printf(source, "Fatal: Konto von %s ist gesperrt, Buchung nicht ausgef\x81hrt!",
                name);
    return 1;
  }
  // result stays 1 on every path that jumps to done. Those paths still close the files and release
  // the lock.
  int result = 1;
  int kontofd = -1, auszugfd = -1;
  off_t kontosize = 0, auszugsize = 0;
  patht kontoname, auszugname;
  struct stat st;
  long long balance, value, newbalance;
  uint8_t newscale;

  // The profile on disk is the authority: read it under the lock, so that
  // the number and the balance are those of the last booking.
  if (read() != 0) {
    logf.printf(source, "Fatal: read() failed!");
    goto done;
  }
  if (!iscomplete()) {
    logf.printf(source, "Fatal: Profil %s ist unvollst\x84ndig, Buchung nicht ausgef\x81hrt!",
                filename);
    goto done;
  }
  booking->time = now32();
  // The booking carries the current number. buchungsnummer is incremented only after both journals
  // hold the booking.
  booking->number = buchungsnummer;
  if (booking->text[0] == '\0') textcopy(booking->text, "none");

  // Both at the larger scale; a balance that would leave 32 bits is refused
  // before anything is written.
  balance = konto;
  // Example: balance 1050 at scale 2 and a booking of 5 at scale 0 give value 500. A booking of
  // 125 at scale 3 instead raises the balance to 10500 at scale 3.
  value = booking->amount;
  newscale = konto_scale;
  if (booking->scale > konto_scale) {
    balance = rescale(balance, konto_scale, booking->scale);
    newscale = booking->scale;
  } else if (booking->scale < konto_scale) {
    value = rescale(value, booking->scale, konto_scale);
  }
  newbalance = booking->credit ? balance + value : balance - value;
  // rescale clamps rather than wraps, so any value it could not scale also fails this int32_t
  // range check.
  if (balance < INT32_MIN || balance > INT32_MAX || value < INT32_MIN ||
      value > INT32_MAX || newbalance < INT32_MIN || newbalance > INT32_MAX) {
    logf.printf(source, "Fatal: Kontostand von %s w\x81rde \x81" "berlaufen, Buchung %lu nicht ausgef\x81hrt!",
                name, static_cast<unsigned long>(booking->number));
    goto done;
  }

  makepath();
  textcopy(kontoname, path);
  textappend(kontoname, "konto");
  textcopy(auszugname, path);
  textappend(auszugname, "auszug");
  if ((kontofd = openjournal(kontoname)) < 0) {
    logf.printf(source, "Fatal: Failed to open %s!", kontoname);
    goto done;
  }
  if ((auszugfd = openjournal(auszugname)) < 0) {
    logf.printf(source, "Fatal: Failed to open %s!", auszugname);
    goto done;
  }
  // The journal sizes are taken before appending so that a failed append can be cut back to them.
  kontosize = fstat(kontofd, &st) == 0 ? st.st_size : 0;
  auszugsize = fstat(auszugfd, &st) == 0 ? st.st_size : 0;
  // When the konto append fails, the auszug append is skipped by short-circuit evaluation. Both
  // files are still truncated to their earlier sizes.
  if (appendbooking(kontofd, *booking) != 0 || appendbooking(auszugfd, *booking) != 0) {
    // A half-written booking is taken back from both files, so that neither
    // holds a booking that the balance does not.
    if (ftruncate(kontofd, kontosize) != 0 || ftruncate(auszugfd, auszugsize) != 0)
      logf.printf(source, "Fatal: Buchung %lu von %s in %s/%s nicht zur\x81\x63kgenommen!",
                  static_cast<unsigned long>(booking->number), name, kontoname,
                  auszugname);
    logf.printf(source, "Fatal: Buchung %lu von %s nicht geschrieben!",
                static_cast<unsigned long>(booking->number), name);
    goto done;
  }

  // The balance and the booking number change only after both journal lines are on disk.
  ++buchungsnummer;
  konto = static_cast<int32_t>(newbalance);
  konto_scale = newscale;
  // If the profile cannot be written, the booking stays in both journals and result stays 1. The
  // log records the expected values for reconciliation.
  if (write() != 0) {
    logf.printf(source, "Fatal: write() failed!");
    logf.printf(source,
                "Fatal: Buchung %lu von %s steht in konto und auszug, fehlt aber im "
                "Kontostand (Konto=%lld, Konto.scale=%u, Buchungsnummer=%lu erwartet)!",
                static_cast<unsigned long>(booking->number), name, newbalance,
                newscale, static_cast<unsigned long>(buchungsnummer));
    goto done;
  }
  result = 0;

done:
  // Only descriptors that were actually opened are closed.
  if (kontofd >= 0) close(kontofd);
  if (auszugfd >= 0) close(auszugfd);
  unlockuserprofile(name);
  return result;
}

int userprofilet::formatkonto(FILE *in, FILE *out, const char *style, int crlf,
                              charsett charset) {
  // The member simply forwards to the free formatkonto with the same arguments.
  return ::formatkonto(in, out, style, crlf, charset);
}
