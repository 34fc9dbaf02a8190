// tarnadm [-b box] <command> [arguments]: the sysop's administration tool.
// One command per run; results on standard output, one item per line;
// messages on standard error; status 0 success, 1 failure, 2 usage error.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cmdline.h"
#include "commands.h"
#include "config.h"
#include "log.h"
#include "startup.h"
#include "util.h"

namespace {

// Every option of every command: the command line is parsed once, before
// the command is known. All options but -h, --help and --version take a value.
const char optstring[] = "b:hl:p:w:(help)(version)(authport):(acctport):(mirror):";

// Directory tarnadm was started in, for file names on the command line.
patht startdir;

void printusage(FILE *out) {
  fprintf(out, "usage: tarnadm [-b box] <command> [arguments]\n"
               "       tarnadm --help | --version\n"
               "commands:\n");
  for (const commandt *c = commands; c->name; c++)
    fprintf(out, "  %s%s%s\n      %s\n", c->name, c->usage[0] ? " " : "", c->usage, c->help);
  fprintf(out, "The system root is $TARNDIR (default /home/tarn); the box comes from -b,\n"
               "else from the port or root system profile.\n");
}

void printcommandusage(const commandt &c) {
  fprintf(stderr, "usage: tarnadm [-b box] %s%s%s\n", c.name, c.usage[0] ? " " : "", c.usage);
}

}  // namespace

int tarnadm_userpath(const char *arg, char *dst, size_t size) {
  if (!arg || size == 0) return 1;
  int n;
  if (arg[0] == '/' || startdir[0] == '\0')
    n = snprintf(dst, size, "%s", arg);
  else
    n = snprintf(dst, size, "%s%s%s", startdir,
                 startdir[strlen(startdir) - 1] == '/' ? "" : "/", arg);
  return n < 0 || static_cast<size_t>(n) >= size ? 1 : 0;
}

int main(int argc, char **argv) {
  if (init_tarnlib(TARNLIB_DATE, TARNLIB_VERSION) != 0) return 1;
  if (!getcwd(startdir, sizeof startdir)) startdir[0] = '\0';

  cmdlinet *cl = new cmdlinet;
  int status = 2;
  const commandt *cmd = nullptr;
  if (cl->parse(argc, argv, optstring) != 0) {
    fprintf(stderr, "tarnadm: unknown option or missing value\n");
    printusage(stderr);
  } else if (cl->isset("version")) {
    printf("tarnadm %s (%s)\n", TARNLIB_VERSION, TARNLIB_DATE);
    status = 0;
  } else if (cl->isset("help") || cl->isset('h')) {
    printusage(stdout);
    status = 0;
  } else if (cl->nargs == 0) {
    printusage(stderr);
  } else {
    for (const commandt *c = commands; c->name; c++)
      if (strcmp(c->name, cl->args[0]) == 0) cmd = c;
    int nargs = cl->nargs - 1;
    if (!cmd) {
      fprintf(stderr, "tarnadm: unknown command \"%s\"\n", cl->args[0]);
      printusage(stderr);
    } else if (nargs < cmd->minargs || nargs > cmd->maxargs) {
      printcommandusage(*cmd);
    } else if (cmd->needconfig && config.read(cl->getval('b')) != 0) {
      fprintf(stderr, "tarnadm: the configuration under %s cannot be read (see %ssystem/logfile)\n",
              config.tarndir, config.tarndir);
      status = 1;
    } else {
      status = cmd->run(*cl, nargs, const_cast<char **>(cl->args + 1));
      if (status & tarnadm_nousage)
        status &= ~tarnadm_nousage;
      else if (status == 2)
        printcommandusage(*cmd);
    }
  }
  delete cl;
  fflush(stdout);
  if (ferror(stdout) && status == 0) {
    fprintf(stderr, "tarnadm: standard output could not be written\n");
    status = 1;
  }
  return status;
}
