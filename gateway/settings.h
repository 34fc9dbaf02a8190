// zgate's one global settings record, filled once by readconfig and read
// everywhere; the gateway's logging, progress lines, terminal and code page 437
// character operations.
#ifndef ZGATE_SETTINGS_H
#define ZGATE_SETTINGS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Every text setting of the gateway lives in a buffer of this size.
constexpr size_t zgatetextsize = 100;

// Default bound of one unpacked incoming batch, in units of 1000 bytes (50
// MB: many times the few MB an honest batch unpacks to).
constexpr unsigned long defaultmaxunpack = 50000;

// Most packers a run keeps going at once.
constexpr unsigned maxpackers = 64;

// defaultpackers: the number of online processors (at least 1, at most
// maxpackers), the default of the packers setting.
unsigned defaultpackers();

struct settingst {
  // Read from zgate.cfg.
  char homedir[zgatetextsize];          // system root, ends in "/" unless empty
  char site[zgatetextsize];             // own site, <= 8 chars, lower case
  char domain[zgatetextsize];           // own domain, no leading "."
  char spooldir[zgatetextsize];         // ZC buffer directory of command 5
  char tempdir[zgatetextsize];          // temporary directory, ends in "/"
  char zcoutdir[zgatetextsize];         // output directory of command 5
  char logfile[zgatetextsize];          // empty: log lines go to stdout
  char maillogfile[zgatetextsize];      // empty: no mail log
  char spoolcommand[zgatetextsize];     // format with two %s (site, file)
  char gateid[zgatetextsize];           // two characters, upper case
  char z38gate[zgatetextsize];          // <= 8 chars, cut at first "."
  char defaultzcdomain[zgatetextsize];  // no leading "."
  char uucpspooldir[zgatetextsize];     // UUCP spool root, ends in "/"
  unsigned uucpuid;
  unsigned tarnuid;
  uint16_t maxspool;                    // units of 1000 bytes, 0 = no limit
  unsigned long maxunpack;              // bound of one unpacked batch, units of 1000 bytes
  unsigned packers;                     // packers running at once (1: one batch after the other)

  // Derived once the file is read. The temporary file's path has room for
  // the longest temporary directory (99 characters) and its name whole; the
  // name carries the process id, so that parallel runs never share it.
  char tempfile[zgatetextsize + sizeof "zgate_4294967295.tmp" - 1];  // tempdir "zgate_<pid>.tmp"
  char shortsite[zgatetextsize];        // site cut to 7 characters

  // Not read from the file.
  char newsgrade[zgatetextsize];        // "N"
  char mailgrade[zgatetextsize];        // "C"
  char prioritymailgrade[zgatetextsize];// "A"
  bool usegrades;                       // option -ng turns it off
  char packer;                          // ' ' none, else the -p letter as typed
  bool fullheaders;                     // option -h
  unsigned long seqcount;               // sequence counter (readcount/writecount)

  // Open log files (nullptr when closed).
  FILE *log;
  FILE *maillog;
};

extern settingst settings;

// Resets the settings record to its initial values (defaults before readconfig).
void resetsettings();

// Mail log record, filled by the mail conversions of both directions.
struct mailogrecordt {
  char sender[200];
  char recipient[200];
  char msgid[200];
  unsigned long size;
};

// Bounded copy: copies at most maxchars characters of src (and never more
// than size-1) into dst and terminates it. Returns dst.
char *copytext(char *dst, size_t size, const char *src, size_t maxchars = (size_t)-1);

// readconfig (programpath): reads zgate.cfg beside the program. The file is
// read only when it is a regular file owned by root or the effective user
// and writable by nobody else. 0 success, non-zero when the configuration is
// unusable (messages on stderr).
int readconfig(const char *programpath);

// parseoption (arg): one option of commands 4, 5, 7 and 8, starting with "-"
// or "/": "h" sets fullheaders, "ng" clears usegrades, "p<letter>" sets
// packer to the letter as typed (second and "g" compared without case,
// further characters not looked at). True when valid; false changes nothing.
bool parseoption(const char *arg);

// readconfigline: 0 pair read, 1 end of file, 2 line without "=" or ":".
// key and value must hold limit+1 bytes each.
int readconfigline(FILE *f, char *key, char *value, size_t limit);

void openlogfiles();
void closelogfiles();

// "tag: message\n" to the log file, or stdout when none is open.
void writelog(const char *tag, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void writemaillog(const mailogrecordt &record);

// markincomplete: this run could not write all of its output (a full disk, a
// file that could not be made); the process then ends with status 4.
// outputincomplete: whether that happened.
void markincomplete();
bool outputincomplete();

// Progress line on stderr; kind 1 news, 0 mail.
void showstat(int kind, const char *first, const char *second, const char *third,
              unsigned long length);
void showpacker(char letter, const char *path);


// Terminal.
int getkey();
bool keypressed();

// Code page 437 character operations.
unsigned char upcase(unsigned char c);
unsigned char dncase(unsigned char c);
char *upstring(char *s);
char *dnstring(char *s);
// out must hold 2*strlen(in)+1 bytes.
void umlauttoascii(const char *in, char *out);
extern const unsigned char cp437toiso[256];
extern const unsigned char isotocp437[256];

#endif
