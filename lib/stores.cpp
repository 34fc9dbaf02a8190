// The kinds of keyed profile store: user, group, bank, charge profile,
// client, device, ticket and language.
#include "stores.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "log.h"

namespace {

// dir = head + name + "/" (no name: head alone), path = dir + file. A path
// that would be cut names another file: then both stay empty, and the store
// reads and writes nothing.
void setpaths(pt &store, const char *head, const char *name, const char *file) {
  char d[2 * pathmax + 2];
  char p[3 * pathmax + 3];
  snprintf(d, sizeof d, "%s%s%s", head, name, name[0] ? "/" : "");
  snprintf(p, sizeof p, "%s%s", d, file);
  store.dir[0] = store.path[0] = 0;
  if (strlen(p) > pathmax) return;
  textcopy(store.dir, d);
  textcopy(store.path, p);
}

// Store paths below head for a name that must pass storenameok.
void setnamedpaths(pt &store, const char *head, const char *file) {
  if (!storenameok(store.name)) {
    store.dir[0] = store.path[0] = 0;
    return;
  }
  setpaths(store, head, store.name, file);
}

// head = base + middle, bounded to the room of a path plus one (so that a
// cut head still makes setpaths refuse).
void joinhead(char *head, size_t room, const char *base, const char *middle) {
  textcopy(head, base, room - 1);
  textappend(head, middle, room - 1);
}

}  // namespace

int storenameok(const char *name) {
  if (!name || !name[0]) return 0;
  if (strchr(name, '/')) return 0;
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return 0;
  return 1;
}

// ---- userpt ----

userpt::userpt() { textcopy(lockkind, "userprofile"); }

userpt::userpt(const char *username) : pt(username) {
  textcopy(lockkind, "userprofile");
  setfilename();
}

void userpt::setfilename() {
  char head[pathmax + 2];
  joinhead(head, sizeof head, cfg->boxdir, "user/");
  setnamedpaths(*this, head, "profile");
}

mode_t userpt::createmode() const { return 0600; }

int userpt::add() { return 1; }
int userpt::del() { return 1; }

// ---- grouppt ----

grouppt::grouppt() { textcopy(lockkind, "groupprofile"); }

grouppt::grouppt(const char *groupname) : pt(groupname) {
  textcopy(lockkind, "groupprofile");
  setfilename();
}

void grouppt::setfilename() {
  char head[pathmax + 2];
  joinhead(head, sizeof head, cfg->boxdir, "gruppen/");
  setnamedpaths(*this, head, "profile");
}

mode_t grouppt::createmode() const { return 0600; }

int grouppt::add() { return 1; }
int grouppt::del() { return 1; }

// ---- bankpt ----

bankpt::bankpt() { textcopy(lockkind, "bankprofile"); }

bankpt::bankpt(const char *username) : pt(username) {
  textcopy(lockkind, "bankprofile");
  setfilename();
}

void bankpt::setfilename() {
  char head[pathmax + 2];
  joinhead(head, sizeof head, cfg->boxdir, "user/");
  setnamedpaths(*this, head, "einzug");
}

mode_t bankpt::createmode() const { return 0600; }

int bankpt::add() { return 1; }
int bankpt::del() { return 1; }

// ---- chargeinfopt ----

chargeinfopt::chargeinfopt() {
  group[0] = 0;
  textcopy(lockkind, "chargeinfo");
}

chargeinfopt::chargeinfopt(const char *groupname, const char *menu) : pt(menu) {
  textcopy(group, groupname);
  textcopy(lockkind, "chargeinfo");
  setfilename();
}

void chargeinfopt::initialize() {
  pt::initialize();
  group[0] = 0;
}

void chargeinfopt::copy_from(const pt &other) {
  const chargeinfopt *o = dynamic_cast<const chargeinfopt *>(&other);
  textcopy(group, o ? o->group : "");
  pt::copy_from(other);
}

void chargeinfopt::setfilename() {
  dir[0] = path[0] = 0;
  if (!storenameok(name) || (group[0] && !storenameok(group))) return;
  char head[pathmax + 2];
  joinhead(head, sizeof head, cfg->boxdir, "gruppen/");
  char file[textmax + 5];
  snprintf(file, sizeof file, "%s.chg", name);
  setpaths(*this, head, group, file);
}

int chargeinfopt::add() { return 1; }
int chargeinfopt::del() { return 1; }

// ---- clientpt ----

clientpt::clientpt() { textcopy(lockkind, "client"); }

clientpt::clientpt(const char *clientname) : pt(clientname) {
  textcopy(lockkind, "client");
  setfilename();
}

void clientpt::setfilename() {
  char head[pathmax + 2];
  joinhead(head, sizeof head, cfg->tarndir, "system/clients/");
  setnamedpaths(*this, head, "profile");
}

mode_t clientpt::createmode() const { return 0600; }

int clientpt::add() { return 1; }
int clientpt::del() { return 1; }

// ---- devicept ----

devicept::devicept() { textcopy(lockkind, "device"); }

devicept::devicept(const char *portname) : pt(portname) {
  textcopy(lockkind, "device");
  setfilename();
}

void devicept::setfilename() {
  // Only the number counts, so the name cannot lead anywhere else.
  char number[24];
  snprintf(number, sizeof number, "%lu", strtoul(name, nullptr, 10));
  char head[pathmax + 2];
  joinhead(head, sizeof head, cfg->tarndir, "port/");
  setpaths(*this, head, number, "device");
}

int devicept::add() { return 1; }
int devicept::del() { return 1; }

// ---- ticketpt ----

ticketpt::ticketpt() { textcopy(lockkind, "ticket"); }

ticketpt::ticketpt(const char *ticketname) : pt(ticketname) {
  textcopy(lockkind, "ticket");
  setfilename();
}

void ticketpt::setfilename() {
  dir[0] = path[0] = 0;
  if (!name[0]) return;
  // One level per character: "." and "/" each make a level of their own
  // that stays where it is, so no name leads out of "ticket/".
  char levels[2 * textmax + 1];
  size_t n = 0;
  for (const char *c = name; *c && n + 2 < sizeof levels; c++) {
    if (n) levels[n++] = '/';  // setpaths adds the last one
    levels[n++] = *c;
  }
  levels[n] = 0;
  char head[pathmax + 2];
  joinhead(head, sizeof head, cfg->boxdir, "ticket/");
  setpaths(*this, head, levels, "profile");
}

int ticketpt::add() {
  setfilename();
  if (!dir[0]) return 1;
  // Every level from box "ticket" down, each one made when missing.
  size_t start = strlen(cfg->boxdir);
  char level[pathmax + 1];
  for (size_t i = start; dir[i]; i++) {
    if (dir[i] != '/') continue;
    memcpy(level, dir, i);
    level[i] = 0;
    // A level that exists must be a directory itself, not a link to one
    // elsewhere.
    struct stat st;
    if ((mkdir(level, 0700) != 0 && errno != EEXIST) || lstat(level, &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
      char message[pathmax + 32];
      snprintf(message, sizeof message, "failed to mkdir %s", level);
      logf.internalerror("ticketpt::add", message);
    }
  }
  return 0;
}

int ticketpt::del() { return 1; }

// ---- nlspt ----

nlspt::nlspt() { textcopy(lockkind, "nls"); }

nlspt::nlspt(const char *language) : pt(language) {
  textcopy(lockkind, "nls");
  setfilename();
}

void nlspt::setfilename() {
  dir[0] = path[0] = 0;
  if (!storenameok(name)) return;
  char head[pathmax + 2];
  joinhead(head, sizeof head, cfg->tarndir, "system/");
  char file[textmax + 5];
  snprintf(file, sizeof file, "%s.nls", name);
  setpaths(*this, head, "", file);
}

int nlspt::add() { return 1; }
int nlspt::del() { return 1; }
