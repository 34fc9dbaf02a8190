// Outgoing batching: a ZConnect buffer turned into rnews batches and rmail
// jobs (UUCP mode) or fed to the local rnews and rmail (local mode), and the
// packing of finished batches.
#ifndef ZGATE_BATCHING_H
#define ZGATE_BATCHING_H

#include <cstdio>
#include <string>
#include <sys/types.h>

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

// A batch being packed: startpack starts its packer, finishpack waits for
// it and puts the packed batch in place.
struct packjobt {
  std::string path;               // the batch
  std::string packpath;           // the packing file beside it
  const char *packer = nullptr;   // "gzip" or "compress"
  const char *failure = nullptr;  // why no packer was started (logged by finishpack)
  int packfd = -1;                // the packing file, open
  int headerlen = 0;              // length of the "#! ?unbatch" line
  bool written = false;           // that line was written
  pid_t pid = -1;                 // the packer
};

// startpack (path, letter, job): starts packing the closed batch at path as
// packbatch does and returns at once; the batch must not change until
// finishpack. 0 a packer was started (or could not be: finishpack reports
// it); 1 no packer for this letter or the files could not be opened (job
// records why; finishpack logs it). Logs nothing itself, so that the log
// lines of several batches keep their order.
int startpack(const char *path, char letter, packjobt &job);

// finishpack (job): waits for the packer of job and puts its output in place
// of the batch (by rename) when it succeeded and wrote more than the
// "#! ?unbatch" line; otherwise the batch stays as it was, the packing file
// is removed, and the log says why (tag "pack"). 0 packed, 1 not.
int finishpack(packjobt &job);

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
