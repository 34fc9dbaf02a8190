// Profile files and box-wide lock files.
#include "profile.h"

#include <fcntl.h>
#include <sched.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "log.h"

profilet::profilet() : verified(0), complete(1) {
  path[0] = 0;
  filename[0] = 0;
  name[0] = 0;
  memo[0] = 0;
  betreff[0] = 0;
  memset(entries, 0, sizeof entries);
}

profilet::~profilet() { profilet::clear(); }

void profilet::clear() {
  memo[0] = 0;
  betreff[0] = 0;
  memset(entries, 0, sizeof entries);
}

int profilet::read() {
  clear();
  complete = 1;
  if (!name[0]) return 1;
  makepath();
  makefilename();
  FILE *file = fopenregular(filename);
  if (!file) {
    // A link, FIFO or directory in place of the profile is never read (nor
    // later replaced); say so, since it is no plain "missing profile".
    if (errno == ELOOP || errno == EINVAL)
      logf.printf("profilet::read", "Fatal: \"%s\" ist keine regul\x84re Datei!", filename);
    return 1;
  }
  char key[901], value[901];
  int r;
  while ((r = readconfigline(file, key, value, 900)) == 0) {
    // An entry without key would give a slot that cannot be written back.
    if (!key[0] || set(key, value) != 0)
      logf.printf("profilet::read", "Warnung: Fehlerhafter Eintrag \"%s\" in \"%s\"", key,
                  filename);
  }
  if (r == 2) {
    logf.printf("profilet::read", "Warnung: Fehler in der \"%s\"!", filename);
    complete = 0;
  }
  fclose(file);
  verified = 1;
  return 0;
}

int profilet::write() {
  if (!verified) {
    logf.printf("profilet::write", "Fatal: Profile %s nicht verifiziert!", name);
    return 1;
  }
  if (!name[0]) return 0;
  makepath();
  makefilename();
  if (!complete) {
    // Reading stopped at a damaged line; writing would drop every entry
    // after it.
    logf.printf("profilet::write",
                "Fatal: \"%s\" nicht vollst\x84ndig gelesen, wird nicht geschrieben!", filename);
    return 1;
  }
  char tmpname[pathmax + 1 + 32];
  textprintf(tmpname, sizeof tmpname - 1, "%s.%d.lck", filename, static_cast<int>(getpid()));
  // The new file keeps the owner, group and permissions of the old one (a
  // profile rewritten by root must stay the box's); a new profile is private
  // to the system's user (it may hold a password).
  struct stat st;
  bool hadold = lstat(filename, &st) == 0 && S_ISREG(st.st_mode);
  mode_t mode = hadold ? (st.st_mode & 07777) : 0600;
  int fd = createexclusive(tmpname, mode);
  if (fd >= 0 && hadold) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // only root may give a file away; the file stays the writer's
    }
    fchmod(fd, mode);  // after fchown, which may clear set-id bits; not cut by the umask
  }
  FILE *file = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!file) {
    if (fd >= 0) {
      close(fd);
      remove(tmpname);
    }
    logf.printf("profilet::write", "Fatal: Fehler beim \x99" "ffnen von \"%s\"!", filename);
    return 1;
  }
  dowrite(file);
  // Everything must be on disk before the rename, so that a crash leaves the
  // old or the new file, never an empty one.
  bool failed = ferror(file) != 0;
  failed |= fflush(file) != 0;
  failed |= fsync(fileno(file)) != 0;
  failed |= fclose(file) != 0;
  if (failed) {
    logf.printf("profilet::write", "Fatal: Fehler beim Schreiben von \"%s\"!", tmpname);
    remove(tmpname);
    return 1;
  }
  if (rename(tmpname, filename) != 0) {
    logf.printf("profilet::write", "Fatal: Fehler beim Umbenennen von \"%s\" in \"%s\"!", tmpname,
                filename);
    return 1;
  }
  return 0;
}

int profilet::lock() { return 0; }

int profilet::unlock() { return 0; }

void profilet::dowrite(FILE *file) {
  if (betreff[0]) fprintf(file, "Betreff=%s\n", betreff);
  if (memo[0]) fprintf(file, "Memo=%s\n", memo);
  for (const auto &e : entries) {
    if (e.used && !e.key[0]) {
      logf.printf("profilet::dowrite", "FATAL: Profile %s corrupt!", name);
      abort();
    }
  }
  for (const auto &e : entries)
    if (e.used && e.value[0]) fprintf(file, "%s=%s\n", e.key, e.value);
}

int profilet::add() { return 1; }

int profilet::del() { return 1; }

void profilet::get(const char *key, char *dst) {
  if (!strcasecmp(key, "betreff")) {
    textcopy(dst, betreff, textmax);
  } else if (!strcasecmp(key, "memo")) {
    textcopy(dst, memo, textmax);
  } else if (!strcasecmp(key, "name")) {
    textcopy(dst, name, textmax);
  } else {
    // Keys are stored cut to 99 bytes; look up with the same cut.
    textt k;
    textcopy(k, key);
    dst[0] = 0;
    for (const auto &e : entries) {
      if (e.used && !strcasecmp(e.key, k)) {
        textcopy(dst, e.value, textmax);
        break;
      }
    }
  }
}

int profilet::set(const char *key, const char *value) {
  if (!key || !key[0]) return 1;
  if (!strcasecmp(key, "betreff")) {
    textcopy(betreff, value);
    return 0;
  }
  if (!strcasecmp(key, "memo")) {
    textcopy(memo, value);
    return 0;
  }
  if (!strcasecmp(key, "name")) return 0;
  textt k;
  textcopy(k, key);
  profileentryt *free = nullptr;
  for (auto &e : entries) {
    if (e.used) {
      if (!strcasecmp(e.key, k)) {
        textcopy(e.value, value);
        return 0;
      }
    } else if (!free) {
      free = &e;
    }
  }
  if (!free) {
    logf.printf("profilet::set", "Profile voll!");
    return 0;
  }
  textcopy(free->key, k);
  textcopy(free->value, value);
  free->used = 1;
  return 0;
}

void profilet::makepath() {}

void profilet::makefilename() {
  textcopy(filename, path);
  textappend(filename, "profile");
}

void mklockname(char *dst, const char *kind, const char *name, const char *box) {
  patht boxdir;
  mkboxdir(boxdir, box);
  textt n;
  textcopy(n, name);
  for (char *p = n; *p; p++)
    if (*p == '/') *p = '_';
  textprintf(dst, pathmax, "%slock/%s.%s", boxdir, kind, n);
}

int lock(const char *kind, const char *name, const char *box) {
  patht lockname;
  mklockname(lockname, kind, name, box);
  for (int attempt = 1; attempt <= 21; attempt++) {
    int fd = ::open(lockname, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      char host[textmax + 1];
      if (gethostname(host, sizeof host) != 0) host[0] = 0;
      host[textmax] = 0;
      char content[textmax + 32];
      size_t len = textprintf(content, sizeof content - 1, "%s.%d\n", host, static_cast<int>(getpid()));
      if (::write(fd, content, len) < 0) {
        // The content is informative; the lock is the file itself.
      }
      close(fd);
      return 0;
    }
    // Only an existing lock is worth waiting for.
    if (errno != EEXIST && errno != EINTR) return 1;
    // One yield after the first failure, one second after every later one
    // (the 21st included): a held lock is waited for 20 seconds.
    if (attempt == 1)
      sched_yield();
    else
      sleep(1);
  }
  return 1;
}

int unlock(const char *kind, const char *name, const char *box) {
  patht lockname;
  mklockname(lockname, kind, name, box);
  remove(lockname);
  return 0;
}
