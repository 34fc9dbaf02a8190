// The options of commands 4, 5, 7 and 8.
#include "settings.h"

// Accepts "-" or "/" followed by a letter in either case: "h" for full headers (the rest is
// ignored), "ng" to turn grades off, and "pX" for packer X. Any other option returns false.
bool parseoption(const char *arg) {
  if (arg[0] != '-' && arg[0] != '/') return false;
  switch (arg[1]) {
    case 'h': case 'H':
      settings.fullheaders = true;
      return true;
    case 'n': case 'N':
      if (arg[2] != 'g' && arg[2] != 'G') return false;
      settings.usegrades = false;
      return true;
    case 'p': case 'P':
      if (arg[2] == '\0') return false;
      settings.packer = arg[2];
      return true;
    default:
      return false;
  }
}
