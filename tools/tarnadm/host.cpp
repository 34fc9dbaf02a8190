// tarnadm host: the charging units of a connection.
#include <cstdio>

#include "args.h"
#include "charging.h"
#include "commands.h"

// host <user> <host> <seconds>: the units by the rules of the user's group,
// or -1 when none applies.
int cmd_host(cmdlinet &, int, char **argv) {
  long seconds;
  if (parsenumber(argv[2], &seconds) != 0) {
    fprintf(stderr, "tarnadm: host: \"%s\" is no number of seconds\n", argv[2]);
    return 2;
  }
  userprofilet user;
  gruppent group;
  if (loaduser("host", argv[0], user, group) != 0) return 1;
  printf("%ld\n", gethostchargeinfo(user.gruppe, argv[1], seconds));
  return 0;
}
