// The spool drivers of commands 5, 7 and 8: one whole exchange for one
// remote system under its site lock.
#include "spool.h"

#include "commands.h"
#include "files.h"
#include "jobscan.h"
#include "settings.h"
#include "uucpjobs.h"
#include "zcbuffer.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// makepath (out, format, ...): builds a path into out (spoolpathsize bytes).
// 1, logged with tag "spool", when it does not fit (out is then empty).
int makepath(char *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
int makepath(char *out, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(out, spoolpathsize, format, ap);
  va_end(ap);
  if (n >= 0 && (size_t)n < spoolpathsize) return 0;
  writelog("spool", "Pfad \"%s...\" ist zu lang!", out);
  out[0] = '\0';
  return 1;
}

// lock (site): takes the site lock; false after the message when the site
// is locked (or the lock cannot be created), or when the name could lead a
// path out of the spool and mailbox directories ("/", "." or "..").
bool lock(const char *site) {
  if (strchr(site, '/') || strcmp(site, ".") == 0 || strcmp(site, "..") == 0) {
    fprintf(stderr, "ZGATE: Sitename %s illegal!\n", site);
    return false;
  }
  if (locksite(site, true) == 0) return true;
  fprintf(stderr, "ZGATE: Site \"%s\" is locked...\n\n", site);
  return false;
}

// unlock (site): releases the site lock; a missing lock file is reported.
void unlock(const char *site) {
  if (locksite(site, false) != 0) fprintf(stderr, "ZGATE: Failed to unlock site \"%s\"...\n\n", site);
}

// whynot (err): why a spool file could not be opened, for the log.
const char *whynot(int err) {
  if (err == ELOOP) return "symbolischer Link";
  if (err == EINVAL) return "keine normale Datei";
  return strerror(err);
}

// openoutput (path, scandir, cfiles): opens an incoming ZConnect buffer for
// appending with owner tarnuid, made fit for appending (prepareappend);
// nullptr after the log line when it cannot be opened, also when a link,
// FIFO or other non-regular file stands under its name (the run is then
// incomplete when jobs are waiting in scandir).
FILE *openoutput(const char *path, const char *scandir, bool cfiles) {
  FILE *f = path[0] ? fopenappend(path, settings.tarnuid) : nullptr;
  if (!f) {
    writelog("uucptozc", "Datei \"%s\" konnte nicht erstellt werden!", path);
    if (jobswaiting(scandir, cfiles)) markincomplete();
    return nullptr;
  }
  if (prepareappend(f, path) != 0) {
    forgetbuffer(f);
    fclose(f);
    if (jobswaiting(scandir, cfiles)) markincomplete();
    return nullptr;
  }
  return f;
}

// closeoutput (f): closes an incoming buffer; its size, or -1 when writing it
// failed (logged; the run is then incomplete).
long closeoutput(FILE *f, const char *path) {
  fflush(f);
  struct stat st;
  long size = fstat(fileno(f), &st) == 0 ? (long)st.st_size : -1;
  forgetbuffer(f);
  if (ferror(f) | (fclose(f) != 0)) {
    writelog("uucptozc", "Datei \"%s\" konnte nicht geschrieben werden!", path);
    markincomplete();
    return -1;
  }
  return size;
}

// Characters allowed in the site and file that fill the spool command: no
// blank, quote, redirection, substitution or other shell syntax.
bool shellsafe(const char *s) {
  for (; *s; s++)
    if (!isalnum((unsigned char)*s) && !strchr("._-+/@:=,", *s)) return false;
  return true;
}

// jobdirready (jobdir, site): true when the UUCP job directory has its "C."
// and "D." subdirectories; without them no job could be sent, so the
// waiting buffers must stay (logged).
bool jobdirready(const char *jobdir, const char *site) {
  char sub[spoolpathsize + 4];
  struct stat st;
  for (const char *name : {"C.", "D."}) {
    snprintf(sub, sizeof sub, "%s%s", jobdir, name);
    if (stat(sub, &st) != 0 || !S_ISDIR(st.st_mode)) {
      writelog("spool", "%s: Verzeichnis \"%s\" fehlt, Puffer bleiben liegen!", site, sub);
      return false;
    }
  }
  return true;
}

// replaceable (path): true when the directory of path lets the buffer be
// removed or replaced (not read-only, not immutable).
bool replaceable(const char *path) {
  char dir[spoolpathsize];
  copytext(dir, sizeof dir, path);
  char *slash = strrchr(dir, '/');
  if (slash)
    slash[1] = '\0';
  else
    copytext(dir, sizeof dir, ".");
  struct statvfs fs;
  if (statvfs(dir, &fs) == 0 && (fs.f_flag & ST_RDONLY)) return false;
  return faccessat(AT_FDCWD, dir, W_OK, AT_EACCESS) == 0;
}

// runspoolcommand (site, file): runs the operator's spool command for one
// non-empty incoming buffer.
void runspoolcommand(const char *site, const char *file) {
  char command[spoolpathsize * 2];
  if (spoolcommandline(site, file, command, sizeof command) != 0) return;
  int status = system(command);
  if (status != 0) writelog("spoolprearc", "\"%s\" endete mit Status %d", command, status);
}

// incoming (site, scandir, cfiles): the incoming half of commands 7 and 8:
// mail to the system's zcmail buffer, news to numbered zcnews buffers, a
// new one each time the scan deferred news jobs because maxspool was
// reached. Empty buffers are removed at the end.
void incoming(const char *site, const char *scandir, bool cfiles) {
  const char *root = mailboxroot();
  char mailpath[spoolpathsize];
  if (makepath(mailpath, "%s%s/spool/zcmail/%s.prv", root, settings.site, site) != 0) return;
  FILE *mail = openoutput(mailpath, scandir, cfiles);
  if (!mail) return;
  char newspath[spoolpathsize];
  long newssize = 0;
  bool deferred;
  bool newsopen = false;
  do {
    deferred = false;
    if (makepath(newspath, "%s%s/spool/zcnews/%s.brt-%ld", root, settings.site, site,
                 (long)settings.seqcount) != 0)
      break;
    advancecount();
    FILE *news = openoutput(newspath, scandir, cfiles);
    if (!news) break;
    newsopen = true;
    int stopped = cfiles ? scancjobs(scandir, mail, news, site, deferred)
                         : scanxjobs(scandir, mail, news, site, deferred);
    newssize = closeoutput(news, newspath);
    if (stopped != 0) break;  // an output could not be written: the rest waits
  } while (deferred);
  if (closeoutput(mail, mailpath) == 0) remove(mailpath);
  if (newsopen && newssize == 0) remove(newspath);
}

// unixdriver (site, local): commands 7 (UUCP jobs) and 8 (local rnews and
// rmail, command files of the own short site).
void unixdriver(const char *site, bool local) {
  if (!lock(site)) return;
  fprintf(stderr, "ZGATE: Spoole fuer \"%s\"...\n\n", site);
  const char *root = mailboxroot();
  char jobdir[spoolpathsize], buffer[spoolpathsize];
  if (makepath(jobdir, "%s%s/", settings.uucpspooldir, site) == 0) {
    const char *target = local ? nullptr : jobdir;
    if (makepath(buffer, "%s%s/user/%s/%s.prv", root, settings.site, site, site) == 0)
      spoolbuffer(buffer, target, site);
    if (makepath(buffer, "%s%s/user/%s/%s.brt", root, settings.site, site, site) == 0)
      spoolbuffer(buffer, target, site);
  }
  fprintf(stderr, "\nZGATE: Spoole von \"%s\"...\n\n", site);
  char scandir[spoolpathsize];
  if (makepath(scandir, "%s%s/", settings.uucpspooldir, local ? settings.shortsite : site) == 0) {
    // Every command-8 run scans the same local spool, whatever its system:
    // one run at a time.
    if (!local) {
      incoming(site, scandir, false);
    } else if (locklocalspool(true) == 0) {
      incoming(site, scandir, true);
      locklocalspool(false);
    } else {
      writelog("spoollocal", "%s: Lokaler Spool \"%s\" ist gesperrt, eingehende Jobs bleiben liegen!",
               site, scandir);
      fprintf(stderr, "ZGATE: Local spool \"%s\" is locked...\n\n", scandir);
    }
  }
  unlock(site);
}

}  // namespace

// System root of the mailbox paths of commands 7 and 8.
const char *mailboxroot() {
  return settings.homedir[0] ? settings.homedir : "/home/tarn/";
}

// True when f was read to its end and every message in it is whole, by the
// line rules of the header reader (zcwalk).
bool bufferwhole(FILE *f) {
  long position = ftell(f);
  struct stat st;
  if (position < 0 || fstat(fileno(f), &st) != 0 || position < (long)st.st_size) return false;
  off_t goodend;
  unsigned long messages;
  return zcwalk(f, goodend, messages) == zcwalk_whole;
}

// Renames path to a free ".defekt" name without replacing a file; 0 moved.
int moveaside(const char *path, char *aside, size_t size) {
  for (int n = 0; n < 1000; n++) {
    int len = n == 0 ? snprintf(aside, size, "%s.defekt", path)
                     : snprintf(aside, size, "%s.defekt-%d", path, n);
    if (len < 0 || (size_t)len >= size) break;
    if (link(path, aside) == 0) {
      if (unlink(path) == 0) return 0;
      unlink(aside);
      break;
    }
    if (errno != EEXIST) break;
  }
  aside[0] = '\0';
  return 1;
}

// Sends one waiting buffer; deletes it when whole, moves it aside when its
// conversion stopped early, keeps it when nothing was converted or the job
// directory is not ready.
void spoolbuffer(const char *path, const char *jobdir, const char *site) {
  // What a killed run had sent is taken out of the buffer first.
  if (resumebuffer(path) != 0) {
    markincomplete();
    return;
  }
  FILE *f = fopenforeign(path);
  if (!f) {
    if (errno != ENOENT)
      writelog("spoolbuffer", "%s: Puffer \"%s\" konnte nicht ge\x94" "ffnet werden (%s), bleibt liegen!",
               site, path, whynot(errno));
    return;
  }
  if (jobdir && !jobdirready(jobdir, site)) {
    fclose(f);
    markincomplete();
    return;
  }
  if (!replaceable(path)) {
    // What became jobs could not be taken out of the buffer: it would be
    // sent a second time by the next run.
    writelog("spoolbuffer", "%s: Puffer \"%s\" kann nicht ersetzt werden, bleibt liegen!", site,
             path);
    fclose(f);
    markincomplete();
    return;
  }
  zcoutcomet outcome;
  outcome.journal = path;
  int result = zctouucp(f, jobdir, site, path, &outcome);
  if (result != 0) {
    fclose(f);
    dropsentlog(path);
    writelog("spoolbuffer", "%s: Puffer \"%s\" wurde nicht umgesetzt und bleibt liegen!", site,
             path);
    markincomplete();
    return;
  }
  // A damaged buffer goes aside whole, as the log describes it (the messages
  // before the damage were sent); otherwise it keeps only what is left.
  int left = outcome.damaged && !outcome.incomplete ? 1 : settlebuffer(path, f, outcome);
  fclose(f);
  // Settled (or left whole for the next run, which then applies the journal).
  if (left != 2) dropsentlog(path);
  if (left == 0) {
    if (remove(path) != 0) {
      writelog("spoolbuffer", "%s: Puffer \"%s\" konnte nicht gel\x94scht werden: %s", site,
               path, strerror(errno));
      markincomplete();
    }
    return;
  }
  if (left == 2) {
    writelog("spoolbuffer", "%s: Puffer \"%s\" konnte nicht gek\x81rzt werden und bleibt ganz liegen!",
             site, path);
    markincomplete();
    return;
  }
  if (!outcome.damaged) {
    writelog("spoolbuffer",
             "%s: Puffer \"%s\" nicht vollst\x84ndig umgesetzt, der Rest bleibt f\x81r den "
             "n\x84" "chsten Lauf liegen",
             site, path);
    return;
  }
  char aside[spoolpathsize + 16];
  if (moveaside(path, aside, sizeof aside) == 0)
    writelog("spoolbuffer",
             "%s: Puffer \"%s\" nur bis zur defekten Nachricht umgesetzt, verschoben nach \"%s\"!",
             site, path, aside);
  else
    writelog("spoolbuffer",
             "%s: Puffer \"%s\" nur bis zur defekten Nachricht umgesetzt und nicht verschiebbar, "
             "bleibt liegen!",
             site, path);
}

// Fills the operator's spool command; 1 (logged) for an unsafe template,
// site or file, or a line that does not fit.
int spoolcommandline(const char *site, const char *file, char *out, size_t size) {
  const char *t = settings.spoolcommand;
  int strings = 0;
  for (const char *p = t; *p; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == 's')
      strings++;
    else if (*p != '%') {
      strings = 3;
      break;
    }
  }
  if (strings > 2) {
    writelog("spoolprearc", "spoolcommand \"%s\" ist ungueltig, nur zweimal %%s erlaubt!", t);
    return 1;
  }
  if (!shellsafe(site) || !shellsafe(file)) {
    writelog("spoolprearc", "spoolcommand nicht ausgefuehrt: \"%s\" / \"%s\" enthaelt Sonderzeichen!",
             site, file);
    return 1;
  }
  int n;
  if (strings == 2)
    n = snprintf(out, size, t, site, file);
  else if (strings == 1)
    n = snprintf(out, size, t, site);
  else
    n = snprintf(out, size, t, "");
  if (n < 0 || (size_t)n >= size) {
    writelog("spoolprearc", "spoolcommand fuer \"%s\" ist zu lang!", file);
    return 1;
  }
  return 0;
}

// Command 5: outgoing buffers of spooldir, incoming jobs of homedir
// "spool/" N "/" into zcoutdir, then the spool command; lock held throughout.
void spoolprearc(const char *site) {
  if (!lock(site)) return;
  fprintf(stderr, "ZGATE: Spoole fuer \"%s\"...\n\n", site);
  char jobdir[spoolpathsize], buffer[spoolpathsize];
  if (makepath(jobdir, "%s%s/", settings.uucpspooldir, site) == 0) {
    if (makepath(buffer, "%s%s.prv", settings.spooldir, site) == 0)
      spoolbuffer(buffer, jobdir, site);
    if (makepath(buffer, "%s%s.BRT", settings.spooldir, site) == 0)
      spoolbuffer(buffer, jobdir, site);
  }
  fprintf(stderr, "\nZGATE: Spoole von \"%s\"...\n\n", site);
  char mailpath[spoolpathsize], newspath[spoolpathsize], scandir[spoolpathsize];
  if (makepath(mailpath, "%szgate.prv", settings.zcoutdir) != 0 ||
      makepath(newspath, "%szgate.brt", settings.zcoutdir) != 0 ||
      makepath(scandir, "%sspool/%s/", settings.homedir, site) != 0) {
    unlock(site);
    return;
  }
  FILE *mail = openoutput(mailpath, scandir, false);
  FILE *news = mail ? openoutput(newspath, scandir, false) : nullptr;
  if (!news) {
    if (mail) closeoutput(mail, mailpath);
    unlock(site);
    return;
  }
  bool deferred = false;
  scanxjobs(scandir, mail, news, site, deferred);
  long mailsize = closeoutput(mail, mailpath);
  long newssize = closeoutput(news, newspath);
  unlock(site);
  if (!settings.spoolcommand[0]) return;
  if (mailsize > 0) runspoolcommand(site, mailpath);
  if (newssize > 0) runspoolcommand(site, newspath);
}

// Command 7: the mailbox user's buffers as UUCP jobs, incoming execute files.
void spoolunix(const char *site) {
  unixdriver(site, false);
}

// Command 8: the buffers to the local rnews/rmail, incoming command files.
void spoollocal(const char *site) {
  unixdriver(site, true);
}
