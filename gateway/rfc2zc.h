// RFC 822 / RFC 1036 headers of incoming mail and news converted into
// ZConnect header lines: field readers, encoded words, addresses,
// newsgroups and paths, the field tables of news and mail, the closing lines,
// and the UUCP2ZC check menu.
#ifndef ZGATE_RFC2ZC_H
#define ZGATE_RFC2ZC_H

#include <cstddef>
#include <cstdio>
#include <vector>

#include "mimebody.h"
#include "settings.h"

// Longest field name and value kept.
constexpr size_t maxfieldtext = 999;

// Reads a field name up to its colon into buffer (max+1 bytes). Blanks, tabs
// and CR are skipped. Returns 0 with the name, or with an empty name at the
// empty line that ends the header; 1 at the end of input (or a byte 0xFF)
// before any name character; 2 when the name is malformed or too long.
int readheadername(FILE *in, char *buffer, size_t max);

// Reads a field value with its continuation lines into buffer (max+1 bytes):
// leading blanks skipped, CR dropped, tabs and line breaks of continuations
// stored as one blank, text beyond max dropped. The first byte of the next
// field is pushed back. Returns 0, or 2 at the end of input inside the field.
int readheadervalue(FILE *in, char *buffer, size_t max);

// Skips the value of the current field with its continuation lines.
void skipheader(FILE *in);

// Decodes the "=?ISO-8859-1?Q?...?=" words of text in place.
void decodeheaderwords(char *text);

// Copies text without its double quotes: characters outside comments go to
// outside, those inside comments to inside (dropped when inside is nullptr);
// blanks are collapsed and dropped before the special characters @,;:\[].
void splitaddress(const char *text, char *outside, size_t outsidesize, char *inside,
                  size_t insidesize);

// One RFC address with optional name, news style, into result (>= 200 bytes):
// "address (name)" or "address".
void convertfrom(const char *text, char *result);
// One mail address field, mail style (comments become the name), into result
// (>= 200 bytes).
void convertmail_from(const char *text, char *result);

// Splits a recipient into local part and host (>= 200 bytes each), dropping
// the own site from routes and completing a host without "." with the default
// ZConnect domain; an address without host gives an empty host.
void normalizeroute(const char *address, char *local, char *host);

// Writes one "EMP:" line per recipient of the rmail list to output and one
// mail log line each (through record); result (>= 91 bytes) receives the last
// recipient, cut to 90 characters (empty when the list names none). With
// logged given, the mail log lines are collected there instead.
void convertrmail_to(const char *list, FILE *output, char *result, mailogrecordt &record,
                     std::vector<mailogrecordt> *logged = nullptr);

// Newsgroup to ZConnect board through the board table, into board (>= 200).
void convertnewsgroup(const char *newsgroup, char *board);
// Board for control messages (>= 91 bytes): the upper-cased board of the
// table's "control" entry, or empty.
void controlboard(char *board);
// RFC Path to ZConnect route ("a!b!c") into result of size bytes.
void convertpath(const char *path, char *result, size_t size);

// Converts the fields that news and mail share (MIME fields, X-Mailer,
// Organization, Summary, X-Gateway, X-ZC-*, other X-*, Content-Disposition,
// Content-Description); reads the value itself. Returns false when the field
// is not one of them or its value could not be read: the caller then skips
// the field.
bool convertheader(convstate &state, const char *name);

// Closing GATE line (unless one was written) and the U-MIME lines when a
// content type is kept.
void writegateline(convstate &state);

// Writes the complete RFC header that starts at headerstart in state.input as
// "_TARN-RFC:" lines (continuations as byte 0xFF); the input then stands
// wherever the copy ended.
void copyrfcheader(convstate &state, long headerstart);

// Per-article values of the news header pass.
struct newsheadert {
  char newsgroups[1000];
  bool control;
  bool seenfrom, seendate, seensubject, seenmsgid, seenpath, seensender, seenexpires;
  int followup;               // 0 none, 1 "poster" seen, 2 From, 3 Reply-To
  char followupaddress[91];
  char board[91];             // last EMP value, for the progress line
  char sender[91];
  char subject[91];
};

// Starts the per-article values afresh.
void initnewsheader(newsheadert &news);
// Reads and converts the header of a news article from state.input to
// state.output up to the empty line. 0 at the empty line, 1 on a malformed
// field name or the end of input inside the header.
int newsheaderpass(convstate &state, newsheadert &news);
// STAT/EMP lines, default subject, DISKUSSION-IN for follow-ups to the
// poster, and the gateway lines.
void closenewsheader(convstate &state, newsheadert &news);

// Per-mail values of the mail header pass.
struct mailheadert {
  bool seensubject, seendate, seenmsgid, seenfrom;
  char sender[91];
  char subject[91];
  char route[1000];           // "by" hosts of the Received fields, "!"-joined
  long headerstart;
};

void initmailheader(mailheadert &mail);
// Reads and converts the header of a mail; fills sender and message id of
// record. 0 at the empty line, 1 on a malformed field name or the end of
// input inside the header.
int mailheaderpass(convstate &state, mailheadert &mail, mailogrecordt &record);
// Default subject, ROT, ABS or WAB from the envelope sender, EMP lines (and
// mail log lines, collected in logged when given) for the recipients,
// gateway lines. A mail without any recipient goes to the sysop
// (sysop@<site>.<domain>, logged). lastrecipient (>= 91 bytes) receives the
// last recipient.
void closemailheader(convstate &state, mailheadert &mail, const char *recipients,
                     const char *sender, mailogrecordt &record, char *lastrecipient,
                     std::vector<mailogrecordt> *logged = nullptr);

#endif
