// The system configuration: where the system root and the box directory are,
// which box the program serves, and the box-wide settings of the profiles.
#ifndef TARN_CONFIG_H
#define TARN_CONFIG_H

#include <cstdint>
#include <cstdio>

#include "tables.h"
#include "util.h"

class configt {
public:
  groupdbt groupdb;
  userflagdbt userflagdb;
  internalflagdbt internalflagdb;
  char startdir[pathmax + 1];       // working directory when read began
  char boxname[textmax + 1];        // box served, lower case
  char organisation[textmax + 1];
  char domain[textmax + 1];         // at most 50 used, lower case, no leading "."
  char abs_host[textmax + 1];       // at most 50 used, lower case
  nettypedbt nettypedb;
  grouptypedbt grouptypedb;
  netprotocoldbt netprotocoldb;
  netpackerdbt netpackerdb;
  char brtunzustellbar[textmax + 1];  // at most 39 from the profile
  char prvunzustellbar[textmax + 1];  // at most 39 from the profile
  char currency_symbol[textmax + 1];  // "DM"
  int32_t mwstsatz;                   // 0
  uint8_t currency_scale;             // 2
  uint8_t tzhours;                    // 0; no key sets the zone offset
  uint8_t tzminutes;                  // 0
  uint8_t tzeast;                     // 1
  uint8_t sommerzeit;                 // 1
  uint8_t colors[6];                  // 16, 16, 7, 4, 15, 1
  char antrag_gruppe[textmax + 1];
  char antrag_mail[textmax + 1];
  char archieserver[textmax + 1];
  char defaulturl[textmax + 1];       // "http://www.tarn.de/"
  uint32_t radius_auth_server;        // IPv4, network order
  uint32_t radius_acct_server;
  uint32_t radius_ip_address;
  char radius_secret[textmax + 1];
  char homepage_dir[textmax + 1];     // ends in "/" unless empty
  char homepage_url[textmax + 1];     // ends in "/" unless empty
  char homepage_domainsuffix[textmax + 1];  // ends in "/" unless empty
  char homepage_domainprefix[textmax + 1];  // one trailing "." removed
  int32_t homepage_maxfilesize;       // 2000000
  char webonline_bgcolor[textmax + 1];        // "#c0c0c0"
  char webonline_thbgcolor[textmax + 1];      // "#ff0000"
  char webonline_thfcolor[textmax + 1];       // "#ffffff"
  char webonline_tablebgcolor1[textmax + 1];  // "#efefef"
  char webonline_tablebgcolor2[textmax + 1];  // "#c9c9c9"
  uint8_t port;                       // port served; 0 for the tools
  char boxdir[pathmax + 1];           // tarndir + boxname + "/"
  char tarndir[pathmax + 1];          // system root, ends in "/"
  char telefon[textmax + 1];
  char console[textmax + 1];
  char comport[textmax + 1];
  int32_t dte;
  uint8_t public_terminal;
  charsett console_charset;
  uint32_t slipaddr;                  // IPv4, network order
  uint8_t isdefaultbox;               // root system profile names this box
  int32_t prearc_maxsize1;            // 5000000
  int32_t prearc_maxsize2;            // 500000
  uint8_t spoolzcm_checkabs;          // 1
  uint8_t spoolzcn_checkabs;          // 1

  // All seven tables empty, then initialize().
  configt();
  configt(const configt &) = delete;
  configt &operator=(const configt &) = delete;

  // Sets every member to its default, empties the four built-in tables and
  // calls gettarndir. The group and flag tables are left as they are.
  void initialize();
  // tarndir = $TARNDIR + "/" when TARNDIR is set and not empty (a "/" is
  // added even after one; a value too long is cut to 198 bytes so the "/"
  // always fits), else "/home/tarn/". Returns 0.
  int gettarndir();
  // chdir to tarndir; returns the result of chdir.
  int tarncd();
  // Reads the whole configuration (box name from the argument or the port
  // and system profiles, the root, box and port profiles, the tables) and
  // leaves the working directory at the system root. 0 = success, 1 = failure
  // (logged). An error in one profile stops reading after that file.
  int read(const char *box = nullptr);
  // Reads only the "boxname" entries of one profile into boxname. Returns 1
  // when an entry was invalid, else 0 (also when the file cannot be opened).
  int getboxname(const char *path);
  // Reads the entries of one open profile into the members; issystem is 1
  // for the root system profile. Returns 1 when an entry was invalid, else 0.
  int doread(FILE *file, int issystem);
};

extern configt config;

// Applies the box name rules to value (logging under source): more than 8
// characters is an error; each ASCII byte other than a letter, digit or "-"
// logs an error; a name that is not too long is lower-cased in place.
// Returns 0 = valid, 1 = too long, 2 = invalid character(s).
int checkboxname(char *value, const char *source);

// Writes tarndir + name + "/" into dst (pathmax + 1 bytes); a null or empty
// name means the configured boxname.
void mkboxdir(char *dst, const char *name = nullptr);

// IPv4 address of a dotted-decimal text in network order; 0 when the first
// character is no digit, all ones for a malformed address.
uint32_t getinternetaddress(const char *text);
// Dotted-decimal text of address into dst (textmax + 1 bytes); returns dst.
char *makeinternetdotaddress(uint32_t address, char *dst);

#endif
