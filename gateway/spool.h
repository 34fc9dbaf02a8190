// The spool drivers of commands 5, 7 and 8 (declared in commands.h) and the
// helpers they share: each driver locks the remote system, sends its waiting
// ZConnect buffers out, converts the incoming UUCP jobs into ZConnect
// buffers and unlocks the system again on every way out.
#ifndef ZGATE_SPOOL_H
#define ZGATE_SPOOL_H

#include <cstddef>
#include <cstdio>

// Room for a path built by the drivers (terminating null included).
constexpr size_t spoolpathsize = 200;

// mailboxroot: the system root of the mailbox paths of commands 7 and 8:
// homedir when set, else "/home/tarn/".
const char *mailboxroot();

// bufferwhole (f): true when the ZConnect buffer f was read to its end and
// every message in it is whole by the line rules of the header reader
// (zcwalk: a bare LF belongs to its header value, the header ends with an
// empty line and holds one LEN, the body of LEN bytes lies within the file).
// Moves f's position.
bool bufferwhole(FILE *f);

// moveaside (path, aside, size): renames the buffer path to path ".defekt"
// (or ".defekt-<n>" when that name is taken) without replacing any file;
// aside (size bytes) gets the new name. 0 moved; 1 when no free name was
// found or the move failed (the buffer stays where it was).
int moveaside(const char *path, char *aside, size_t size);

// spoolbuffer (path, jobdir, site): sends one waiting ZConnect buffer with
// zctouucp (jobdir nullptr: local rnews/rmail). A buffer converted whole is
// deleted. Otherwise it is rewritten to hold only the messages that did not
// become jobs: when the conversion stopped at a damaged message it is then
// moved aside (".defekt") and logged; when a job could not be written it
// stays for the next run. A buffer stays untouched, and the run is marked
// incomplete, when its job directory lacks "C." or "D." or its own directory
// does not let it be replaced (logged). Nothing happens when path does not
// exist.
void spoolbuffer(const char *path, const char *jobdir, const char *site);

// spoolcommandline (site, file, out, size): the operator's spoolcommand
// filled with site and file into out. 0 ready to run; 1 (logged) when the
// template holds a conversion other than "%s" (at most two) and "%%", when
// site or file hold a character outside letters, digits and "._-+/@:=,",
// or when the result does not fit.
int spoolcommandline(const char *site, const char *file, char *out, size_t size);

#endif
