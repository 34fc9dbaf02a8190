// zgate: start-up, command line, dispatch of the commands and the test menu.
#include "boards.h"
#include "commands.h"
#include "files.h"
#include "privileges.h"
#include "settings.h"
#include "uucpjobs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Exit statuses of the process.
enum {
  statusdone = 0,       // command carried out
  statususage = 1,      // usage shown, unknown command, commands 1 and 2
  statusfile = 2,       // a file named on the command line could not be opened
  statusconfig = 3,     // configuration unusable, site name too long
  statusincomplete = 4, // output incomplete (full disk, files not writable), see the log
  statususerid = 10,    // user-id check of commands 7 and 8 failed
};

const char banner[] = "ZGATE - ZConnect <-> RFC Gatesoftware vom 25.09.2000\n\n";

// German texts in code page 437 (0x94 = ö, 0x84 = ä).
const char usagetext[] =
    "Aufruf:\n\n"
    "ZGATE Kommando [Optionen]\n\n"
    "M\x94gliche Kommandos:\n\n"
    "UUCP->ZConnect:       ZGATE 3 Quellverzeichnis ZCPuffer Sitename\n"
    "ZConnect->UUCP:       ZGATE 4 ZCPuffer Zielverzeichnis Sitename [Optionen]\n"
    "Spoolen&Prearcen:     ZGATE 5 Sitename [Optionen]\n"
    "Newsbatch->ZConnect:  ZGATE 6 Newsbatch ZCPuffer Sitename\n"
    "Unix-TARN:            ZGATE 7 Systemname [Optionen]\n"
    "TARN/rnews/rmail:     ZGATE 8 Systemname\n\n"
    "m\x94gliche zus\x84tzliche Optionen:\n"
    " -pg       gzip als Packer verwenden\n"
    " -pc       compress als Packer verwenden\n"
    " -pf       freeze als Packer verwenden\n"
    " -ng       keine uucp-grades erzeugen\n"
    " -h        komplette RFC Header zu den ZC-Headern hinzufuegen\n";

// usage: writes the usage text to stderr and returns the usage status.
int usage() {
  fputs(usagetext, stderr);
  return statususage;
}

// openargfile (path, mode): opens a file named on the command line; on
// failure reports it on stderr. Returns the stream or nullptr.
FILE *openargfile(const char *path, const char *mode) {
  FILE *f = fopen(path, mode);
  if (f == nullptr) fprintf(stderr, "ZGATE: Datei %s konnte nicht geoeffnet werden!\n", path);
  return f;
}

// openzcbuffer (path): opens a ZConnect buffer named on the command line for
// appending, gives it owner tarnuid and makes it fit for appending (a tail
// left by a killed run is cut back). Returns the stream or nullptr
// (reported).
FILE *openzcbuffer(const char *path) {
  FILE *f = openargfile(path, "ab");
  if (f == nullptr) return nullptr;
  fchownto(fileno(f), settings.tarnuid);
  if (prepareappend(f, path) != 0) {
    forgetbuffer(f);
    fclose(f);
    fprintf(stderr, "ZGATE: Datei %s konnte nicht geoeffnet werden!\n", path);
    return nullptr;
  }
  return f;
}

// closezcbuffer (f, path): closes a buffer opened by openzcbuffer; a write
// error is logged and makes the run incomplete.
void closezcbuffer(FILE *f, const char *path) {
  forgetbuffer(f);
  bool ok = fflush(f) == 0 && !ferror(f);
  if (fclose(f) != 0 || !ok) {
    writelog("uucptozc", "Datei \"%s\" konnte nicht geschrieben werden!", path);
    markincomplete();
  }
}

// dirargument (arg, out): a directory named on the command line into out
// (zgatetextsize bytes) with "/" appended when missing; an empty argument
// stays empty, the working directory. 0 success; 1 when it does not fit
// (reported on stderr rather than cut; the caller then shows the usage).
int dirargument(const char *arg, char *out) {
  size_t len = strlen(arg);
  bool addslash = len > 0 && arg[len - 1] != '/';
  if (len + (addslash ? 1 : 0) >= zgatetextsize) {
    fprintf(stderr, "ZGATE: Verzeichnisname %s zu lang (hoechstens %zu Zeichen)!\n", arg,
            zgatetextsize - 2);
    return 1;
  }
  snprintf(out, zgatetextsize, "%s%s", arg, addslash ? "/" : "");
  return 0;
}

// sitenameok (name): false, after the message on stderr, for a site or
// system name longer than 8 characters, and for one that would leave its
// directory when it is put into a path ("/", ".", "..").
bool sitenameok(const char *name) {
  bool escapes = strchr(name, '/') != nullptr || strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
  if (strlen(name) <= 8 && !escapes) return true;
  fprintf(stderr, "ZGATE: Sitename %s illegal!\n", name);
  return false;
}

// optionsok (argc, argv, first): true when every argument from position
// first on is a valid option (each applied to the settings).
bool optionsok(int argc, char **argv, int first) {
  for (int i = first; i < argc; i++)
    if (!parseoption(argv[i])) return false;
  return true;
}

// Command 3: incoming UUCP jobs of a directory into one ZConnect buffer.
int command3(int argc, char **argv) {
  if (argc != 5) return usage();
  char dir[zgatetextsize];
  if (dirargument(argv[2], dir) != 0) return usage();
  FILE *zc = openzcbuffer(argv[3]);
  if (zc == nullptr) return statusfile;
  bool deferred = false;  // one buffer takes everything: nothing is deferred
  scanxjobs(dir, zc, zc, argv[4], deferred);
  closezcbuffer(zc, argv[3]);
  return statusdone;
}

// Command 4: a ZConnect buffer into UUCP jobs in a target directory.
int command4(int argc, char **argv) {
  if (argc < 5) return usage();
  char dir[zgatetextsize];
  if (dirargument(argv[3], dir) != 0) return usage();
  readcount();
  FILE *buffer = openargfile(argv[2], "rb");
  if (buffer == nullptr) return statusfile;
  if (!optionsok(argc, argv, 5)) {
    fclose(buffer);
    return usage();
  }
  // What a killed run over this buffer had sent is taken out of it first.
  fclose(buffer);
  if (resumebuffer(argv[2]) != 0) {
    markincomplete();
    return statusdone;
  }
  buffer = openargfile(argv[2], "rb");
  if (buffer == nullptr) return statusfile;
  zcoutcomet outcome;
  outcome.journal = argv[2];
  zctouucp(buffer, dir, argv[4], argv[2], &outcome);
  // A run stopped by a job that could not be written leaves the buffer with
  // only what did not become jobs, so that running it again sends the rest.
  int left = outcome.incomplete ? settlebuffer(argv[2], buffer, outcome) : 0;
  if (left == 2)
    markincomplete();  // the journal stays: the next run takes out what went
  else
    dropsentlog(argv[2]);
  fclose(buffer);
  writecount();
  return statusdone;
}

// Commands 5, 7 and 8 after their user-id checks: name, options, counter,
// then the spool driver.
int spoolcommand(int argc, char **argv, void (*driver)(const char *)) {
  if (!sitenameok(argv[2])) return statusconfig;
  if (!optionsok(argc, argv, 3)) return usage();
  readcount();
  driver(argv[2]);
  writecount();
  return statusdone;
}

// Command 6: one news batch into a ZConnect buffer.
int command6(int argc, char **argv) {
  if (argc < 5) return usage();
  FILE *batch = openargfile(argv[2], "rb");
  if (batch == nullptr) return statusfile;
  FILE *zc = openzcbuffer(argv[3]);
  if (zc == nullptr) {
    fclose(batch);
    return statusfile;
  }
  // The batch goes into the buffer whole or not at all: a buffer that
  // cannot take all of it is cut back to its length before the batch, and
  // the journal lets the next append take back the output of a killed run.
  fflush(zc);
  struct stat st;
  off_t before = fstat(fileno(zc), &st) == 0 ? st.st_size : -1;
  bool writefailed = false;
  if (beginjob(zc, argv[2]) != 0) {
    writefailed = true;
  } else {
    newsbatchtozc(batch, zc, argv[4], &writefailed);
    if (!writefailed && (fflush(zc) != 0 || ferror(zc))) writefailed = true;
  }
  if (writefailed) {
    if (before >= 0 && cutback(zc, before) == 0)
      writelog("uucptozc", "Puffer %s auf %lld Bytes vor dem Newsbatch %s gek\x81rzt", argv[3],
               (long long)before, argv[2]);
    markincomplete();
  }
  endjob(zc);
  closezcbuffer(zc, argv[3]);
  fclose(batch);
  return statusdone;
}

// Command 7 runs with the rights of the UUCP spool (effective root) on behalf
// of an ordinary user; command 8 only refuses the super-user.
int command7(int argc, char **argv) {
  if (argc < 3) return usage();
  if (geteuid() != 0) {
    fputs("Fehler: geteuid()!=0, kein Zugriff auf Spoolverzeichnisse!\n", stderr);
    return statususerid;
  }
  if (getuid() == 0) {
    fputs("Fehler: getuid()==0, ZGATE sollte nicht als Root gestartet werden!\n", stderr);
    return statususerid;
  }
  return spoolcommand(argc, argv, spoolunix);
}

int command8(int argc, char **argv) {
  if (argc < 3) return usage();
  if (getuid() == 0) {
    fputs("Fehler: getuid()==0, ZGATE sollte nicht als Root gestartet werden!\n", stderr);
    return statususerid;
  }
  return spoolcommand(argc, argv, spoollocal);
}

// testmenu: interactive check of single conversions. Ends on "0", "Q" or
// "q", and also when standard input ends (getkey gives 0), so that a closed
// input cannot keep it spinning.
void testmenu() {
  for (;;) {
    fputs("\nModul w\x84hlen:\n\n1 - zc2uucp\n2 - uucp2zc\n0 - Quit\n\nWahl: ", stdout);
    fflush(stdout);
    int key;
    do {
      key = getkey();
      if (key == 0) {
        fputs("\n", stdout);
        return;
      }
    } while (key != '0' && key != 'Q' && key != 'q' && key != '1' && key != '2');
    if (key == '1') {
      fputs("1\n\n", stdout);
      fflush(stdout);
      zc2uucpmenu();
    } else if (key == '2') {
      fputs("2\n\n", stdout);
      fflush(stdout);
      uucp2zcmenu();
    } else {
      fputs("0\n\n\n", stdout);
      return;
    }
  }
}

// dispatch: runs the command named by the first character of argv[1] (any
// case). Returns the exit status.
int dispatch(int argc, char **argv) {
  switch (argv[1][0]) {
    case '1': case '2': return statususage;
    case '3': return command3(argc, argv);
    case '4': return command4(argc, argv);
    case '5':
      if (argc < 3) return usage();
      return spoolcommand(argc, argv, spoolprearc);
    case '6': return command6(argc, argv);
    case '7': return command7(argc, argv);
    case '8': return command8(argc, argv);
    case 'd': case 'D':
      testmenu();
      return statusdone;
    default:
      fputs("ZGATE: Kommando unbekannt!\n", stderr);
      return statususage;
  }
}

}  // namespace

int main(int argc, char **argv) {
  // A set-user-id start gives up its rights first (all commands but 7).
  if (startprivileges(argc >= 2 ? argv[1][0] : '\0') != 0) return statususerid;
  fputs(banner, stderr);
  if (argc < 2) return usage();
  // --version and --help need no configuration.
  if (argc == 2 && strcmp(argv[1], "--version") == 0) return printf("zgate %s\n", TARN_VERSION) < 0;
  if (argc == 2 && strcmp(argv[1], "--help") == 0) return fputs(usagetext, stdout) < 0;
  char program[500];
  if (programfile(argv[0], program, sizeof program) != 0) {
    fputs("Fehler: Die Programmdatei konnte nicht bestimmt werden!\n", stderr);
    return statusconfig;
  }
  if (readconfig(program) != 0) return statusconfig;
  openlogfiles();
  loadboardtable();
  int status = dispatch(argc, argv);
  if (status == statusdone && outputincomplete()) status = statusincomplete;
  fflush(stdout);
  closelogfiles();
  return status;
}
