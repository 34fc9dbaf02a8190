// The commands of tarnadm, the sysop's administration tool: one table row
// per command, one function per command.
#ifndef TARNADM_COMMANDS_H
#define TARNADM_COMMANDS_H

#include <cstddef>

#include "cmdline.h"

// Carries out one command. argv[0..argc-1] are the plain arguments after
// the command name; the options are in cl. Returns 0 on success, 1 on a
// failure (a message "tarnadm: ..." is on standard error), 2 on a usage
// error (the caller prints the command's usage line).
typedef int (*commandfn)(cmdlinet &cl, int argc, char **argv);

// Added to a command's status 2 when it is a result of its own, not a usage
// error: tarnadm then ends with 2 without printing the usage line.
constexpr int tarnadm_nousage = 0x100;

struct commandt {
  const char *name;
  int minargs;      // plain arguments after the name
  int maxargs;
  int needconfig;   // 1: the system configuration is read first
  const char *usage;  // arguments, as shown in the usage text
  const char *help;   // one line
  commandfn run;
};

// The table, ended by a row whose name is nullptr.
extern const commandt commands[];

// Writes the path of a file named on the command line into dst (size
// bytes): absolute names as they are, relative ones under the directory
// tarnadm was started in (the configuration moves the working directory to
// the system root). Returns 0, or 1 when the path does not fit.
int tarnadm_userpath(const char *arg, char *dst, size_t size);

int cmd_ticket(cmdlinet &cl, int argc, char **argv);
int cmd_get(cmdlinet &cl, int argc, char **argv);
int cmd_set(cmdlinet &cl, int argc, char **argv);
int cmd_nls(cmdlinet &cl, int argc, char **argv);
int cmd_flags(cmdlinet &cl, int argc, char **argv);
int cmd_free(cmdlinet &cl, int argc, char **argv);
int cmd_menu(cmdlinet &cl, int argc, char **argv);
int cmd_host(cmdlinet &cl, int argc, char **argv);
int cmd_charge(cmdlinet &cl, int argc, char **argv);
int cmd_konto(cmdlinet &cl, int argc, char **argv);
int cmd_import(cmdlinet &cl, int argc, char **argv);
int cmd_list(cmdlinet &cl, int argc, char **argv);
int cmd_show(cmdlinet &cl, int argc, char **argv);
int cmd_send(cmdlinet &cl, int argc, char **argv);
int cmd_receive(cmdlinet &cl, int argc, char **argv);
int cmd_ports(cmdlinet &cl, int argc, char **argv);
int cmd_blz(cmdlinet &cl, int argc, char **argv);
int cmd_dbf(cmdlinet &cl, int argc, char **argv);
int cmd_monitor(cmdlinet &cl, int argc, char **argv);
int cmd_watch(cmdlinet &cl, int argc, char **argv);
int cmd_login(cmdlinet &cl, int argc, char **argv);
int cmd_radius(cmdlinet &cl, int argc, char **argv);

#endif
