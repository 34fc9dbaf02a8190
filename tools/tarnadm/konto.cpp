// tarnadm konto: a user's account journal as a statement.
#include <cstdio>
#include <cstring>

#include "args.h"
#include "buchung.h"
#include "commands.h"
#include "statefile.h"

// konto <user> [e|a|l]: every booking of the user's "konto" in the style
// (default "e"), LF line ends, texts as stored. Nothing for an account
// without bookings. 1 when the journal holds a line that is no booking
// (the bookings before it are printed).
int cmd_konto(cmdlinet &, int argc, char **argv) {
  const char *style = argc > 1 ? argv[1] : "e";
  if (strcmp(style, "e") != 0 && strcmp(style, "a") != 0 && strcmp(style, "l") != 0) {
    fprintf(stderr, "tarnadm: konto: the style is e, a or l\n");
    return 2;
  }
  userprofilet user;
  gruppent group;
  if (loaduser("konto", argv[0], user, group) != 0) return 1;
  char path[pathmax + 1];
  if (textprintf(path, pathmax, "%skonto", user.path) != strlen(user.path) + 5) return 1;
  struct stat st;
  int missing;
  FILE *in = openstatefile(path, &st, &missing);
  if (!in) {
    if (missing) return 0;
    fprintf(stderr, "tarnadm: konto: %s cannot be read\n", path);
    return 1;
  }
  formatkonto(in, stdout, style, 0, 0);
  // The statement ends at the end of the file or at a line that is no
  // booking; the latter is said.
  int more = !feof(in);
  fclose(in);
  if (more) {
    fprintf(stderr, "tarnadm: konto: %s holds a line that is no booking; the bookings after it are not shown\n",
            path);
    return 1;
  }
  return 0;
}
