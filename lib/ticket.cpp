// The ticket dispenser.
#include "ticket.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "log.h"
#include "profile.h"
#include "statefile.h"
#include "util.h"

namespace {

const char source[] = "ticketdispenser";

// The number of the counter file at path into *next, its status into *st
// and whether it exists into *exists. A missing or empty file gives 10. 0 = read; 1 = the file is no regular file, cannot be read, or does
// not begin with a number that can still be raised (logged).
int readcounter(const char *path, unsigned long *next, struct stat *st, bool *exists) {
  char text[textmax + 1];
  int missing;
  FILE *file = openstatefile(path, st, &missing);
  *exists = file != nullptr;
  if (!file && missing) {
    *next = 10;
    return 0;
  }
  size_t got = file ? fread(text, 1, textmax, file) : 0;
  if (!file || ferror(file)) {
    if (file) fclose(file);
    logf.printf(source, "Fatal: \"%s\" kann nicht gelesen werden!", path);
    return 1;
  }
  fclose(file);
  text[got] = 0;
  if (got == 0) {
    *next = 10;
    return 0;
  }
  // A counter that is not a number must not start again from the
  // beginning: numbers handed out before would come round a second time.
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;
  errno = 0;
  unsigned long n = strtoul(p, nullptr, 10);
  if (*p < '0' || *p > '9' || errno == ERANGE || n == ULONG_MAX) {
    logf.printf(source, "Fatal: \"%s\" enth\x84lt keine g\x81ltige Nummer!", path);
    return 1;
  }
  *next = n;
  return 0;
}

}  // namespace

int ticketdispenser(char *dst) {
  dst[0] = 0;
  // A box without its lock directory yet gets one.
  patht lockdir;
  textcopy(lockdir, config.boxdir);
  textappend(lockdir, "lock");
  mkdir(lockdir, 0700);
  if (lock("ticketdispenser", "ticket.dat") != 0) return 1;
  char path[pathmax + 1];
  int result = 1;
  if (textprintf(path, pathmax, "%ssystem/ticket.dat", config.boxdir) ==
      strlen(config.boxdir) + strlen("system/ticket.dat")) {
    unsigned long current;
    struct stat old;
    bool hadold;
    char text[32];
    if (readcounter(path, &current, &old, &hadold) == 0) {
      size_t len = textprintf(text, sizeof text - 1, "%lu\n", current + 1);
      char tmp[pathmax + 8];
      snprintf(tmp, sizeof tmp, "%s.tmp", path);
      if (writestatefile(path, tmp, text, len, hadold ? &old : nullptr, 0600) == 0) {
        textprintf(dst, textmax, "%lu", current);
        result = 0;
      } else {
        logf.printf(source, "Fatal: \"%s\" kann nicht geschrieben werden!", path);
      }
    }
  }
  unlock("ticketdispenser", "ticket.dat");
  return result;
}
