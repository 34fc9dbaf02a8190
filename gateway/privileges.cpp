// User ids, program file and environment of a set-user-id start.
#include "privileges.h"

#include "settings.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

const char safepath[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

namespace {

bool privileged = false;

}  // namespace

int startprivileges(char command) {
  uid_t ruid = getuid();
  gid_t rgid = getgid();
  privileged = geteuid() != ruid || getegid() != rgid;
  if (!privileged) return 0;
  if (command != '7') {
    // Real, effective and saved ids all become the caller's: nothing the
    // run does afterwards can act with the rights of the program's owner.
    if (setresgid(rgid, rgid, rgid) != 0 || setresuid(ruid, ruid, ruid) != 0 ||
        geteuid() != ruid || getegid() != rgid) {
      fputs("Fehler: Die Rechte konnten nicht abgegeben werden!\n", stderr);
      return 1;
    }
    return 0;
  }
  if (setenv("PATH", safepath, 1) != 0) {
    fputs("Fehler: PATH konnte nicht gesetzt werden!\n", stderr);
    return 1;
  }
  return 0;
}

bool startedprivileged() {
  return privileged;
}

int programfile(const char *argv0, char *out, size_t size) {
  if (!privileged) {
    if (strlen(argv0) >= size) return 1;
    copytext(out, size, argv0);
    return 0;
  }
  ssize_t n = readlink("/proc/self/exe", out, size - 1);
  if (n <= 0 || static_cast<size_t>(n) >= size - 1) {
    out[0] = '\0';
    return 1;
  }
  out[n] = '\0';
  return 0;
}
