// tarnadm ticket: draws the next ticket number.
#include <cstdio>

#include "commands.h"
#include "ticket.h"
#include "util.h"

// Prints the drawn number. 1 when none was drawn.
int cmd_ticket(cmdlinet &, int, char **) {
  char number[textmax + 1];
  if (ticketdispenser(number) != 0) {
    fprintf(stderr,
            "tarnadm: ticket: no ticket drawn (the dispenser is locked, or system/ticket.dat cannot be "
            "used; see the system log)\n");
    return 1;
  }
  printf("%s\n", number);
  return 0;
}
