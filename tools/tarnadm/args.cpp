// Users, stores and numbers from tarnadm's command line.
#include "args.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "folderindex.h"
#include "rights.h"
#include "stores.h"

namespace {

// 1 when name is a folder name whose directory stays below the box: a
// board "/A/B" of letters, digits, "/", "_" and "-" without empty levels,
// or a user name for the user's mail folder.
int foldernameok(const char *name) {
  // A name without a leading "/" is a user's mail folder, so it must pass as a store name.
  if (name[0] != '/') return storenameok(name);
  for (const char *p = name; *p; p++) {
    if (!zcfoldercharisok(static_cast<unsigned char>(*p))) return 0;
    // This rejects empty levels and a trailing "/": "/A//B", "/A/" and "/" alone all give 0, while
    // "/A/B-1" gives 1.
    if (p[0] == '/' && (p[1] == '/' || p[1] == 0)) return 0;
  }
  return 1;
}

}  // namespace

int loaduser(const char *command, const char *arg, userprofilet &user, gruppent &group) {
  textt name;
  textcopy(name, arg);
  // The check and the read use the lower-cased name, but the message for a bad name shows arg as
  // typed.
  dnstring(name);
  if (!storenameok(name)) {
    fprintf(stderr, "tarnadm: %s: \"%s\" is no user name\n", command, arg);
    return 1;
  }
  textcopy(user.name, name);
  if (user.read() != 0) {
    fprintf(stderr, "tarnadm: %s: no user \"%s\" in box %s\n", command, name, config.boxname);
    return 1;
  }
  group.clear();
  group.name[0] = 0;
  // A user without a group leaves group with an empty name after the clear, and no group profile
  // is read.
  const char *groupname = usergroupname(user);
  if (groupname[0]) {
    textcopy(group.name, groupname);
    group.read();  // a group without profile gives no rights and no values
  }
  return 0;
}

std::unique_ptr<pt> makestore(const char *command, const char *kind, const char *name, int *usage) {
  *usage = 0;
  std::unique_ptr<pt> store;
  textt lower;
  textcopy(lower, name);
  dnstring(lower);
  if (strcmp(kind, "user") == 0) {
    store = std::make_unique<userpt>(lower);
  } else if (strcmp(kind, "group") == 0) {
    // Group, client, ticket and nls names keep their case. User and bank names are lower-cased,
    // and a folder keeps case only when it is a board.
    store = std::make_unique<grouppt>(name);
  } else if (strcmp(kind, "folder") == 0) {
    if (foldernameok(name)) store = std::make_unique<folderpt>(name[0] == '/' ? name : lower);
  } else if (strcmp(kind, "bank") == 0) {
    store = std::make_unique<bankpt>(lower);
  } else if (strcmp(kind, "chargeinfo") == 0) {
    const char *slash = strchr(name, '/');
    // The group part plus its terminator must fit in textt. For "gold/news" the group is "gold"
    // and the menu "news"; "/news" gives an empty group. A name without "/" leaves store null.
    if (slash && static_cast<size_t>(slash - name) <= textmax) {
      textt group;
      memcpy(group, name, static_cast<size_t>(slash - name));
      group[slash - name] = 0;
      store = std::make_unique<chargeinfopt>(group, slash + 1);
    }
  } else if (strcmp(kind, "client") == 0) {
    store = std::make_unique<clientpt>(name);
  } else if (strcmp(kind, "device") == 0) {
    long port;
    // The parsed port only proves the name is a decimal number; the store is made from the text.
    if (parsenumber(name, &port) == 0) store = std::make_unique<devicept>(name);
  } else if (strcmp(kind, "ticket") == 0) {
    store = std::make_unique<ticketpt>(name);
  } else if (strcmp(kind, "nls") == 0) {
    store = std::make_unique<nlspt>(name);
  } else {
    fprintf(stderr,
            "tarnadm: %s: unknown kind \"%s\" (user, group, folder, bank, chargeinfo, client, device, "
            "ticket or nls)\n",
            command, kind);
    *usage = 1;
    return nullptr;
  }
  // A store whose constructor derived an empty path counts as a bad name, with *usage left 0.
  if (!store || !store->path[0]) {
    fprintf(stderr, "tarnadm: %s: \"%s\" is no name of a %s store%s\n", command, name, kind,
            strcmp(kind, "chargeinfo") == 0 ? " (group/menu)" : "");
    return nullptr;
  }
  return store;
}

int parsenumber(const char *text, long *value) {
  // A leading sign, blank or empty text fails here. "12x" fails on *end, and a value beyond long
  // fails on ERANGE.
  if (!text || text[0] < '0' || text[0] > '9') return 1;
  char *end;
  errno = 0;
  long n = strtol(text, &end, 10);
  if (*end || errno == ERANGE) return 1;
  *value = n;
  return 0;
}

void makelockdir() {
  patht dir;
  textcopy(dir, config.boxdir);
  textappend(dir, "lock");
  // Mode 0700 gives access to the owner at most; mkdir's result is not checked.
  mkdir(dir, 0700);
}
