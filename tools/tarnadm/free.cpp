// tarnadm free: a user's free time in a menu.
#include <cstdio>

#include "args.h"
#include "charging.h"
#include "commands.h"

// free <user> <menu>: the remaining free seconds.
int cmd_free(cmdlinet &, int, char **argv) {
  userprofilet user;
  gruppent group;
  if (loaduser("free", argv[0], user, group) != 0) return 1;
  printf("%ld\n", getfreedata(user, "freetime", argv[1]));
  return 0;
}
