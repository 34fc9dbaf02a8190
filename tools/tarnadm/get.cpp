// tarnadm get: values of a keyed store.
#include <cstdio>

#include "args.h"
#include "commands.h"
#include "pt.h"

// get <kind> <name> [key]: the key's value (an empty line when it has none),
// or every entry as key=value. 1 when the store's file cannot be read or
// was read only up to a malformed line (what was read is printed).
int cmd_get(cmdlinet &, int argc, char **argv) {
  int usage;
  std::unique_ptr<pt> store = makestore("get", argv[0], argv[1], &usage);
  if (!store) return usage ? 2 : 1;
  if (store->read() != 0) {
    fprintf(stderr, "tarnadm: get: %s cannot be read\n", store->path);
    return 1;
  }
  if (argc > 2) {
    printf("%s\n", store->get(argv[2]));
  } else {
    for (int i = 0; i < store->count; i++) printf("%s=%s\n", store->entries[i].key, store->entries[i].value);
  }
  if (!store->complete) {
    fprintf(stderr, "tarnadm: get: %s has a malformed line; the entries after it were not read\n",
            store->path);
    return 1;
  }
  return 0;
}
