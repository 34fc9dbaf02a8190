// Name tables of group, user-flag, internal-flag, net type, packer, protocol
// and group type names.
#include "tables.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "log.h"

// Used as the sort order of the group table, so `index` and the sorted order agree on case:
// "alpha" sorts before "Beta".
int cmpstring(const char *a, const char *b) { return strcasecmp(a, b); }

// Every slot starts null, so `count()` is 0 and `index` gives -1 before any `read` (see the
// `nettype` checks in the tests). Subclasses that copy their names set `ownsnames` in their own
// constructors.
stringarrayt::stringarrayt() : ownsnames(false) {
  for (auto &n : names) n = nullptr;
}

stringarrayt::~stringarrayt() { clear(); }

// Names fill the slots from 0 with no gaps, so the first null slot ends the walk. Owned copies are
// freed and every used slot is reset, so the table can be filled again from empty.
void stringarrayt::clear() {
  for (auto &n : names) {
    if (!n) break;
    if (ownsnames) free(const_cast<char *>(n));
    n = nullptr;
  }
}

int stringarrayt::index(const char *name) const {
  if (!name) return -1;
  for (int i = 0; i < maxentries && names[i]; i++)
    if (strcasecmp(names[i], name) == 0) return i;
  return -1;
}

// Bounded by `count()` rather than `maxentries`, so one past the last name gives nullptr: a 9-name
// table gives nullptr for `[9]`.
const char *stringarrayt::operator[](int i) const {
  if (i < 0 || i >= count()) return nullptr;
  return names[i];
}

int stringarrayt::count() const {
  int n = 0;
  while (n < maxentries && names[n]) n++;
  return n;
}

int stringarrayt::add(const char *name) {
  int n = count();
  // One slot is kept for the final null, so at most 1999 names fit. With n = 1998 the name goes to
  // slot 1998 and the null to 1999; with n = 1999 `add` returns 1.
  if (n >= maxentries - 1) return 1;
  if (ownsnames) {
    char *copy = strdup(name);
    if (!copy) logf.internalerror("stringarrayt::add", "malloc failed!");
    names[n] = copy;
  } else {
    names[n] = name;
  }
  names[n + 1] = nullptr;
  return 0;
}

int stringarrayt::setbuiltin(const char *const *list) {
  // Clearing first makes a repeated `read` replace the list instead of appending to it.
  clear();
  for (; *list; list++) add(*list);
  return 0;
}

// Names come from `readdir` entries, whose storage may be overwritten by the next `readdir` call,
// so `add` must keep copies.
groupdbt::groupdbt() { ownsnames = true; }

int groupdbt::read() {
  char dirname[pathmax + 1];
  textprintf(dirname, sizeof dirname - 1, "%sgruppen/./.", config.boxdir);
  DIR *dir = opendir(dirname);
  // A missing directory returns before `clear`, so the previous contents stay.
  if (!dir) return 0;
  clear();
  int n = 0;
  while (n < maxgroups) {
    struct dirent *entry = readdir(dir);
    if (!entry) break;
    // This also drops "." and "..". Skipped entries do not count towards `maxgroups`.
    if (entry->d_name[0] == '.' || entry->d_name[0] == '_') continue;
    if (add(entry->d_name)) break;
    n++;
  }
  closedir(dir);
  // Only the n names actually added are sorted. The order is `cmpstring`'s case-blind order, which
  // `index` results depend on.
  std::sort(names, names + n,
            [](const char *a, const char *b) { return cmpstring(a, b) < 0; });
  return 0;
}

// Names come from the reused line buffer, so they are stored as copies.
userflagdbt::userflagdbt() { ownsnames = true; }

int userflagdbt::read() {
  char path[pathmax + 1];
  textprintf(path, sizeof path - 1, "%ssystem/flags", config.boxdir);
  FILE *file = fopen(path, "r");
  // The box's own file is tried first; only when it cannot be opened is the file under
  // `config.tarndir` used.
  if (!file) {
    textprintf(path, sizeof path - 1, "%ssystem/flags", config.tarndir);
    file = fopen(path, "r");
  }
  // Cleared even when neither file opens, so a missing file empties the table.
  clear();
  if (!file) return 0;
  char line[900];
  int n = 0;
  // Profiles keep 1024 flag values: names beyond that cannot be stored and
  // are not taken.
  while (n < maxflags && fgets(line, sizeof line, file)) {
    // Cutting at the first CR and then at the first LF turns "Mod\r\n" into "Mod". Leading blanks
    // and other characters stay as they are.
    line[strcspn(line, "\r")] = 0;
    line[strcspn(line, "\n")] = 0;
    if (!line[0]) continue;
    if (add(line)) break;
    n++;
  }
  fclose(file);
  return 0;
}

int internalflagdbt::read() {
  static const char *const list[] = {
      "DONT_SHOW_NEWSFLASH", "DONT_SHOW_WELCOME", "DONT_SHOW_LOGOUT", "VERWMENU_POINT",
      "VERWMENU_NETZ",       "VERWMENU_BRETTER",  "VERWMENU_CRON",    "VERWMENU_PORTS",
      "VERWMENU_ALLGEMEIN",  "SETTINGS_VERTRETUNG", "SETTINGS_ADRESSE", "LOGIN_ONLINE",
      "LOGIN_SLIP",          "LOGIN_NETZ",        "LOGIN_WEB",        "LOGIN_POP3",
      "CHARGE_MAIL",         "SEND_MAIL",         nullptr};
  return setbuiltin(list);
}

int nettypedbt::read() {
  static const char *const list[] = {"Janus", "Janus2", "Z3.8",  "ZConnect",   "UUCP",
                                     "Alphabox", "GSBOX", "Fido", "POP3/IMAP4", nullptr};
  return setbuiltin(list);
}

int netpackerdbt::read() {
  static const char *const list[] = {"ZIP", "ZIP2",      "LHA",    "LHA2",
                                     "ZOO", "ARJ", "Ungepackt", "Intern", nullptr};
  return setbuiltin(list);
}

int netprotocoldbt::read() {
  static const char *const list[] = {"Z-Modem", "Y-Modem", "X-Modem", "Hydra", nullptr};
  return setbuiltin(list);
}

int grouptypedbt::read() {
  static const char *const list[] = {"", "ZConnect", "Lokales Newssystem", "NNTP", "Filesystem",
                                     nullptr};
  return setbuiltin(list);
}
