// tarnadm menu: may a user enter a charged menu.
#include <cstdio>

#include "args.h"
#include "charging.h"
#include "commands.h"

// menu <user> <menu>: "ok" (0), or the refusal (1).
int cmd_menu(cmdlinet &, int, char **argv) {
  userprofilet user;
  gruppent group;
  if (loaduser("menu", argv[0], user, group) != 0) return 1;
  char msg[textmax + 1];
  if (checkchargemenu(user, group, argv[1], msg) != 0) {
    printf("%s\n", msg);
    return 1;
  }
  printf("ok\n");
  return 0;
}
