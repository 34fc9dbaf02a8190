/*
 * Exercises userprofilet end to end against files in a temporary tree: profile lines are read
 * through set into members or generic entries, looked up through get, and written back by write in
 * a fixed order that leaves out default values. Every profile test first builds a box, which puts
 * the system, flag, group and user files and reads the "demo" configuration, and only then names
 * the user hans and calls read. Further tests cover password encoding and login checks, currency
 * formatting, parsing and rescaling, the overdraft rule with user and group credit lines, bookings
 * through dobuchung into the journals konto and auszug, and adding, deleting and renaming user
 * directories.
 */
#include "userprofile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "config.h"
#include "testroot.h"

namespace {

// A box "demo" with the user flags Mod and Point, the groups gaeste and
// vip, and a user hans whose profile holds content.
class box {
public:
  // The temporary tree that every path here is relative to; root.dir is its absolute prefix and
  // ends in a slash, as the paths built from it show.
  testroot root;
  // The configuration is read last, after all files are in place. EXPECT is used rather than
  // ASSERT because gtest's fatal assertions cannot appear in a constructor. An empty profile
  // argument still creates hans's profile file, so read finds a user with no lines.
  explicit box(const std::string &profile = "") {
    root.put("system/profile", "boxname=demo\n");
    root.put("demo/system/profile", "");
    root.put("demo/system/flags", "Mod\nPoint\n");
    root.mkdirs("demo/gruppen/gaeste");
    root.mkdirs("demo/gruppen/vip");
    root.put("demo/user/hans/profile", profile);
    EXPECT_EQ(config.read("demo"), 0);
  }
  // The profile of hans, read.
  void load(userprofilet &u) {
    // The name must be set before read, which finds the profile through it; a failed ASSERT here
    // returns only from load, not from the calling test.
    textcopy(u.name, "hans");
    ASSERT_EQ(u.read(), 0);
  }
  // Raw contents of hans's profile file, used to check exactly what write produced.
  std::string written() { return root.get("demo/user/hans/profile"); }
};

// One lookup: a single profile line, the key passed to get, the text get must yield, and the label
// shown on failure.
struct getcase {
  const char *line;
  const char *key;
  const char *value;
  const char *why;
};

// Keys in the lines and in get differ in case and language, so many cases check an alias or a
// derived member. Realname is split at its last blank, so "Anna  Schmidt" gives vorname "Anna "
// and nachname "Schmidt". Konto=-1234 at the default scale 2 reads back as -12,34, and Lines=-1
// comes back as 65535 because that member is 16 bits wide.
TEST(userprofile, setAndGetWithAliases) {
  box b;
  const getcase cases[] = {
      {"Passwort=geheim", "password", "", "the plain password is never given out"},
      {"Passwort=geheim", "cryptedpasswort", "AGHGFGIGFGJGN", "German alias, encoded"},
      {"Password=x", "CryptedPassword", "AHI", "English alias"},
      {"CryptedPasswort=AGB", "cryptedpassword", "AGB", "encoded value taken unchanged"},
      {"Realname=Anna Maria Schmidt", "vorname", "Anna Maria", "first names before the last blank"},
      {"Realname=Anna Maria Schmidt", "nachname", "Schmidt", "last name after it"},
      {"Realname=Schmidt", "nachname", "Schmidt", "no blank: last name only"},
      {"Realname=Schmidt", "vorname", "", "...first name unchanged"},
      {"Realname=Anna  Schmidt", "vorname", "Anna ", "all before the last blank, blanks too"},
      {"Realname=Anna  Schmidt", "nachname", "Schmidt", "...the last name after it"},
      {"Gruppe=GAESTE", "gruppe", "gaeste", "group by its directory name"},
      {"Gruppe=nirgends", "gruppe", "", "unknown group: none, silently"},
      {"Neuegruppe=vip", "neuegruppe", "vip", "next group"},
      {"Netztyp=zconnect", "netztyp", "ZConnect", "net type by table name"},
      {"Netztyp=Fidonet", "netztyp", "Janus", "unknown net type: unchanged"},
      {"Packer=lha", "packer", "LHA", "packer"},
      {"Protokoll=hydra", "protokoll", "Hydra", "protocol"},
      {"Konto=-1234", "konto", "-12,34", "balance as an amount"},
      {"Konto.scale=3", "konto.scale", "3", "scale"},
      {"Buchungsnummer=7", "buchungsnummer", "7", "booking number"},
      {"Lines=-1", "lines", "65535", "numbers keep the member's width"},
      {"Anrede=abc", "anrede", "0", "text that is no number gives 0"},
      {"Maxlen=80", "maxlen", "80", "read, reported"},
      {"Slipaddr=10.1.2.3", "slipaddr", "10.1.2.3", "dotted address"},
      {"Slipaddr=", "slipaddr", "0.0.0.0", "no address"},
      {"Domains=.example.org; other.org", "primarydomain", "example.org", "first domain"},
      {"Domains=a.de,b.de", "primarydomain", "a.de", "comma separates too"},
      {"Userflag=mod", "userflag.Mod", "1", "flag by name, case ignored"},
      {"Userflag.POINT=2", "userflag.point", "1", "flag by key"},
      {"Userflag.Point=0", "userflag.point", "0", "flag cleared"},
      {"Internalflag=login_web", "internalflag.LOGIN_WEB", "1", "internal flag"},
      {"Telefon_Data=0815", "telefon_data", "0815", "text member"},
      {"Credit.amount=5", "credit.amount", "5", "unknown keys are generic entries"},
      {"Betreff=Hallo", "betreff", "Hallo", "generic part"},
  };
  // Each case overwrites the file and reads into a fresh userprofilet, so no member set by an
  // earlier line carries into the next check.
  for (const getcase &c : cases) {
    SCOPED_TRACE(c.why);
    b.root.put("demo/user/hans/profile", std::string(c.line) + "\n");
    userprofilet u;
    b.load(u);
    textt got;
    // get formats the member as text into got; for the plain password it yields an empty string
    // whatever was read.
    u.get(c.key, got);
    EXPECT_STREQ(got, c.value);
  }
}

// Each unknown value is logged with the profile's full path and dropped, and read still succeeds.
// set warns with the file's spelling "Nix", while get warns with the key as asked, "nix".
TEST(userprofile, unknownFlagsAndTypesAreLoggedAndDropped) {
  box b("Userflag=Nix\nInternalflag.FOO=1\nNetztyp=Fidonet\nPacker=rar\nProtokoll=kermit\n");
  userprofilet u;
  b.load(u);
  textt got;
  u.get("userflag.nix", got);
  EXPECT_STREQ(got, "0");
  std::string log = b.root.logmessages();
  const std::string file = b.root.dir + "demo/user/hans/profile";
  EXPECT_NE(log.find("userprofilet::set: Warnung: Unbekanntes Userflag \"Nix\" in \"" + file +
                     "\" wurde ignoriert"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Warnung: Unbekanntes Internalflag \"FOO\""), std::string::npos);
  EXPECT_NE(log.find("Unbekannter Netztyp in Datei " + file + "!"), std::string::npos);
  EXPECT_NE(log.find("Unbekannter Packer in Datei"), std::string::npos);
  EXPECT_NE(log.find("Unbekanntes Protokoll in Datei"), std::string::npos);
  EXPECT_NE(log.find("userprofilet::get: Warnung: Unbekanntes Userflag \"nix\""),
            std::string::npos);
  // Only the three lines written for an otherwise empty profile remain, so none of the dropped
  // values survives; the password is locked because none was given.
  ASSERT_EQ(u.write(), 0);
  EXPECT_EQ(b.written(), "CryptedPassword=locked\nKonto=0\nKonto.scale=2\n");
}

// The written order comes from write, not from the input. Keys come out in their own spelling, and
// in this case generic entries and flags appear in name order. Nachrichtenanzeige=5 is written as
// 1, and maxlen=9 produces no line at all.
TEST(userprofile, writtenFormInItsOrder) {
  // Every member set, the lines given in a different order and letter case.
  box b(
      "telefon_data=T\ndomains=d.de\nmaps=M\nsystem=2\nallemps=1\nprotokoll=Y-Modem\n"
      "packer=ARJ\nnetztyp=UUCP\nslipaddr=192.168.1.2\ncharset=1\nnachrichtenanzeige=5\n"
      "dogastsettings=1\nusecolor=1\nlines=50\neintragsdatum=1000\nanrufe=42\n"
      "letzteranruf=2000\nneuegruppeam=3000\nneuegruppe=vip\nvertretung=otto\n"
      "anschriftfrei=1\ngruppe=gaeste\nchatanrede=Du\nbuchungsnummer=9\nkonto=-5\n"
      "konto.scale=3\nkontoueberzug=1\nanrede=2\noberflaeche=3\nort=Bonn\n"
      "strasse=Weg 1\nfirma=ACME\nnachname=Meier\nvorname=Hans\nalias=hm\n"
      "cryptedpassword=AGB\ninternalflag.SEND_MAIL=1\ninternalflag.DONT_SHOW_WELCOME=1\n"
      "userflag.Point=1\nuserflag.Mod=1\nMemo=notiz\nBetreff=b\nZusatz=z\nmaxlen=9\n");
  userprofilet u;
  b.load(u);
  ASSERT_EQ(u.write(), 0);
  EXPECT_EQ(b.written(),
            "Betreff=b\nMemo=notiz\nZusatz=z\n"
            "Userflag.Mod=1\nUserflag.Point=1\n"
            "Internalflag.DONT_SHOW_WELCOME=1\nInternalflag.SEND_MAIL=1\n"
            "CryptedPassword=AGB\n"
            "Alias=hm\nVorname=Hans\nNachname=Meier\nFirma=ACME\nStrasse=Weg 1\nOrt=Bonn\n"
            "Oberflaeche=3\nAnrede=2\nKontoueberzug=1\n"
            "Konto=-5\nKonto.scale=3\n"
            "Buchungsnummer=9\n"
            "ChatAnrede=Du\n"
            "Gruppe=gaeste\n"
            "Anschriftfrei=1\n"
            "Vertretung=otto\n"
            "Neuegruppe=vip\n"
            "Neuegruppeam=3000\nLetzteranruf=2000\nAnrufe=42\nEintragsdatum=1000\n"
            "Lines=50\n"
            "Usecolor=1\nDogastsettings=1\n"
            "Nachrichtenanzeige=1\n"
            "Charset=1\n"
            "Slipaddr=192.168.1.2\n"
            "Netztyp=UUCP\nPacker=ARJ\nProtokoll=Y-Modem\n"
            "Allemps=1\nSystem=2\n"
            "Maps=M\nDomains=d.de\nTelefon_Data=T\n");
  // The profile is created readable and writable by its owner only; masking with 0777 drops the
  // file type bits from st_mode.
  struct stat st;
  ASSERT_EQ(stat((b.root.dir + "demo/user/hans/profile").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(userprofile, defaultsAreNotWritten) {
  // Lines=24, Netztyp of index 0, a group that does not exist and Maxlen
  // all disappear; the written form starts with the password line.
  box b("Lines=24\nNetztyp=Janus\nPacker=ZIP\nProtokoll=Z-Modem\nGruppe=weg\nMaxlen=80\n"
        "Name=Bob\nFoo=\n");
  // Packer=ZIP and Protokoll=Z-Modem produce no line either, and neither do the Name and empty Foo
  // entries.
  userprofilet u;
  b.load(u);
  ASSERT_EQ(u.write(), 0);
  EXPECT_EQ(b.written(), "CryptedPassword=locked\nKonto=0\nKonto.scale=2\n");
  EXPECT_EQ(b.root.logmessages(), "");  // the unknown group goes silently
}

// A line break inside a value is written as a blank. The text after it therefore stays part of Ort
// and cannot become a second CryptedPassword line that a later read would take.
TEST(userprofile, valuesWithLineBreaksStayOnOneLine) {
  box b;
  userprofilet u;
  b.load(u);
  textcopy(u.ort, "Bonn\nCryptedPassword=none");
  ASSERT_EQ(u.write(), 0);
  EXPECT_EQ(b.written(),
            "CryptedPassword=locked\nOrt=Bonn CryptedPassword=none\nKonto=0\nKonto.scale=2\n");
}

// Timestamps ahead of the clock are replaced by the current time. Because that time is taken
// inside load, the test brackets it between before and after instead of expecting one value.
TEST(userprofile, timesInTheFutureBecomeNow) {
  uint32_t later = static_cast<uint32_t>(time(nullptr)) + 3600;
  box b("Letzteranruf=" + std::to_string(later) + "\nEintragsdatum=" + std::to_string(later) +
        "\n");
  uint32_t before = static_cast<uint32_t>(time(nullptr));
  userprofilet u;
  b.load(u);
  uint32_t after = static_cast<uint32_t>(time(nullptr));
  EXPECT_GE(u.letzteranruf, before);
  EXPECT_LE(u.letzteranruf, after);
  EXPECT_GE(u.eintragsdatum, before);
  EXPECT_LE(u.eintragsdatum, after);
  std::string log = b.root.logmessages();
  // The two warnings come from different methods, set for letzteranruf and read for eintragsdatum.
  EXPECT_NE(log.find("userprofilet::set: Warnung: letzteranruf war in der Zukunft"),
            std::string::npos);
  EXPECT_NE(log.find("userprofilet::read: Warnung: eintragsdatum war in der Zukunft"),
            std::string::npos);
}

// Empty input encodes to "none", and "locked" decodes to nothing. A 60-byte password is cut to 49
// bytes before encoding, which the decoded length of 49 confirms.
TEST(password, encoding) {
  textt enc, dec;
  EXPECT_STREQ(userprofilet::cryptpassword("", enc), "none");
  EXPECT_STREQ(userprofilet::cryptpassword("geheim", enc), "AGHGFGIGFGJGN");
  EXPECT_EQ(strlen(enc), 13u);
  EXPECT_STREQ(userprofilet::uncryptpassword(enc, dec), "geheim");
  EXPECT_STREQ(userprofilet::cryptpassword("\xFF\x01", enc), "APPAB");
  EXPECT_STREQ(userprofilet::uncryptpassword("APPABC", dec), "\xFF\x01");  // odd letter ignored
  EXPECT_STREQ(userprofilet::uncryptpassword("locked", dec), "");
  std::string longpw(60, 'x');
  userprofilet::cryptpassword(longpw.c_str(), enc);
  EXPECT_EQ(strlen(enc), 99u);  // 49 bytes kept
  EXPECT_EQ(strlen(userprofilet::uncryptpassword(enc, dec)), 49u);
}

// One login attempt: the stored encoded entry, the typed password, and the result verifylogin must
// give, 0 for accepted and 1 for refused.
struct logincase {
  const char *stored;
  const char *given;
  int result;
  const char *why;
};

// Encoded entries are produced with cryptpassword at run time, so the cases follow the encoding.
// Only the entry none accepts the empty password, while locked, empty and undecodable entries
// refuse everything. Case folding applies to letters only: '@' and '`', or byte 1 and '!', differ
// by 32 just like a letter pair but still do not match.
TEST(password, verifylogin) {
  textt geheim;
  userprofilet::cryptpassword("geheim", geheim);
  std::string longpw(60, 'q');
  textt longenc;
  userprofilet::cryptpassword(longpw.c_str(), longenc);
  textt at, control;
  userprofilet::cryptpassword("a@b", at);
  userprofilet::cryptpassword("x\x01", control);
  const logincase cases[] = {
      {"locked", "", 1, "locked bars the empty password"},
      {"locked", "locked", 1, "...and every other"},
      {"none", "", 0, "no password: the empty one opens"},
      {"none", "x", 1, "no password: any other is refused"},
      {geheim, "geheim", 0, "right password"},
      {geheim, "GEHEIM", 0, "case is ignored"},
      {geheim, "geheim2", 1, "longer"},
      {geheim, "gehei", 1, "shorter"},
      {geheim, "", 1, "empty"},
      {"", "", 1, "empty entry does not open to the empty password"},
      {"gesperrt", "", 1, "an entry that decodes to nothing opens to nobody"},
      {"A", "", 1, "the bare prefix as well"},
      {longenc, longpw.c_str(), 0, "a long password: the kept part is compared"},
      {at, "a`b", 1, "only letters match without regard to case, not @ and `"},
      {at, "A@B", 0, "...letters do"},
      {control, "x!", 1, "a control byte is not the punctuation 32 above it"},
  };
  for (const logincase &c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh object per case with only cryptedpassword set, so verifylogin sees nothing left over
    // from an earlier case.
    userprofilet u;
    textcopy(u.cryptedpassword, c.stored);
    EXPECT_EQ(u.verifylogin(c.given), c.result);
  }
}

// A plain Passwort line is never written back as such: write stores its encoded form, and reading
// that file again accepts the password in any letter case. An empty Password line yields the entry
// none, which opens to the empty password only.
TEST(password, plainPasswordIsWrittenEncoded) {
  box b("Passwort=geheim\n");
  userprofilet u;
  b.load(u);
  ASSERT_EQ(u.write(), 0);
  EXPECT_EQ(b.written(), "CryptedPassword=AGHGFGIGFGJGN\nKonto=0\nKonto.scale=2\n");
  userprofilet again;
  b.load(again);
  EXPECT_EQ(again.verifylogin("GEHEIM"), 0);
  b.root.put("demo/user/hans/profile", "Password=\n");
  b.load(again);
  EXPECT_STREQ(again.cryptedpassword, "none");
  EXPECT_EQ(again.verifylogin(""), 0);
  EXPECT_EQ(again.verifylogin("x"), 1);
}

// An amount counted in units of ten to the minus scale, with the text expected without and with
// the currency symbol.
struct currencycase {
  int32_t amount;
  uint8_t scale;
  const char *plain;
  const char *symbol;
  const char *why;
};

// The output shows at least the configured number of decimal places, two in these cases, and more
// when the scale needs them. For example, 7 at scale 1 becomes 0,70 and 123456 at scale 4 becomes
// 12,3456. INT32_MIN checks that the magnitude is formed without overflowing the 32-bit amount.
TEST(currency, strings) {
  testroot root;
  const currencycase cases[] = {
      {-1234, 2, "-12,34", "-12,34 DM", "negative"},
      {5, 2, "0,05", "0,05 DM", "leading zeros of the decimals"},
      {7, 1, "0,70", "0,70 DM", "padded to the configured places"},
      {12, 0, "12,00", "12,00 DM", "whole amount"},
      {123456, 4, "12,3456", "12,3456 DM", "more places than configured"},
      {0, 2, "0,00", "0,00 DM", "zero"},
      {INT32_MIN, 2, "-21474836,48", "-21474836,48 DM", "the smallest amount"},
      {3, 12, "0,000000000003", "0,000000000003 DM", "a scale beyond ten digits"},
  };
  for (const currencycase &c : cases) {
    SCOPED_TRACE(c.why);
    textt out;
    EXPECT_STREQ(currency_string(out, c.amount, c.scale), c.plain);
    EXPECT_STREQ(currency_string_s(out, c.amount, c.scale), c.symbol);
  }
  // This changes the global config. With zero places, 12 prints without a comma, and a fourth
  // argument of 1 appends the symbol.
  config.currency_scale = 0;
  textcopy(config.currency_symbol, "EUR");
  textt out;
  EXPECT_STREQ(currency_string(out, 12, 0), "12");
  EXPECT_STREQ(currency_string(out, 12, 0, 1), "12 EUR");
}

struct parsecase {
  const char *text;
  int32_t amount;
  uint8_t scale;
  const char *why;
};

// Both separators are accepted, and the scale is the number of digits after the separator. Text
// after the number is ignored, and text without a number still returns 0, with amount and scale
// both 0. Digits past the ninth decimal are dropped, and a value too large for 32 bits is clamped
// to INT32_MAX.
TEST(currency, parse) {
  const parsecase cases[] = {
      {"12,5", 125, 1, "comma"},
      {"-3.07", -307, 2, "point and sign"},
      {"  42", 42, 0, "leading blanks, no separator"},
      {"0,50 DM", 50, 2, "symbol after the amount"},
      {",5", 5, 1, "no whole part"},
      {"abc", 0, 0, "no number"},
      {"1,1234567891234", 1123456789, 9, "at most nine places"},
      {"99999999999", INT32_MAX, 0, "clamped to 32 bits"},
  };
  for (const parsecase &c : cases) {
    SCOPED_TRACE(c.why);
    // These start values match no case, so a parse that leaves an output unset makes the check
    // fail.
    int32_t amount = -1;
    uint8_t scale = 99;
    EXPECT_EQ(parse_currency_string(c.text, &amount, &scale), 0);
    EXPECT_EQ(amount, c.amount);
    EXPECT_EQ(scale, c.scale);
  }
  // rescale(value, from, to) multiplies or divides by powers of ten. 599 at scale 2 becomes 5 at
  // scale 0, and -599 becomes -59 at scale 1, so division cuts toward zero. A result too large for
  // 64 bits saturates at INT64_MAX.
  EXPECT_EQ(rescale(5, 0, 2), 500);
  EXPECT_EQ(rescale(599, 2, 0), 5);
  EXPECT_EQ(rescale(-599, 2, 1), -59);
  EXPECT_EQ(rescale(7, 3, 3), 7);
  EXPECT_EQ(rescale(INT64_MAX / 2, 0, 5), INT64_MAX);
}

// withgroup chooses whether the group is passed to check_ueberzogen at all, and overdrawn is the
// result it must return.
struct overdrawncase {
  int32_t konto;
  uint8_t scale;
  uint8_t kontoueberzug;
  const char *usercredit;   // profile lines of the user's credit line
  const char *groupcredit;  // of the group's
  bool withgroup;
  bool overdrawn;
  const char *why;
};

// Without a credit line, a balance of zero already counts as overdrawn. The user's own line allows
// a debt equal to it, while the group's line allows only a smaller one, and kontoueberzug allows
// any debt. Balance and credit are compared at a common scale, so -40 at scale 1 against 400 at
// scale 2 is -4,00 against 4,00 and not overdrawn. A user line, even credit.amount=0, takes
// precedence over the group's.
TEST(account, checkUeberzogen) {
  box b;
  const overdrawncase cases[] = {
      {1, 2, 0, "", "", false, false, "positive balance"},
      {0, 2, 0, "", "", false, true, "zero without a credit line"},
      {-1, 2, 1, "", "", false, false, "may be overdrawn without limit"},
      {-500, 2, 0, "credit.amount=5\ncredit.scale=0\n", "", false, false,
       "user's line allows a debt equal to it"},
      {-501, 2, 0, "credit.amount=5\ncredit.scale=0\n", "", false, true, "one cent more"},
      {-500, 2, 0, "", "credit.amount=5\ncredit.scale=0\n", true, true,
       "group's line does not allow the debt equal to it"},
      {-499, 2, 0, "", "credit.amount=5\ncredit.scale=0\n", true, false, "below the group's line"},
      {-499, 2, 0, "", "credit.amount=5\ncredit.scale=0\n", false, true, "no group given"},
      {-40, 1, 0, "credit.amount=400\ncredit.scale=2\n", "", false, false,
       "scales brought together: 4,0 against 4,00"},
      {-41, 1, 0, "credit.amount=400\ncredit.scale=2\n", "", false, true, "4,1 against 4,00"},
      {-10, 2, 0, "credit.amount=0\n", "credit.amount=100\n", true, true,
       "the user's own line wins over the group's"},
  };
  for (const overdrawncase &c : cases) {
    SCOPED_TRACE(c.why);
    // Both profiles are rewritten for every case; an empty string clears the previous case's
    // credit lines.
    b.root.put("demo/user/hans/profile", c.usercredit);
    b.root.put("demo/gruppen/gaeste/profile", c.groupcredit);
    userprofilet u;
    b.load(u);
    // These are set after load, so check_ueberzogen sees these in-memory values rather than the
    // file's.
    u.konto = c.konto;
    u.konto_scale = c.scale;
    u.kontoueberzug = c.kontoueberzug;
    gruppent g;
    textcopy(g.name, "gaeste");
    ASSERT_EQ(g.read(), 0);
    EXPECT_EQ(u.check_ueberzogen(c.withgroup ? &g : nullptr), c.overdrawn);
  }
}

// dobuchung takes the balance from the file, so 1000 - 150 gives 850. The booking takes number 4
// from Buchungsnummer, the counter moves to 5, and an empty text is stored as none.
TEST(account, dobuchungAppendsAndUpdatesTheBalance) {
  box b("Konto=1000\nKonto.scale=2\nBuchungsnummer=4\n");
  userprofilet u;
  b.load(u);
  u.konto = 999999;  // stale in memory: the booking works on the file
  buchungt debit;
  debit.amount = 150;
  debit.scale = 2;
  textcopy(debit.counterpart, "sysop");
  ASSERT_EQ(u.dobuchung(&debit), 0);
  EXPECT_EQ(debit.number, 4u);
  EXPECT_STREQ(debit.text, "none");
  EXPECT_EQ(u.konto, 850);
  EXPECT_EQ(u.buchungsnummer, 5u);

  buchungt credit;
  credit.credit = 1;
  credit.amount = 5;  // 0,005 at scale 3: the balance goes to scale 3
  credit.scale = 3;
  textcopy(credit.text, "Gutschrift");
  ASSERT_EQ(u.dobuchung(&credit), 0);
  // 850 at scale 2 is 8500 at scale 3, plus 5 gives 8505, and the balance keeps the finer scale.
  EXPECT_EQ(u.konto, 8505);
  EXPECT_EQ(u.konto_scale, 3);

  buchungt coarse;
  coarse.amount = 1;  // 1 at scale 0 is 1000 at scale 3
  coarse.scale = 0;
  ASSERT_EQ(u.dobuchung(&coarse), 0);
  // 8505 - 1000 = 7505; the coarser booking is brought up to the balance's scale 3 rather than the
  // balance being lowered.
  EXPECT_EQ(u.konto, 7505);

  // After three bookings the profile holds the new balance, its scale and the next number 7, in
  // that order.
  std::string profile = b.written();
  EXPECT_NE(profile.find("Konto=7505\nKonto.scale=3\nBuchungsnummer=7\n"), std::string::npos)
      << profile;
  // konto and auszug receive the same entries; buchungt::read returns 0 for each entry and 1 once
  // the journal is exhausted.
  std::string konto = b.root.get("demo/user/hans/konto");
  EXPECT_EQ(konto, b.root.get("demo/user/hans/auszug"));
  FILE *f = fopen((b.root.dir + "demo/user/hans/konto").c_str(), "r");
  ASSERT_NE(f, nullptr);
  buchungt back;
  ASSERT_EQ(back.read(f), 0);
  EXPECT_EQ(back.number, 4u);
  EXPECT_EQ(back.amount, 150);
  ASSERT_EQ(back.read(f), 0);
  EXPECT_EQ(back.number, 5u);
  EXPECT_STREQ(back.text, "Gutschrift");
  ASSERT_EQ(back.read(f), 0);
  EXPECT_EQ(back.number, 6u);
  EXPECT_EQ(back.read(f), 1);
  fclose(f);
  EXPECT_FALSE(b.root.exists("demo/lock/userprofile.hans"));  // lock released
}

// Both journals must open before anything is booked. With auszug a directory, dobuchung returns 1,
// konto stays empty and the profile keeps its balance.
TEST(account, dobuchungBooksNothingWhenAJournalCannotBeOpened) {
  box b("Konto=1000\n");
  b.root.mkdirs("demo/user/hans/auszug");  // a directory: cannot be appended to
  userprofilet u;
  b.load(u);
  buchungt debit;
  debit.amount = 100;
  EXPECT_EQ(u.dobuchung(&debit), 1);
  EXPECT_EQ(b.root.get("demo/user/hans/konto"), "");  // not in the journal either
  EXPECT_EQ(b.written(), "Konto=1000\n");
  EXPECT_NE(b.root.logmessages().find("userprofilet::buchung: Fatal: Failed to open " +
                                      b.root.dir + "demo/user/hans/auszug!"),
            std::string::npos);
}

// A line without a separator makes the reread profile incomplete, so nothing is booked and no
// journal is created. The second booking would push 2147483000 past INT32_MAX by adding 1000 and
// is refused the same way. The object can be reused because dobuchung reads the file itself.
TEST(account, dobuchungRefusesAnIncompleteProfileAndAnOverflow) {
  box b("Konto=1000\nkaputte Zeile\nBuchungsnummer=8\n");
  userprofilet u;
  b.load(u);
  buchungt debit;
  debit.amount = 100;
  EXPECT_EQ(u.dobuchung(&debit), 1);
  EXPECT_FALSE(b.root.exists("demo/user/hans/konto"));

  b.root.put("demo/user/hans/profile", "Konto=2147483000\n");
  buchungt big;
  big.credit = 1;
  big.amount = 1000;
  EXPECT_EQ(u.dobuchung(&big), 1);
  EXPECT_FALSE(b.root.exists("demo/user/hans/konto"));
  EXPECT_EQ(b.written(), "Konto=2147483000\n");
}

// Here the journals are written but the balance cannot be saved. The entry stays in konto, and the
// log names the booking along with the values the profile should have had: 1000 - 100 = 900 and 3
// + 1 = 4. The lock is released on this path too.
TEST(account, dobuchungLogsAJournalEntryMissingFromTheBalance) {
  box b("Konto=1000\nBuchungsnummer=3\n");
  // The profile's temporary file cannot be created: the booking is in the
  // journal, the balance is not.
  b.root.mkdirs("demo/user/hans/profile." + std::to_string(getpid()) + ".lck");
  userprofilet u;
  b.load(u);
  buchungt debit;
  debit.amount = 100;
  EXPECT_EQ(u.dobuchung(&debit), 1);
  EXPECT_NE(b.root.get("demo/user/hans/konto").find("N:3;"), std::string::npos);
  std::string log = b.root.logmessages();
  EXPECT_NE(log.find("userprofilet::buchung: Fatal: write() failed!"), std::string::npos);
  EXPECT_NE(log.find("Buchung 3 von hans steht in konto und auszug, fehlt aber im Kontostand "
                     "(Konto=900, Konto.scale=2, Buchungsnummer=4 erwartet)"),
            std::string::npos)
      << log;
  EXPECT_FALSE(b.root.exists("demo/lock/userprofile.hans"));
}

// add writes a new profile and a mail directory, and refuses a user that already exists. del moves
// the user directory to _neu.N with the first free N, here 1 because _neu.0 exists, and moves the
// homepage directory under homepage.dir to www/_neu.0.
TEST(userprofile, addAndDel) {
  box b;
  b.root.put("demo/system/profile", "homepage.dir=" + b.root.dir + "www\n");
  // The configuration is read again because the system profile changed after box read it.
  ASSERT_EQ(config.read("demo"), 0);
  b.root.mkdirs("www/neu");
  userprofilet u;
  textcopy(u.name, "neu");
  u.verified = 1;
  textcopy(u.vorname, "Neu");
  ASSERT_EQ(u.add(), 0);
  EXPECT_EQ(b.root.get("demo/user/neu/profile"),
            "CryptedPassword=locked\nVorname=Neu\nKonto=0\nKonto.scale=2\n");
  EXPECT_TRUE(b.root.exists("demo/user/neu/mail"));
  EXPECT_EQ(u.add(), 1);  // exists already

  b.root.mkdirs("demo/user/_neu.0");  // an earlier user of that name
  ASSERT_EQ(u.del(), 0);
  EXPECT_FALSE(b.root.exists("demo/user/neu"));
  EXPECT_TRUE(b.root.exists("demo/user/_neu.1/profile"));
  EXPECT_TRUE(b.root.exists("www/_neu.0"));
  EXPECT_EQ(u.del(), 1);  // gone
  // renamedirectory called directly applies the same scheme to hans, whose first free number is 0.
  EXPECT_EQ(renamedirectory((b.root.dir + "demo/user/").c_str(), "hans"), 0);
  EXPECT_TRUE(b.root.exists("demo/user/_hans.0/profile"));
}

TEST(userprofile, renamedirectoryLeavesAPathTooLongForItsRoomAlone) {
  testroot root;
  // dir + name is longer than a path may be; cut to its room it would name
  // the directory "keep", which must not be moved.
  std::string dir = root.dir + std::string(150, 'd') + "/";
  // name is (199 - dir.size()) letters k plus "extra", so dir plus cut is exactly 199 bytes and
  // the full path is 204 bytes; the cut directory must survive the refusal.
  const std::string name = std::string(199 - dir.size(), 'k') + "extra";
  const std::string cut = name.substr(0, 199 - dir.size());
  root.mkdirs(dir.substr(root.dir.size()) + cut);
  EXPECT_EQ(renamedirectory(dir.c_str(), name.c_str()), 1);
  EXPECT_TRUE(root.exists(dir.substr(root.dir.size()) + cut));
}

// 101 generic keys overflow the table of 100 entries: Key0 to Key99 are kept and Key100 is logged
// and dropped, while Vorname, a member, is still written.
TEST(userprofile, fullEntryTableKeepsTheFirstHundred) {
  std::string lines;
  for (int i = 0; i < 101; ++i) lines += "Key" + std::to_string(i) + "=v\n";
  box b(lines + "Vorname=Hans\n");
  userprofilet u;
  b.load(u);
  ASSERT_EQ(u.write(), 0);
  std::string out = b.written();
  EXPECT_NE(out.find("Key99=v\n"), std::string::npos);
  EXPECT_EQ(out.find("Key100="), std::string::npos);
  EXPECT_NE(out.find("Vorname=Hans\n"), std::string::npos);  // own keys take no slot
  EXPECT_NE(b.root.logmessages().find("profilet::set: Profile voll!"), std::string::npos);
}

}  // namespace
