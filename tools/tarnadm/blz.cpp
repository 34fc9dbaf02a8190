// tarnadm blz: the bank-code table.
#include <cstdio>

#include "blzdb.h"
#include "commands.h"
#include "textout.h"

// Prints the bank name of the code from the box's blz.txt. 0 = found,
// 1 = unknown code, 2 = no bank code.
int cmd_blz(cmdlinet &cl, int argc, char **argv) {
  (void)cl, (void)argc;
  unsigned long code;
  if (readnumber(argv[0], 0xFFFFFFFFul, code) || code == 0) {
    fprintf(stderr, "tarnadm: \"%s\" is no bank code\n", argv[0]);
    return 2;
  }
  char name[blznamemax + 1];
  blzdb.lookup(static_cast<uint32_t>(code), name);
  if (!name[0]) {
    fprintf(stderr, "tarnadm: bank code %lu is unknown\n", code);
    return 1;
  }
  printfield(stdout, name);
  putchar('\n');
  return 0;
}
