// The incoming UUCP job scan: execute files (X./) and command files (C./) of
// a site's spool directory name a data file (D./) and the command to run on
// it; rnews batches (unpacked first when compressed) and rmail mails are
// converted into ZConnect messages appended to the caller's buffers, and the
// consumed job and data files are deleted.
#ifndef ZGATE_JOBSCAN_H
#define ZGATE_JOBSCAN_H

#include <cstddef>
#include <cstdio>

// Sizes of the values gathered from one job file (terminating null included).
constexpr size_t commandlinesize = 1000;  // requested command with arguments
constexpr size_t datafilesize = 41;       // data file name inside "D."
constexpr size_t jobpathsize = 200;       // job and data file paths
constexpr size_t firstlinesize = 901;     // first line of a data file

// scanxjobs (dir, mailout, newsout, site, deferred): runs the job of every
// entry "X.?*" of dir "X." (dir ends in "/") in listing order. Mail goes to
// mailout, news to newsout (may be the same file). Sets deferred when a news
// job was left because newsout reached maxspool. 0; also 0 without a
// directory "X." (nothing to do). 1 when an output could not be written
// (or a converted job file not removed): that job stays whole for the next
// run, its output is cut back, the scan stops there and the run is marked
// incomplete.
int scanxjobs(const char *dir, FILE *mailout, FILE *newsout, const char *site, bool &deferred);

// scancjobs: the same over the command files "C.*" of dir "C.".
int scancjobs(const char *dir, FILE *mailout, FILE *newsout, const char *site, bool &deferred);

// jobswaiting (dir, cfiles): true when dir "X." (or "C." when cfiles) holds
// a job file that a scan would run.
bool jobswaiting(const char *dir, bool cfiles);

// parsexfile: reads one execute file (its last "C" and "F" lines) and runs
// its job. 0 always; a file that cannot be read is logged and kept, one
// whose data file name is empty or would leave "D." runs as a job whose data
// file cannot be opened (logged, both kept).
int parsexfile(const char *dir, const char *jobpath, FILE *mailout, FILE *newsout,
               const char *site, bool &deferred);

// parsecfile: reads one command file (its last "E" line) and runs its job.
// 1 when the file is malformed (logged, kept), else 0.
int parsecfile(const char *dir, const char *jobpath, FILE *mailout, FILE *newsout,
               const char *site, bool &deferred);

// parseeline (rest, datafile, commandline): splits the text after an "E" and
// its blanks: the first field is the data file name (datafilesize bytes),
// the command line (commandlinesize bytes) starts after the seventh space
// that follows it (each single space counts, tabs do not). 0 success; 1 when
// the rest is empty, ends inside the first field or before the seventh space.
int parseeline(const char *rest, char *datafile, char *commandline);

// convertuucpfilename (name, size, dir): replaces the data file name in name
// (size bytes) by its path dir "D./" name. 1, name unchanged, when the name
// is empty, ".", "..", contains a "/" (it must not leave "D.") or the path
// does not fit; 0 otherwise.
int convertuucpfilename(char *name, size_t size, const char *dir);

// parseenvelope (line, sender, size): the envelope sender of an rmail data
// file's first line (already cut at newline and CR). A line that begins with
// "From" (any case) followed by a blank, a tab or its end is an envelope
// line: true, and sender (size bytes) gets the sender word when it holds an
// "@", else word "@" the text after the first "from" of the rest; empty when
// there is no word or no "from". Any other line: false, sender empty.
bool parseenvelope(const char *line, char *sender, size_t size);

// douucptozc: runs one job (rnews, rmail; rsmtp and its packed forms are
// reported as unsupported, anything else as unknown) and deletes or keeps
// the job and data file as the outcome decides. An empty datapath (the job
// named no usable data file) is a data file that cannot be opened: logged
// under dir "D./", both files kept. Job and data stay when the output could
// not be written or the mail conversion failed. A batch that cannot be
// unpacked stays packed and goes to the conversion, which rejects it: the
// job file goes, the data file stays.
void douucptozc(const char *commandline, const char *datapath, const char *jobpath,
                const char *dir, const char *site, FILE *mailout, FILE *newsout,
                bool &deferred);

// unpack (kind, datapath, skipfirstline): replaces a compressed batch by its
// unpacked form through gunzip (kinds c, g, z; also compress data), dropping
// the "#! ?unbatch" line first when skipfirstline. gunzip's output passes
// through the gateway, counted: beyond maxunpack x 1000 bytes or the free
// space of the data file's file system gunzip is stopped and the partial
// output removed. The data file is replaced only when gunzip exited 0 (or 2,
// its warning), produced data and stayed within the bound; kind f (freeze)
// is left as it is. 0 replaced or left as freeze; 1 when the data does not
// unpack or unpacks beyond maxunpack; 2 when room (the free space bound
// included) or rights for the unpacking were missing (both logged with tag
// "unpack", the data file unchanged).
int unpack(char kind, const char *datapath, bool skipfirstline);

#endif
