// Entry points of the gateway's commands, called by the start-up dispatch.
// Each is defined in the unit named beside it.
#ifndef ZGATE_COMMANDS_H
#define ZGATE_COMMANDS_H

#include <cstdio>
#include <string>
#include <vector>

#include "zcbuffer.h"

// What a zctouucp run left undone.
struct zcoutcomet {
  bool damaged = false;        // stopped at a damaged message
  bool incomplete = false;     // stopped because a job could not be written
  std::vector<zckeept> keep;   // what did not become jobs, in buffer order
  // Set by the caller: the buffer's path, whose journal (opensentlog) then
  // notes every part of a message as soon as it has become jobs.
  std::string journal;
};

// batching.cpp: converts every message of an open ZConnect buffer into UUCP
// jobs in jobdir (ends in "/"), or feeds local rnews/rmail when jobdir is
// nullptr. buffername names the buffer in log lines (nullptr: found from the
// open file). A message becomes jobs whole or is listed in outcome (when
// given) with the parts that did not: a job whose data, execute or command
// file cannot be written is removed again, the run stops there (marked
// incomplete) and the rest of the buffer is listed; so is a damaged message
// and what follows it. 0 success, 1 when its header table cannot be had.
int zctouucp(FILE *buffer, const char *jobdir, const char *site, const char *buffername = nullptr,
             zcoutcomet *outcome = nullptr);

// settlebuffer (path, buffer, outcome): after zctouucp over the buffer path
// (open as buffer), rewrites it to the messages listed in outcome unless that
// is the whole buffer unchanged. 0 nothing left to send (outcome lists
// nothing); 1 something stays in the buffer; 2 the buffer could not be
// rewritten (logged; as it was).
int settlebuffer(const char *path, FILE *buffer, const zcoutcomet &outcome);

// spool.cpp: the drivers of commands 5, 7 and 8 for one remote system.
void spoolprearc(const char *site);
void spoolunix(const char *site);
void spoollocal(const char *site);

// jobscan.cpp: converts the incoming UUCP jobs (execute files) waiting in dir
// (ends in "/"); mail is appended to mailout, news to newsout. Sets deferred
// when a news job was left waiting because newsout reached maxspool.
// 1 when the scan stopped because an output could not be written.
int scanxjobs(const char *dir, FILE *mailout, FILE *newsout, const char *site, bool &deferred);

// newsmail.cpp: command 6, a news batch converted with a fresh conversion
// state and appended to the open ZConnect buffer.
// writefailed, when given, is set when the buffer could not be written.
int newsbatchtozc(FILE *batch, FILE *zcbuffer, const char *site, bool *writefailed = nullptr);

// The test menu's submenus: zc2rfc.cpp and rfc2zc.cpp.
void zc2uucpmenu();
void uucp2zcmenu();

#endif
