// tarnadm nls: a language string.
#include <cstdio>

#include "commands.h"
#include "nls.h"

// nls [-l language] <key>: the text of the key in the language (or the
// default text); an empty line when there is none.
int cmd_nls(cmdlinet &cl, int, char **argv) {
  if (const char *language = cl.getval('l')) nls.setlanguage(language);
  printf("%s\n", nls | argv[0]);
  return 0;
}
