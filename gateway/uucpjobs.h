// The site lock, the sequence counter with its file "system/seqf", and the
// UUCP job files (data, execute and command file) that the outgoing direction
// hands to UUCP.
//
// Job files, for job directory DIR (ends in "/"), remote system R as given on
// the command line, job name J (jobname), own site S and short site S7:
//   data file     DIR "D./D." R J       (filled by the caller)
//   execute file  DIR "D./D." R "X" J   (remote side: X.<S7><J>)
//   command file  DIR "C./C." R J
// All paths must fit the gateway's 100-byte text buffers; a longer one is
// refused with a log line rather than cut.
#ifndef ZGATE_UUCPJOBS_H
#define ZGATE_UUCPJOBS_H

#include <cstddef>

// Room for a job name ("N001a" or "0001a") and its terminating null.
constexpr size_t jobnamesize = 6;

// locksite (name, lock): lock true creates the lock file
// uucpspooldir "LCK.." name in one exclusive step, holding the process id as
// "%10u"; lock false removes it. 0 success; 1 when the lock file already
// existed (lock), did not exist (unlock), or could not be created or its path
// does not fit. The callers write the "is locked" / "Failed to unlock"
// messages.
int locksite(const char *name, bool lock);

// locklocalspool (lock): the same for the own site's local spool
// (uucpspooldir "LCK.zgate." shortsite), which command 8 scans whatever
// system it runs for: two such runs never convert one job twice.
int locklocalspool(bool lock);

// lockfile (path, lock): the lock file step of locksite for a whole path.
int lockfile(const char *path, bool lock);

// readcount: loads settings.seqcount from homedir "system/seqf". A missing or
// empty file gives 0, a value above 0xffff its low 16 bits; each case is
// logged with tag "readcount". Never fails.
void readcount();

// writecount: stores settings.seqcount as "%lu\n" in homedir "system/seqf"
// through a temporary file in the same directory, fsync and rename, then gives
// it owner tarnuid. 0 success; 1 after logging (tag "writecount") when it
// could not be written, in which case the old file is left as it was.
int writecount();

// advancecount: counter = (counter + 1) modulo 65536.
void advancecount();

// jobname (grade, out): writes the job name of the current counter into out
// (jobnamesize bytes): grade letter + "%04lx", or "%05lx" when grades are off
// (option -ng). Returns out.
char *jobname(char grade, char *out);

// checkuucp (dir, grade, site): true when the execute file that createuucp
// would write now already exists in dir, i.e. the name is taken; logs
// "Warnung: Datei beinahe ueberschrieben..." (tag "checkuucp") for a taken
// name. False when the name is free or its path does not fit (createuucp
// then refuses it).
bool checkuucp(const char *dir, char grade, const char *site);

// findfreejob (dir, grade, site): advances the counter while checkuucp finds
// the name taken, at most through all 65536 counter values. 0 with the
// counter on a free name; 1 when every name is taken (logged with tag
// "checkuucp"; the counter is back where it started).
int findfreejob(const char *dir, char grade, const char *site);

// datafilepath (dir, grade, site, out): the data file path of the current
// job into out (zgatetextsize bytes). 0 success; 1 when it does not fit
// (logged with tag "createuucp", out empty).
int datafilepath(const char *dir, char grade, const char *site, char *out);

// createuucp (dir, grade, command, datapath, site): writes the execute file
// (running command on the remote side) and the command file of the current
// job, both owned by uucpuid; does not advance the counter. When datapath is
// not null it receives the data file path (zgatetextsize bytes) on success
// and is emptied on failure. 0 both files written; 1 failure (logged, or for
// the command file on stderr, after removing the execute file again).
int createuucp(const char *dir, char grade, const char *command, char *datapath, const char *site);

#endif
