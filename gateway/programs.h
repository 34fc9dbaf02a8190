// Starting the external programs of the gateway (packers, gunzip, the local
// rnews and rmail) directly, without a shell.
#ifndef ZGATE_PROGRAMS_H
#define ZGATE_PROGRAMS_H

#include <sys/types.h>

// startprogram (argv, infd, outfd): starts argv[0], looked up in PATH, with
// argv as its arguments, standard input from infd and standard output to
// outfd (-1: inherited); no other descriptor of the gateway reaches it. A
// process whose effective ids differ from its real ones starts the program
// with the real ids. Returns the process id, or -1 when it could not be
// started.
pid_t startprogram(const char *const argv[], int infd, int outfd);

// waitprogram (pid): waits for the program; its exit status, 128 + the
// signal number when it was killed, -1 on failure.
int waitprogram(pid_t pid);

#endif
