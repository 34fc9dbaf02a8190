// Stand-ins for command entry points whose units have not landed yet. Each
// unit removes its stand-in here when it defines the real one.
#include "commands.h"
#include "boards.h"

int zctouucp(FILE *, const char *, const char *) { return 0; }
void spoolprearc(const char *) {}
void spoolunix(const char *) {}
void spoollocal(const char *) {}
int scanxjobs(const char *, FILE *, FILE *, const char *, bool &deferred) { deferred = false; return 0; }
int newsbatchtozc(FILE *, FILE *, const char *) { return 0; }
void zc2uucpmenu() {}
void uucp2zcmenu() {}
void loadboardtable() {}
