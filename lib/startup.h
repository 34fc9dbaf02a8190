// Library start-up: version check and reset of the global objects.
#ifndef TARN_STARTUP_H
#define TARN_STARTUP_H

// Version and date of this library; a tool passes the ones it was built for.
#define TARNLIB_VERSION "1.99p2"
#define TARNLIB_DATE "21.01.2000"

// The first library call of a tool. Compares date and version exactly with
// the library's; on a difference writes "Fatal: TARN-Lib Version falsch!..."
// to standard error and returns 1. Then init_libtarn and the message
// channel reset (closed). 0 = started.
int init_tarnlib(const char *date, const char *version);
// The library's own start-up: the same check (English message on standard
// error), then the language strings reset (nls.initialize()),
// config.initialize(), the log reset to the system log, the bank-code table
// emptied and the port status file forgotten.
// 0 = started, 1 = version or date differ.
int init_libtarn(const char *date, const char *version);

#endif
