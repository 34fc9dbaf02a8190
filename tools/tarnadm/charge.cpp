// tarnadm charge: charges the time spent in a menu.
#include <cstdio>

#include "args.h"
#include "buchung.h"
#include "charging.h"
#include "commands.h"

// charge <user> <menu> <start> <end> [text]: start and end in seconds since
// 1970. Prints the booking made as a statement line (style "e"), or nothing
// when there was nothing to book. 1 when the menu could not be charged.
int cmd_charge(cmdlinet &, int argc, char **argv) {
  long start, end;
  if (parsenumber(argv[2], &start) != 0 || parsenumber(argv[3], &end) != 0) {
    fprintf(stderr, "tarnadm: charge: start and end are seconds since 1970\n");
    return 2;
  }
  userprofilet user;
  gruppent group;
  if (loaduser("charge", argv[0], user, group) != 0) return 1;
  buchungt booking;
  int r = chargemenu(user, argv[1], argc > 4 ? argv[4] : "", start, end, &booking);
  if (r == 1) {
    fprintf(stderr, "tarnadm: charge: %s not charged for menu %s (see the system log)\n", user.name,
            argv[1]);
    return 1;
  }
  if (r == 0) booking.format(stdout, "e", 0, 0);
  return 0;
}
