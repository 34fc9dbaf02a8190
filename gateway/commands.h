// Entry points of the gateway's commands, called by the start-up dispatch.
// Each is defined in the unit named beside it.
#ifndef ZGATE_COMMANDS_H
#define ZGATE_COMMANDS_H

#include <cstdio>

// batching.cpp: converts every message of an open ZConnect buffer into UUCP
// jobs in jobdir (ends in "/"), or feeds local rnews/rmail when jobdir is
// nullptr. buffername names the buffer in log lines (nullptr: found from the
// open file). 0 success, 1 when its header table cannot be had.
int zctouucp(FILE *buffer, const char *jobdir, const char *site, const char *buffername = nullptr);

// spool.cpp: the drivers of commands 5, 7 and 8 for one remote system.
void spoolprearc(const char *site);
void spoolunix(const char *site);
void spoollocal(const char *site);

// jobscan.cpp: converts the incoming UUCP jobs (execute files) waiting in dir
// (ends in "/"); mail is appended to mailout, news to newsout. Sets deferred
// when a news job was left waiting because newsout reached maxspool.
int scanxjobs(const char *dir, FILE *mailout, FILE *newsout, const char *site, bool &deferred);

// newsmail.cpp: command 6, a news batch converted with a fresh conversion
// state and appended to the open ZConnect buffer.
int newsbatchtozc(FILE *batch, FILE *zcbuffer, const char *site);

// The test menu's submenus: zc2rfc.cpp and rfc2zc.cpp.
void zc2uucpmenu();
void uucp2zcmenu();

#endif
