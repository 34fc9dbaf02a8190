// tarnadm login: runs one login through a logins file and prints the
// decision and the settings collected on the way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "checklogin.h"
#include "commands.h"
#include "config.h"

namespace {

// Prints key=value with control characters shown as "?", so that a value
// can never start a line of its own.
void printsetting(const char *key, const char *value) {
  printf("%s=", key);
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); *p; p++)
    putchar(*p < 0x20 || *p == 0x7f ? '?' : *p);
  putchar('\n');
}

}  // namespace

// tarnadm login <user> <protocol> [file]: evaluates the logins file (default
// system/logins under the system root) with checklogin. Prints "permit" or
// "deny" and the settings as key=value lines (never the secrets). Returns 0
// for permit, 1 for deny or when a named file cannot be opened.
int cmd_login(cmdlinet &, int argc, char **argv) {
  patht path;
  bool named = argc > 2;
  if (named) {
    if (tarnadm_userpath(argv[2], path, sizeof path) != 0) {
      fprintf(stderr, "tarnadm: file name too long: %s\n", argv[2]);
      return 1;
    }
  } else {
    textcopy(path, config.tarndir);
    textappend(path, "system/logins");
  }

  FILE *file = nullptr;
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (named || errno != ENOENT) {
      fprintf(stderr, "tarnadm: %s cannot be opened: %s\n", path, strerror(errno));
      return 1;
    }
    fprintf(stderr, "tarnadm: no logins file %s: every login is permitted\n", path);
  } else {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      fprintf(stderr, "tarnadm: %s is not a regular file\n", path);
      close(fd);
      return 1;
    }
    file = fdopen(fd, "r");
    if (!file) {
      fprintf(stderr, "tarnadm: %s cannot be read: %s\n", path, strerror(errno));
      close(fd);
      return 1;
    }
  }

  checklogint login;
  int denied = login.checklogin(file, argv[0], argv[1]);
  if (file) fclose(file);

  printf("%s\n", denied ? "deny" : "permit");
  printsetting("username", login.username);
  printsetting("boxname", login.boxname);
  printsetting("protocol", login.protocol);
  printsetting("errormsg", login.errormsg);
  printsetting("chargemenu", login.chargemenu);
  printf("logoutin=%ld\n", static_cast<long>(login.logoutin));
  printsetting("radius.auth.server", login.radiusauthserver);
  printsetting("radius.acct.server", login.radiusacctserver);
  printsetting("radius.add.prefix", login.radiusprefix);
  printsetting("radius.add.suffix", login.radiussuffix);
  printsetting("forwardto.host", login.forwardhost);
  printsetting("forwardto.add.prefix", login.forwardprefix);
  printsetting("forwardto.add.suffix", login.forwardsuffix);
  return denied ? 1 : 0;
}
