// Placeholders for commands whose implementation is not part of this build:
// each reports so and fails. A command's own file replaces its placeholder.
#include <cstdio>

#include "commands.h"

#define TARNADM_UNBUILT(name)                                                  \
  __attribute__((weak)) int cmd_##name(cmdlinet &, int, char **) {             \
    fprintf(stderr, "tarnadm: %s: not built yet\n", #name);                    \
    return 1;                                                                  \
  }

TARNADM_UNBUILT(ticket)
TARNADM_UNBUILT(get)
TARNADM_UNBUILT(set)
TARNADM_UNBUILT(nls)
TARNADM_UNBUILT(flags)
TARNADM_UNBUILT(free)
TARNADM_UNBUILT(menu)
TARNADM_UNBUILT(host)
TARNADM_UNBUILT(charge)
TARNADM_UNBUILT(konto)
TARNADM_UNBUILT(import)
TARNADM_UNBUILT(list)
TARNADM_UNBUILT(show)
TARNADM_UNBUILT(send)
TARNADM_UNBUILT(receive)
TARNADM_UNBUILT(ports)
TARNADM_UNBUILT(blz)
TARNADM_UNBUILT(dbf)
TARNADM_UNBUILT(monitor)
TARNADM_UNBUILT(watch)
TARNADM_UNBUILT(login)
TARNADM_UNBUILT(radius)
