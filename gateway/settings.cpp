// zgate's settings record, zgate.cfg, the log file and mail log, progress
// lines on stderr and the terminal key operations.
#include "settings.h"

#include "files.h"
#include "privileges.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <strings.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The record as it stands before zgate.cfg is read.
settingst initialsettings() {
  settingst s;
  memset(&s, 0, sizeof s);
  copytext(s.gateid, sizeof s.gateid, "UU");
  copytext(s.z38gate, sizeof s.z38gate, "UUCP");
  copytext(s.defaultzcdomain, sizeof s.defaultzcdomain, "ZER");
  copytext(s.uucpspooldir, sizeof s.uucpspooldir, "/usr/spool/uucp/");
  copytext(s.newsgrade, sizeof s.newsgrade, "N");
  copytext(s.mailgrade, sizeof s.mailgrade, "C");
  copytext(s.prioritymailgrade, sizeof s.prioritymailgrade, "A");
  s.usegrades = true;
  s.packer = ' ';
  s.fullheaders = false;
  s.seqcount = 0;
  s.maxunpack = defaultmaxunpack;
  s.packers = defaultpackers();
  s.log = nullptr;
  s.maillog = nullptr;
  return s;
}

// Longest text readconfig keeps for a directory, log path or command
// (room for the "/" that directories get) and for a domain.
constexpr size_t pathchars = zgatetextsize - 2;
constexpr size_t domainchars = zgatetextsize - 1;

// Length limit of one zgate.cfg value as readconfigline hands it over.
constexpr size_t cfgvaluelimit = 400;

// Copies value into dst (a settings text) keeping at most maxchars
// characters; a longer value is cut there and the cut is reported on stderr,
// since a shortened path or domain would otherwise go unnoticed.
void setcut(char *dst, const char *key, const char *value, size_t maxchars) {
  if (strlen(value) > maxchars)
    fprintf(stderr, "readconfig: Warnung: Wert von \"%s\" zu lang, auf %zu Zeichen gekuerzt!\n",
            key, maxchars);
  copytext(dst, zgatetextsize, value, maxchars);
}

// Appends "/" to dir (a settings text) unless its last "/" is its last
// character; a value without any "/" gets one too.
void appendslash(char *dir) {
  const char *slash = strrchr(dir, '/');
  size_t len = strlen(dir);
  if ((slash == nullptr || slash[1] != '\0') && len + 1 < zgatetextsize) {
    dir[len] = '/';
    dir[len + 1] = '\0';
  }
}

// A directory setting: at most 98 characters, then "/" appended.
void setdir(char *dst, const char *key, const char *value) {
  setcut(dst, key, value, pathchars);
  appendslash(dst);
}

// A domain setting: one leading "." dropped, at most 99 characters.
void setdomain(char *dst, const char *key, const char *value) {
  if (value[0] == '.') value++;
  setcut(dst, key, value, domainchars);
}

// Signed decimal number with leading blanks; text that is no number gives 0.
// Never overflows: out-of-range text saturates and the caller keeps low bits.
long decimalvalue(const char *text) {
  return strtol(text, nullptr, 10);
}

// Applies one key/value pair of zgate.cfg to the settings. Unknown keys are
// reported on stderr (no newline, as the gateway always wrote them).
void applyconfigpair(const char *key, const char *value) {
  settingst &s = settings;
  if (strcasecmp(key, "homedir") == 0) {
    setdir(s.homedir, key, value);
  } else if (strcasecmp(key, "spooldir") == 0) {
    setdir(s.spooldir, key, value);
  } else if (strcasecmp(key, "tempdir") == 0) {
    setdir(s.tempdir, key, value);
  } else if (strcasecmp(key, "zcoutdir") == 0) {
    setdir(s.zcoutdir, key, value);
  } else if (strcasecmp(key, "uucpspooldir") == 0) {
    setdir(s.uucpspooldir, key, value);
  } else if (strcasecmp(key, "site") == 0) {
    copytext(s.site, sizeof s.site, value, 8);
    dnstring(s.site);
  } else if (strcasecmp(key, "domain") == 0) {
    setdomain(s.domain, key, value);
  } else if (strcasecmp(key, "defaultzcdomain") == 0) {
    setdomain(s.defaultzcdomain, key, value);
  } else if (strcasecmp(key, "logfile") == 0) {
    setcut(s.logfile, key, value, pathchars);
  } else if (strcasecmp(key, "maillogfile") == 0) {
    setcut(s.maillogfile, key, value, pathchars);
  } else if (strcasecmp(key, "spoolcommand") == 0) {
    setcut(s.spoolcommand, key, value, pathchars);
  } else if (strcasecmp(key, "gateid") == 0) {
    const unsigned char *v = reinterpret_cast<const unsigned char *>(value);
    if (v[0] < 0x80 && isalnum(v[0]) && v[1] < 0x80 && isalnum(v[1])) {
      s.gateid[0] = static_cast<char>(upcase(v[0]));
      s.gateid[1] = static_cast<char>(upcase(v[1]));
      s.gateid[2] = '\0';
    }
  } else if (strcasecmp(key, "debug") == 0) {
    // Accepted for old configurations; it has no effect.
  } else if (strcasecmp(key, "z38gate") == 0) {
    size_t len = strcspn(value, ".");
    copytext(s.z38gate, sizeof s.z38gate, value, len < 8 ? len : 8);
  } else if (strcasecmp(key, "uucpuid") == 0) {
    s.uucpuid = static_cast<unsigned>(decimalvalue(value));
  } else if (strcasecmp(key, "tarnuid") == 0) {
    s.tarnuid = static_cast<unsigned>(decimalvalue(value));
  } else if (strcasecmp(key, "packers") == 0) {
    // 0 or no number keeps the default, the number of processors.
    long v = decimalvalue(value);
    s.packers = v <= 0 ? defaultpackers() : v > (long)maxpackers ? maxpackers : (unsigned)v;
  } else if (strcasecmp(key, "maxunpack") == 0) {
    // 0 or no number keeps the default: unpacking is always bounded.
    long v = decimalvalue(value);
    s.maxunpack = v > 0 ? static_cast<unsigned long>(v) : defaultmaxunpack;
  } else if (strcasecmp(key, "maxspool") == 0) {
    s.maxspool = static_cast<uint16_t>(static_cast<unsigned long>(decimalvalue(value)));
  } else {
    fprintf(stderr, "readconfig: Warnung: Unbekannter zgate.cfg-Eintrag \"%s\"!", key);
  }
}

// Fills an empty temporary directory from TEMP (at most 99 characters with
// its "/") or "/tmp/", and an empty zcoutdir from the temporary directory.
void settempdirs() {
  settingst &s = settings;
  if (s.tempdir[0] == '\0') {
    // A set-user-id start takes nothing from the caller's environment.
    const char *temp = startedprivileged() ? nullptr : getenv("TEMP");
    if (temp != nullptr && temp[0] != '\0') {
      size_t len = strlen(temp);
      if (len <= zgatetextsize - 1 && temp[len - 1] == '/') {
        copytext(s.tempdir, sizeof s.tempdir, temp);
      } else {
        setcut(s.tempdir, "TEMP", temp, pathchars);
        appendslash(s.tempdir);
      }
    } else {
      copytext(s.tempdir, sizeof s.tempdir, "/tmp/");
    }
  }
  if (s.zcoutdir[0] == '\0') copytext(s.zcoutdir, sizeof s.zcoutdir, s.tempdir);
}

// Removes blanks and tabs at the end of s.
void stripblanks(char *s) {
  size_t len = strlen(s);
  while (len > 0 && (s[len - 1] == ' ' || s[len - 1] == '\t')) s[--len] = '\0';
}

// Writes "tag: message\n" to out and flushes it, so that lines of parallel
// runs do not interleave within a line.
void vlogline(FILE *out, const char *tag, const char *format, va_list args) {
  fprintf(out, "%s: ", tag);
  vfprintf(out, format, args);
  fputs("\n", out);
  fflush(out);
}

}  // namespace

unsigned defaultpackers() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n < 1) return 1;
  return n > (long)maxpackers ? maxpackers : (unsigned)n;
}

settingst settings = initialsettings();

void resetsettings() {
  settings = initialsettings();
}

char *copytext(char *dst, size_t size, const char *src, size_t maxchars) {
  if (size == 0) return dst;
  size_t len = strnlen(src, maxchars < size - 1 ? maxchars : size - 1);
  memmove(dst, src, len);
  dst[len] = '\0';
  return dst;
}

int readconfigline(FILE *f, char *key, char *value, size_t limit) {
  char line[900];
  key[0] = '\0';
  value[0] = '\0';
  for (;;) {
    if (fgets(line, sizeof line, f) == nullptr) return 1;
    line[strcspn(line, "\n")] = '\0';
    line[strcspn(line, "\r")] = '\0';
    const char *p = line + strspn(line, " \t");
    if (*p == '\0' || *p == ';' || *p == '#') continue;
    const char *sep = strpbrk(p, "=:");
    if (sep == nullptr) return 2;
    size_t keylen = static_cast<size_t>(sep - p);
    copytext(key, limit + 1, p, keylen < limit ? keylen : limit);
    const char *v = sep + 1;
    v += strspn(v, " \t");
    copytext(value, limit + 1, v, limit);
    stripblanks(key);
    stripblanks(value);
    return 0;
  }
}

int readconfig(const char *programpath) {
  // The program's directory: the path up to and including its last "/".
  char cfgpath[500];
  const char *slash = strrchr(programpath, '/');
  size_t dirlen = slash ? static_cast<size_t>(slash - programpath) + 1 : 0;
  if (dirlen + strlen("zgate.cfg") >= sizeof cfgpath) {
    fprintf(stderr, "Fehler: Das Verzeichnis des Programms %s ist zu lang (hoechstens %zu Zeichen)!\n",
            programpath, sizeof cfgpath - 1 - strlen("zgate.cfg"));
    return 1;
  }
  copytext(cfgpath, sizeof cfgpath, programpath, dirlen);
  copytext(cfgpath + dirlen, sizeof cfgpath - dirlen, "zgate.cfg");

  int fd = open(cfgpath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  FILE *f = fd >= 0 ? fdopen(fd, "r") : nullptr;
  if (f == nullptr) {
    if (fd >= 0) close(fd);
    fprintf(stderr, "Die Konfigurationsdatei %s konnte nicht ge\x94" "ffnet werden!\n", cfgpath);
    return 1;
  }
  // The configuration decides every path and command of the run: a
  // set-user-id run trusts only a file that nobody but root or the effective
  // user can change.
  struct stat st;
  bool trusted = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (trusted && startedprivileged())
    trusted = (st.st_uid == 0 || st.st_uid == geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if (!trusted) {
    fclose(f);
    fprintf(stderr,
            "Die Konfigurationsdatei %s wird nicht gelesen: sie muss root oder dem Benutzer "
            "%u geh\x94ren und darf nur f\x81r ihn schreibbar sein!\n",
            cfgpath, static_cast<unsigned>(geteuid()));
    return 1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  char key[cfgvaluelimit + 1];
  char value[cfgvaluelimit + 1];
  int r;
  while ((r = readconfigline(f, key, value, cfgvaluelimit)) == 0) applyconfigpair(key, value);
  if (r == 2) fputs("readconfig: Warnung: Die Konfigurationsdatei ist ung\x81ltig!", stderr);
  fclose(f);

  settingst &s = settings;
  if (s.site[0] == '\0') {
    fputs("Fehler: Keine site!\n", stderr);
    return 1;
  }
  if (s.domain[0] == '\0') {
    fputs("Fehler: Keine domain!\n", stderr);
    return 1;
  }
  settempdirs();
  // tempfile holds any temporary directory with "zgate_<pid>.tmp" whole.
  size_t templen = strlen(s.tempdir);
  copytext(s.tempfile, sizeof s.tempfile, s.tempdir);
  snprintf(s.tempfile + templen, sizeof s.tempfile - templen, "zgate_%u.tmp",
           static_cast<unsigned>(getpid()));
  copytext(s.shortsite, sizeof s.shortsite, s.site, 7);
  return 0;
}

void openlogfiles() {
  if (settings.logfile[0] != '\0') {
    settings.log = fopenappend(settings.logfile, settings.tarnuid);
    if (settings.log == nullptr) writelog("openlogfiles", "Logfile konnte nicht geoeffnet werden!");
  }
  if (settings.maillogfile[0] != '\0') {
    settings.maillog = fopenappend(settings.maillogfile, settings.tarnuid);
    if (settings.maillog == nullptr)
      writelog("openlogfiles", "Maillogfile konnte nicht geoeffnet werden!");
  }
}

void closelogfiles() {
  if (settings.maillog != nullptr) {
    fclose(settings.maillog);
    settings.maillog = nullptr;
  }
  if (settings.log != nullptr) {
    fclose(settings.log);
    settings.log = nullptr;
  }
}

void writelog(const char *tag, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vlogline(settings.log != nullptr ? settings.log : stdout, tag, format, args);
  va_end(args);
}

void writemaillog(const mailogrecordt &record) {
  if (settings.maillog == nullptr) return;
  // Sender and recipient are logged without their comment part.
  char sender[sizeof record.sender];
  char recipient[sizeof record.recipient];
  copytext(sender, sizeof sender, record.sender, strcspn(record.sender, " "));
  copytext(recipient, sizeof recipient, record.recipient, strcspn(record.recipient, " "));
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  fprintf(settings.maillog, "%02u.%02u.%04u %02u:%02u:%02u\t", unsigned(t.tm_mday),
          unsigned(t.tm_mon + 1), unsigned(t.tm_year + 1900), unsigned(t.tm_hour),
          unsigned(t.tm_min), unsigned(t.tm_sec));
  fprintf(settings.maillog, "%s\t%s\t<%s>\t%lu\n", sender, recipient, record.msgid, record.size);
  fflush(settings.maillog);
}

void showstat(int kind, const char *first, const char *second, const char *third,
              unsigned long length) {
  unsigned long kib = length == 0 ? 0 : (length < 1024 ? 1 : length / 1024);
  fprintf(stderr, "\r%s%4luK | %-20.20s | %-20.20s | %-20.20s\r\n", kind == 1 ? "News:" : "Mail:",
          kib, first ? first : "", second ? second : "", third ? third : "");
}

void showpacker(char letter, const char *path) {
  const char *name;
  switch (letter) {
    case 'c': case 'C': name = "COMPRESS"; break;
    case 'f': case 'F': name = "FREEZE"; break;
    case 'g': case 'G': case 'z': case 'Z': name = "GZIP"; break;
    default: return;
  }
  fprintf(stderr, "\r\n%s: %s\r\n\n", name, path);
}

int getkey() {
  struct termios saved;
  bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    struct termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  unsigned char c = 0;
  ssize_t n;
  do {
    n = read(STDIN_FILENO, &c, 1);
  } while (n < 0 && errno == EINTR);
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return n == 1 ? c : 0;
}

bool keypressed() {
  if (!isatty(STDIN_FILENO)) return false;
  fd_set in;
  FD_ZERO(&in);
  FD_SET(STDIN_FILENO, &in);
  struct timeval none = {0, 0};
  return select(STDIN_FILENO + 1, &in, nullptr, nullptr, &none) > 0;
}

namespace {
bool incomplete = false;
}  // namespace

void markincomplete() { incomplete = true; }

bool outputincomplete() { return incomplete; }
