// zgate installed set-user-id root: what the start-up does about the user
// ids, the program file and the environment before anything else.
#ifndef ZGATE_PRIVILEGES_H
#define ZGATE_PRIVILEGES_H

#include <cstddef>

// Search path of the programs zgate starts while it runs with an effective
// user other than the real one; the caller's PATH is not used then.
extern const char safepath[];

// startprivileges (command): notes whether the process was started with an
// effective user or group other than the real one; if so, every command
// other than 7 gives up the effective ids for good, and a command that keeps
// them (7) gets the fixed safe PATH. 0 success; 1 when the ids could not be
// given up (the run must stop).
int startprivileges(char command);

// startedprivileged: true when startprivileges found effective ids other
// than the real ones (whether or not they were given up since).
bool startedprivileged();

// programfile (argv0, out, size): the path of the program file: the name it
// was started with, or, when started privileged, the path the kernel gives
// for the running program ("/proc/self/exe"), since the caller chooses the
// name freely. 0 success; 1 when that path cannot be had or does not fit.
int programfile(const char *argv0, char *out, size_t size);

#endif
