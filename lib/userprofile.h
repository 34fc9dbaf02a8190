// The profile of one user of the box: login data, address, account,
// group, call statistics, terminal and network-point settings, flags; the
// password encoding and the amount helpers used with the account.
#ifndef TARN_USERPROFILE_H
#define TARN_USERPROFILE_H

#include <cstdint>
#include <cstdio>

#include "buchung.h"
#include "profile.h"
#include "profiles.h"
#include "util.h"

// Lock kind under which a user's profile and account files are changed.
constexpr const char *userprofilelock = "userprofile";

// Takes the lock of kind "userprofile" for the user name of the current box,
// creating the box's "lock/" directory when it is missing. 0 = taken,
// 1 = not taken (held by another process too long, or not creatable).
int lockuserprofile(const char *name);
// Releases that lock; returns 0.
int unlockuserprofile(const char *name);

// File: boxdir "user/<name>/profile".
class userprofilet : public profilet {
public:
  char cryptedpassword[textmax + 1];  // encoded; "locked" bars, "none" = no password
  char vorname[textmax + 1];
  char nachname[textmax + 1];
  char firma[textmax + 1];
  char strasse[textmax + 1];
  char ort[textmax + 1];
  char chatanrede[textmax + 1];
  char alias[textmax + 1];
  uint8_t internalflags[internalflagcount];
  uint8_t userflags[userflagcount];
  uint8_t anrede;
  int32_t konto;          // balance in units of 10^-konto_scale
  uint8_t konto_scale;    // 2
  uint8_t kontoueberzug;  // 1 = may be overdrawn without limit
  uint32_t buchungsnummer;  // number of the next booking
  uint8_t oberflaeche;
  int32_t gruppe;         // index in config.groupdb; -1 = none
  uint8_t anschriftfrei;
  char vertretung[textmax + 1];
  uint32_t letzteranruf;
  uint32_t eintragsdatum;
  uint32_t anrufe;
  uint16_t lines;         // 24
  uint8_t usecolor;
  uint8_t nachrichtenanzeige;
  uint8_t dogastsettings;
  charsett charset;
  uint32_t slipaddr;      // IPv4, network order
  uint32_t neuegruppeam;
  int32_t neuegruppe;     // index in config.groupdb; -1 = none
  uint8_t netztyp;        // index in config.nettypedb
  uint8_t packer;         // index in config.netpackerdb
  uint8_t protokoll;      // index in config.netprotocoldb
  uint8_t allemps;
  uint8_t system;
  uint32_t maxlen;
  char domains[textmax + 1];
  char primarydomain[textmax + 1];  // first domain of domains
  char maps[textmax + 1];
  char telefon_data[textmax + 1];

  // An empty profile (as clear()): "locked", no group, 24 lines.
  userprofilet();
  // All members to their defaults, then profilet::clear().
  void clear() override;
  // Writes the generic part, then the user's lines in their fixed order;
  // mode 0600 (the file holds the encoded password).
  void dowrite(FILE *file) override;
  // Creates the user's directory (0700), writes the profile and creates
  // "mail/" (0700). The owner sets name and verified first. 0 = created,
  // 1 = a directory or the profile could not be made.
  int add() override;
  // Moves the user's directory (and the homepage directory, when one is
  // configured) aside to "_<name>.<n>". 0 = done, 1 = no such user or the
  // rename failed.
  int del() override;
  // The text form of one member (dst holds textmax + 1 bytes).
  void get(const char *key, char *dst) override;
  // Takes one entry of the user's keys and their aliases; others go to
  // profilet::set. Returns 0 (1 only for an empty generic key).
  int set(const char *key, const char *value) override;
  // path = boxdir + "user/" + name + "/".
  void makepath() override;

  // Applies one booking under the user's lock: re-reads the profile, stamps
  // the booking with the time and the next booking number, appends it to
  // "konto" and "auszug" and writes the new balance. Changes booking (time,
  // number, text "none" when empty). 0 = booked; 1 = not booked (nothing
  // appended), or booked in the journal but the profile could not be
  // written (logged for reconciliation).
  virtual int dobuchung(buchungt *booking);

  // 0 when password opens this account, 1 when refused.
  int verifylogin(const char *password) const;
  // true when the account is overdrawn; group may be null.
  bool check_ueberzogen(gruppent *group);
  // The balance as text without / with the currency symbol (dst: textmax + 1).
  char *currency_string(char *dst) const;
  char *currency_string_s(char *dst) const;

  // Encodes plain into dst (textmax + 1 bytes): "none" for the empty
  // password, else "A" and two letters "A".."P" per byte, cut to 99.
  // This hides the password from a glance; it is no encryption.
  static char *cryptpassword(const char *plain, char *dst);
  // Decodes an encoded password into dst (textmax + 1 bytes); a text that
  // does not begin with "A" gives the empty text.
  static char *uncryptpassword(const char *encoded, char *dst);
  // Formats the bookings of in to out (see the free formatkonto).
  static int formatkonto(FILE *in, FILE *out, const char *style, int crlf,
                         charsett charset);
};

// amount at scale as text into dst (textmax + 1 bytes): "-" when negative,
// the whole part, "," and at least config.currency_scale decimal places;
// with withsymbol a blank and config.currency_symbol follow. Returns dst.
char *currency_string(char *dst, int32_t amount, uint8_t scale, int withsymbol);
char *currency_string(char *dst, int32_t amount, uint8_t scale);
char *currency_string_s(char *dst, int32_t amount, uint8_t scale);

// Reads an amount such as "12,5" or "-3.07": amount gets the digits, scale
// the number of decimal places (0 without separator; at most 9 places are
// read). Returns 0.
int parse_currency_string(const char *text, int32_t *amount, uint8_t *scale);

// value brought from scale from to scale to: multiplied by 10^(to-from) or
// divided by 10^(from-to) dropping the remainder; clamped to the range of
// long long.
long long rescale(long long value, int from, int to);

// Moves dir + name aside to dir + "_<name>.<n>" with the smallest n that is
// free. 0 = moved, 1 = dir + name does not exist, a path would not fit its
// 199 characters, or the rename failed.
int renamedirectory(const char *dir, const char *name);

#endif
