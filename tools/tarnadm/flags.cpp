// tarnadm flags: the user flags a user holds.
#include <cstdio>

#include "args.h"
#include "commands.h"
#include "config.h"
#include "rights.h"

// flags <user>: the names of the user flags set for the user, in the
// user's profile or the group's, one per line in table order.
int cmd_flags(cmdlinet &, int, char **argv) {
  userprofilet user;
  gruppent group;
  if (loaduser("flags", argv[0], user, group) != 0) return 1;
  for (int i = 0; i < userflagcount && config.userflagdb[i]; i++)
    if (getuserflag(user, group, i)) printf("%s\n", config.userflagdb[i]);
  return 0;
}
