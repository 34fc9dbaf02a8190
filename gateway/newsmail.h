// Framing of incoming messages: an rnews batch split into its articles and
// the single mail of an rmail job, each converted into one ZConnect message
// and appended to a ZConnect buffer.
//
// Every message is assembled completely (header and body; in memory up to a
// bound, in a temporary file beyond it) and appended to the output only when
// it is whole, so the buffer always reads message by message: a message that
// fails half-way leaves nothing behind.
#ifndef ZGATE_NEWSMAIL_H
#define ZGATE_NEWSMAIL_H

#include <cstdio>
#include <vector>

#include "mimebody.h"

// Converts the rnews batch read from input ("#! rnews <length>" lines, each
// followed by that many bytes of article) and appends one ZConnect message per
// article to output (opened for appending). state is set up here (input,
// output, site, control board) and reset after every article; pass a record
// from initconvstate. Returns 0 when the whole batch was converted, 1 when it
// was found bad ("<site>: Bad newsbatch" logged, tag "uucpnewstozc") or the
// output could not be written; the articles appended before that stay.
// writefailed, when given, is set when the output could not be written.
int uucpnewstozc(convstate &state, FILE *input, FILE *output, const char *site,
                 bool *writefailed = nullptr);

// Results of uucpmailtozc.
enum { mail_ok = 0, mail_bad = 1, mail_failed = 2 };

// Converts the RFC 822 mail read from input (positioned behind the envelope
// line; the body runs to the end of input) into one ZConnect message appended
// to output. recipients is the recipient list of the rmail command (blanks or
// commas between the addresses), sender the envelope sender, site the UUCP
// site the job came from; state should come fresh from initconvstate.
// Writes one mail log line per recipient once the mail is in the output, or,
// when maillog is given, collects those lines there for the caller to write
// when the job is settled. Returns mail_ok; mail_bad for a
// malformed or cut-off header ("<site>: Bad mail" logged: the mail can be
// dropped); mail_failed when the message could not be assembled or written
// (logged; nothing appended: keep the job and try again later).
int uucpmailtozc(convstate &state, FILE *input, FILE *output, const char *recipients,
                 const char *sender, const char *site,
                 std::vector<mailogrecordt> *maillog = nullptr);

#endif
