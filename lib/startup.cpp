// Library start-up: version check and reset of the global objects.
#include "startup.h"

#include <cstdio>
#include <cstring>

#include "blzdb.h"
#include "config.h"
#include "ipc.h"
#include "log.h"
#include "nls.h"
#include "portinfo.h"

// Version and date this library was built with; versiondiffers compares against them and both
// error messages print them.
static const char libversion[] = TARNLIB_VERSION;
static const char libdate[] = TARNLIB_DATE;

// 1 when date or version differ from the library's (null counts as differing).
static int versiondiffers(const char *date, const char *version) {
  return !date || !version || strcmp(date, libdate) != 0 || strcmp(version, libversion) != 0;
}

// A failure inside init_libtarn also returns 1, and the message channel is then not reset; on
// success the channel is reset last.
int init_tarnlib(const char *date, const char *version) {
  if (versiondiffers(date, version)) {
    fprintf(stderr,
            "Fatal: TARN-Lib Version falsch!\n\nTARN-Lib Version: %s vom %s\n"
            "Programm Version: %s vom %s\n",
            libversion, libdate, version ? version : "", date ? date : "");
    return 1;
  }
  // Repeats the version check inside init_libtarn, which passes here because the same strings were
  // just compared.
  if (init_libtarn(date, version)) return 1;
  ipc.initialize();
  return 0;
}

// Resets the globals in a fixed order: language strings, configuration, the log's port and file,
// the bank-code table and the port status. A missing date or version prints as an empty string.
int init_libtarn(const char *date, const char *version) {
  if (versiondiffers(date, version)) {
    fprintf(stderr,
            "Fatal: wrong libtarn version!\n\nlibtarn version: %s/%s\nprogramm version: %s/%s\n",
            libversion, libdate, version ? version : "", date ? date : "");
    return 1;
  }
  nls.initialize();
  config.initialize();
  logf.port = 0;
  logf.logfile = nullptr;
  blzdb.initialize();
  portinfo.initialize();
  return 0;
}
