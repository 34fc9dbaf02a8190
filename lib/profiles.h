// Group, board, bank and client profiles, and the flag and entry helpers
// that the group and user profiles share.
#ifndef TARN_PROFILES_H
#define TARN_PROFILES_H

#include <cstdint>
#include <cstdio>

#include "profile.h"
#include "tables.h"
#include "util.h"

// Flag values kept per profile: one per name of the internal and user flag
// tables.
constexpr int internalflagcount = 100;
constexpr int userflagcount = 1024;

// A signed decimal number of a profile value (leading blanks and a sign
// allowed; text that is not a number gives 0). The caller keeps the low bits
// that fit its member.
long long profilenumber(const char *text);

// Profile files hold passwords and account data: gives the open file mode
// 0600 so that only the box may read it.
void privatefile(FILE *file);

// Writes "key=value\n" to file; CR and LF in the value, which would end the
// line early, are written as blanks.
void writeprofileline(FILE *file, const char *key, const char *value);

// Sets the flag called flagname of table db to value in flags (count
// values). An unknown name, or one beyond count, logs "Warnung: Unbekanntes
// <kind> "%s" in "%s" wurde ignoriert" with flagname and filename under
// source and changes nothing. kind is "Userflag" or "Internalflag".
// Returns 0 when set, 1 for an unknown name.
int setprofileflag(uint8_t *flags, int count, const stringarrayt &db,
                   const char *flagname, uint8_t value, const char *kind,
                   const char *filename, const char *source);
// "1" into dst when the named flag is not 0, else "0"; an unknown name gives
// "0" and logs the warning of setprofileflag. Returns dst.
char *getprofileflag(char *dst, const uint8_t *flags, int count,
                     const stringarrayt &db, const char *flagname,
                     const char *kind, const char *filename,
                     const char *source);
// Writes "<kind>.<name>=1\n" for every flag that is not 0, in index order.
void writeprofileflags(FILE *file, const uint8_t *flags, int count,
                       const stringarrayt &db, const char *kind);
// Handles the flag keys "<kind>" (value is a flag name, set to 1) and
// "<kind>.<name>" (flag = value as a number) for kind "internalflag" and
// "userflag". Returns 1 when key is a flag key (handled), else 0.
int setflagkey(const char *key, const char *value, uint8_t *internalflags,
               uint8_t *userflags, const char *filename, const char *source);
// Handles get of "internalflag.<name>" and "userflag.<name>" into dst.
// Returns 1 when key is such a key, else 0.
int getflagkey(const char *key, char *dst, const uint8_t *internalflags,
               const uint8_t *userflags, const char *filename,
               const char *source);

// Longest host name of a group's "abs_host" (characters).
constexpr size_t abshostmax = 50;

// A user group: the rights and flags its users inherit.
// File: boxdir "gruppen/<name>/profile".
class gruppent : public profilet {
public:
  uint8_t internalflags[internalflagcount];
  uint8_t userflags[userflagcount];
  uint8_t security;          // 0 to 9
  uint8_t highsecurity;
  uint8_t netzberechtigung;
  char mainmenu[textmax + 1];  // "main"
  char abs_host[abshostmax + 1];  // lower case

  // An empty group (as clear()).
  gruppent();
  // Own members to their defaults, then profilet::clear().
  void clear() override;
  // Flags, "security" (above 9 becomes 9), "highsecurity",
  // "netzberechtigung", "mainmenu", "abs_host"; others to profilet::set.
  int set(const char *key, const char *value) override;
  // Flag keys give "1"/"0"; "security", "highsecurity", "netzberechtigung"
  // the number; "mainmenu", "abs_host" the text; others profilet::get.
  void get(const char *key, char *dst) override;
  // The generic part, the flags, "Security", "Highsecurity",
  // "Netzberechtigung", then "Mainmenu" when not "main" and "abs_host" when
  // set, so that writing loses nothing; mode 0600.
  void dowrite(FILE *file) override;
  // path = boxdir + "gruppen/" + name + "/".
  void makepath() override;
};

// A board: its moderator and news source.
// File: boxdir "bretter/<name without its first character>/profile".
class brettprofilet : public profilet {
public:
  char betreuer[textmax + 1];
  uint8_t forceextern;
  int32_t type;  // index into config.grouptypedb; 1
  char nntp_server[textmax + 1];
  char fs_path[textmax + 1];

  // An empty board (as clear()).
  brettprofilet();
  // Own members to their defaults (type 1), then profilet::clear().
  void clear() override;
  // "betreuer", "fs.path", "nntp.server", "forceextern", "type";
  // "usenewssystem", "haltentage", "haltenanz" are dropped; others to
  // profilet::set.
  int set(const char *key, const char *value) override;
  // The generic part, then "betreuer", "forceextern" (when set), "type"
  // (always), "fs.path", "nntp.server" (when set); mode 0600.
  void dowrite(FILE *file) override;
  // path = boxdir + "bretter/" + name without its first character + "/".
  void makepath() override;
};

// A user's direct-debit data. File: boxdir "user/<name>/einzug".
class bankprofilet : public profilet {
public:
  char kontoinhaber[textmax + 1];
  char bank[textmax + 1];
  char blz[textmax + 1];
  char kontonummer[textmax + 1];
  uint8_t einzugsermaechtigung;
  uint8_t automatisch_abbuchen;
  int32_t abbuchungs_betrag;

  // An empty record (as clear()).
  bankprofilet();
  // Own members empty or 0, then profilet::clear().
  void clear() override;
  // "kontoinhaber", "bank", "blz", "kontonummer" (texts),
  // "einzugsermaechtigung", "automatisch_abbuchen", "abbuchungs_betrag"
  // (numbers); others to profilet::set. Returns 0 (1 for an empty key).
  int set(const char *key, const char *value) override;
  // The generic part, then all seven bank lines, even when empty or 0;
  // mode 0600.
  void dowrite(FILE *file) override;
  // path = boxdir + "user/" + name + "/".
  void makepath() override;
  // filename = path + "einzug".
  void makefilename() override;
};

// A client system of the installation: generic entries only.
// File: root "system/clients/<name>/profile".
class clientprofilet : public profilet {
public:
  // The generic part only; mode 0600.
  void dowrite(FILE *file) override;
  // path = root + "system/clients/" + name + "/".
  void makepath() override;
};

#endif
