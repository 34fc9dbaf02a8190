// Outgoing batching: a ZConnect buffer turned into rnews batches and rmail
// jobs (UUCP mode) or fed to the local rnews and rmail (local mode), and the
// packing of finished batches.
#ifndef ZGATE_BATCHING_H
#define ZGATE_BATCHING_H

#include <cstdio>

// A batch is closed before the next article when it holds more than this.
constexpr unsigned long batchlimit = 200000;

// zctouucp is declared in commands.h.

// packbatch (path, letter): packs the closed batch at path in place with
// compress ("c") or gzip ("g", "z"), letters in any case, behind the line
// "#! <letter>unbatch" with the letter as given. A packer that cannot be
// started, fails or writes nothing leaves the batch as it was (logged with
// tag "pack"); "f" (freeze) is logged as not supported and leaves the batch
// unpacked; any other letter leaves it unpacked silently. 0 packed, 1 not.
int packbatch(const char *path, char letter);

// runprogram (argv, inputpath, outputfd): runs argv[0] (looked up in PATH)
// without a shell, standard input read from inputpath (nullptr: inherited),
// standard output to outputfd (-1: inherited), and waits for it. Returns its
// exit status, 128 + signal number when it was killed, or -1 when it could
// not be started.
int runprogram(const char *const argv[], const char *inputpath, int outputfd);

// guardrecipients (text): makes the blank-separated recipient list safe to
// hand to a local mailer: "&;|$()?*~,><^`" and every other byte that a shell
// or the mailer's option parser would treat specially (quotes, backslash,
// glob and brace characters, "#", controls, a leading "-") become "_".
// Blanks stay: they separate the recipients; "!" stays for bang paths.
void guardrecipients(char *text);

#endif
