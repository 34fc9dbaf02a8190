// profmig [boxname]: rewrites the profiles of the users named on standard
// input, one name per line, in the current written form of the user
// profile. Old and alternative keys (and a plain password) are read in and
// written out under their current names.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "config.h"
#include "log.h"
#include "startup.h"
#include "userprofile.h"
#include "util.h"

namespace {

// Room for one input line: only its first 99 characters count.
constexpr size_t linemax = 99;

// Reads the next line of in into line (linemax + 1 bytes) without its line
// end (LF, or CR LF); the rest of a longer line is read and dropped, never
// taken for a further name. Returns 0, or 1 at end of input.
int readline(FILE *in, char *line) {
  if (fgets(line, static_cast<int>(linemax + 1), in) == nullptr) return 1;
  size_t len = strlen(line);
  if (len > 0 && line[len - 1] == '\n') {
    line[--len] = '\0';
  } else {
    int c;
    while ((c = fgetc(in)) != EOF && c != '\n') {
    }
  }
  if (len > 0 && line[len - 1] == '\r') line[--len] = '\0';
  return 0;
}

// true when name has a ".." path component: such a name would lead out of
// the box's user directory.
bool leavesuserdir(const char *name) {
  for (const char *p = name; (p = strstr(p, "..")) != nullptr; p += 2) {
    bool atstart = p == name || p[-1] == '/';
    bool atend = p[2] == '\0' || p[2] == '/';
    if (atstart && atend) return true;
  }
  return false;
}

// Rewrites the profile of the user named by one input line. Changes line
// (lower case, cut at its last "/") and profile. Returns 0 when the profile
// was read (a failed write is logged by the library), 1 when it was not
// found.
int migrate(userprofilet &profile, char *line) {
  dnstring(line);
  char *slash = strrchr(line, '/');
  if (slash) *slash = '\0';
  textcopy(profile.name, line);
  char *blank = strchr(profile.name, ' ');
  if (blank) *blank = '\0';
  if (profile.name[0] == '\0' || leavesuserdir(profile.name)) return 1;
  profile.makepath();
  profile.makefilename();
  if (access(profile.filename, R_OK) != 0) return 1;
  // Read and written under the user's lock, so that a booking applied at
  // the same time is neither lost nor overwritten.
  if (lockuserprofile(profile.name) != 0) {
    logf.printf("profmig", "Warnung: Profil von %s ist gesperrt und wurde nicht umgeschrieben!",
                profile.name);
    return 0;
  }
  int r = profile.read();
  if (r == 0) profile.write();
  unlockuserprofile(profile.name);
  return r;
}

}  // namespace

// Text of --help.
const char usagetext[] =
    "usage: profmig [boxname] < names\n"
    "       profmig --help | --version\n"
    "Rewrites the profiles of the users named on standard input, one name per\n"
    "line, in the current written form. The system root is $TARNDIR (default\n"
    "/home/tarn); the box comes from the argument, else from the profiles.\n";

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("profmig %s\n", TARN_VERSION);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(usagetext, stdout);
    return 0;
  }
  if (init_tarnlib(TARNLIB_DATE, TARNLIB_VERSION) != 0) return 0;
  // A configuration that cannot be read completely is logged; the tool goes
  // on with what was read.
  config.read(argc > 1 ? argv[1] : nullptr);

  userprofilet *profile = new userprofilet;
  char line[linemax + 1];
  while (readline(stdin, line) == 0) {
    if (line[0] == '\0' || line[0] == '.' || line[0] == '_') continue;
    if (migrate(*profile, line) != 0) fprintf(stderr, "Not found: %s\n", line);
  }
  delete profile;
  return 0;
}
