// tarnadm set: changes one value of a keyed store under its lock.
#include <cstdio>
#include <cstring>

#include "args.h"
#include "commands.h"
#include "pt.h"
#include "stores.h"

namespace {

// 1 when text begins or ends with a blank or tab: the file reader drops
// them, so the value would not read back as given.
int padded(const char *text) {
  size_t n = strlen(text);
  return n > 0 && (strchr(" \t", text[0]) || strchr(" \t", text[n - 1]));
}

// A message for a key or value that would not read back from the file as
// given, or nullptr when both are fine.
const char *badentry(const char *key, const char *value) {
  if (!key[0]) return "the key is empty";
  if (strlen(key) > textmax || strlen(value) > textmax) return "key and value hold at most 99 characters";
  if (strpbrk(key, "=:\r\n")) return "the key must not contain \"=\", \":\" or a line end";
  if (key[0] == '#' || key[0] == ';') return "a key beginning with \"#\" or \";\" reads as a comment";
  if (strpbrk(value, "\r\n")) return "the value must not contain a line end";
  if (padded(key) || padded(value)) return "blanks around key or value are dropped when read";
  return nullptr;
}

}  // namespace

// set <kind> <name> <key> <value>: lock, read, set, write, unlock. A
// ticket's directories are made first. 1 when the lock is held or the file
// cannot be written.
int cmd_set(cmdlinet &, int, char **argv) {
  const char *key = argv[2], *value = argv[3];
  if (const char *why = badentry(key, value)) {
    fprintf(stderr, "tarnadm: set: %s\n", why);
    return 2;
  }
  int usage;
  std::unique_ptr<pt> store = makestore("set", argv[0], argv[1], &usage);
  if (!store) return usage ? 2 : 1;
  if (dynamic_cast<ticketpt *>(store.get()) && store->add() != 0) {
    fprintf(stderr, "tarnadm: set: \"%s\" is no ticket name\n", argv[1]);
    return 1;
  }
  makelockdir();
  if (store->lock() != 0) {
    fprintf(stderr, "tarnadm: set: %s %s is locked by another process\n", argv[0], argv[1]);
    return 1;
  }
  store->set(key, value);
  int r = store->write();
  store->unlock();
  if (r != 0) {
    fprintf(stderr, "tarnadm: set: %s could not be written (see the system log)\n", store->path);
    return 1;
  }
  return 0;
}
