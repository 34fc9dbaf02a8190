// Keyed profile stores and the folder store.
#include "pt.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "config.h"
#include "folderindex.h"
#include "log.h"
#include "profile.h"

// entries is set to null before initialize runs, because initialize calls free(entries) and needs
// a valid pointer.
pt::pt() : entries(nullptr) { initialize(); }

pt::pt(const char* storename) : entries(nullptr) {
  initialize();
  textcopy(name, storename);
}

pt::~pt() { free(entries); }

void pt::initialize() {
  cfg = &config;
  locked = 0;
  name[0] = path[0] = dir[0] = lockkind[0] = 0;
  free(entries);
  entries = nullptr;
  count = 0;
  capacity = 0;
  complete = 1;
}

void pt::copy_from(const pt& other) {
  clear();
  textcopy(name, other.name);
  cfg = other.cfg;
  complete = other.complete;  // the entries, and so the file they may be written to, are other's
  setfilename();
  // Each entry goes through set, so other's order is kept and this store owns its own copy.
  for (int i = 0; i < other.count; i++) set(other.entries[i].key, other.entries[i].value);
}

int pt::read() {
  clear();
  complete = 1;
  if (!name[0]) return 1;
  setfilename();
  FILE* f = fopenregular(path);  // a link or FIFO in its place is not read
  if (!f) {
    if (errno != ENOENT) complete = 0;  // there, but not readable: must not be overwritten
    return 1;
  }
  char key[901];
  char value[901];
  int rc;
  // Lines are read while readconfigline gives 0, and 2 marks an error. Lines with an empty key are
  // skipped.
  while ((rc = readconfigline(f, key, value, 900)) == 0)
    if (key[0]) set(key, value);
  if (rc == 2) {
    logf.printf("pt::read", "Warning: error in \"%s\"!", path);
    complete = 0;
  }
  fclose(f);
  // Returns 0 even after an error, so only complete tells the caller.
  return 0;
}

int pt::write() {
  if (!locked) logf.internalerror("pt::write", "profile not locked");
  if (!name[0]) return 1;
  setfilename();
  if (!path[0]) return 1;  // a name that gives no usable path
  if (!complete) {
    // Reading stopped early; writing would drop every entry behind that point.
    logf.printf("pt::write", "Fatal: \"%s\" nicht vollst\x84ndig gelesen, wird nicht geschrieben!", path);
    return 1;
  }
  char tmp[pathmax + 5];
  snprintf(tmp, sizeof tmp, "%s.tmp", path);
  // The new file keeps owner and permissions of the old one (a board profile
  // rewritten by the operator as root must stay readable for the box).
  struct stat old;
  // lstat does not follow a link. A link in place of the file therefore copies no owner or mode,
  // and the new file gets createmode().
  bool hadold = lstat(path, &old) == 0 && S_ISREG(old.st_mode);
  int fd = createexclusive(tmp, createmode());
  if (fd >= 0 && hadold) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      // only root may give the file away; the mode is kept all the same
    }
    fchmod(fd, old.st_mode & 07777);
  }
  FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    if (fd >= 0) {
      close(fd);
      remove(tmp);
    }
    return 1;
  }
  // Entries with an empty key or value are skipped, so set(key, "") removes that key from the file
  // on the next write.
  for (int i = 0; i < count; i++)
    if (entries[i].key[0] && entries[i].value[0]) fprintf(f, "%s=%s\n", entries[i].key, entries[i].value);
  // The data is flushed and synced before the rename, so the old file is only ever replaced by a
  // complete one. On failure the temporary file is removed and the old file is left as it was.
  bool ok = fflush(f) == 0 && !ferror(f) && fsync(fileno(f)) == 0;
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    logf.printf("pt::write", "Fatal: Fehler beim Schreiben von \"%s\"!", tmp);
    remove(tmp);
    return 1;
  }
  if (rename(tmp, path) != 0) logf.internalerror("pt::write", "rename failed");
  return 0;
}

int pt::lock() {
  if (locked) logf.internalerror("pt::lock", "profile locked");
  if (!lockkind[0]) logf.internalerror("pt::lock", "no lock type");
  if (!name[0]) logf.internalerror("pt::lock", "no lock name");
  setfilename();
  if (::lock(lockkind, name) != 0) return 1;
  locked = 1;
  // Entries are read again under the lock, so they match the file as it stands while locked.
  // read's result is not checked.
  read();
  return 0;
}

int pt::unlock() {
  if (!locked) logf.internalerror("pt::unlock", "profile not locked");
  int rc = ::unlock(lockkind, name);
  locked = 0;
  return rc != 0 ? 1 : 0;
}

const char* pt::getpath() { return dir; }

mode_t pt::createmode() const { return 0666; }

int pt::find(const char* key) const {
  char cut[textmax + 1];
  textcopy(cut, key);
  for (int i = 0; i < count; i++)
    if (strcasecmp(entries[i].key, cut) == 0) return i;
  return -1;
}

const char* pt::get(const char* key) {
  int i = find(key);
  return i < 0 ? "" : entries[i].value;
}

char* pt::get_ptr(const char* key) {
  if (find(key) < 0) set(key, "");
  int i = find(key);
  if (i < 0) logf.internalerror("pt::get_ptr", "assertion failed");
  // The pointer stays valid only until a set adds an entry and the array is reallocated.
  return entries[i].value;
}

void pt::get(const char* key, char* dst) { textcopy(dst, get(key), textmax); }

void pt::set(const char* key, const char* value) {
  int i = find(key);
  if (i < 0) {
    if (count == capacity) {
      // Capacity goes 0, 10, 20, 40 and so on. If doubling no longer gives a larger value, the
      // out-of-memory report is made.
      int32_t grown = capacity == 0 ? 10 : capacity * 2;
      void* p = grown > capacity ? realloc(entries, static_cast<size_t>(grown) * sizeof(ptentryt)) : nullptr;
      if (!p) logf.internalerror("pt::set", "out of memory");
      entries = static_cast<ptentryt*>(p);
      capacity = grown;
    }
    // A new key is appended, while an existing key keeps its place, so entries stay in the order
    // of first appearance.
    i = count++;
    textcopy(entries[i].key, key);
  }
  textcopy(entries[i].value, value);
}

void pt::set(const char* key, unsigned long value) {
  // 24 bytes hold any 64-bit number with its sign and the terminator.
  char text[24];
  snprintf(text, sizeof text, "%lu", value);
  set(key, static_cast<const char*>(text));
}

void pt::set(const char* key, long value) {
  char text[24];
  snprintf(text, sizeof text, "%ld", value);
  set(key, static_cast<const char*>(text));
}

void pt::set(const char* key, int value) {
  char text[24];
  snprintf(text, sizeof text, "%d", value);
  set(key, static_cast<const char*>(text));
}

// The value is widened to int so that it is written as a number, not as a character.
void pt::set(const char* key, unsigned char value) { set(key, static_cast<int>(value)); }

void pt::clear() { count = 0; }

folderpt::folderpt(const char* foldername) : pt(foldername) {
  // strnlen with bound textmax + 1 stops early. A name of textmax + 1 or more characters marks the
  // folder as unusable.
  toolong = foldername && strnlen(foldername, textmax + 1) > textmax;
  textcopy(lockkind, "folder");
  setfilename();
}

void folderpt::setfilename() {
  if (toolong || makefolderdir(dir, name, cfg->boxdir) != 0) {
    // With dir and path empty, read returns 1 and write stops at its empty-path check.
    dir[0] = path[0] = 0;
    return;
  }
  textcopy(path, dir);
  textappend(path, "profile");
}

int folderpt::read() {
  setfilename();
  if (!dir[0]) {
    clear();
    return 1;
  }
  return pt::read();
}

int folderpt::lock() {
  setfilename();
  if (name[0] && !dir[0]) return 1;  // an empty name is misuse, reported by the store
  return pt::lock();
}

// Folders are not added or removed through this store, so both methods always return 1.
int folderpt::add() { return 1; }

int folderpt::del() { return 1; }
