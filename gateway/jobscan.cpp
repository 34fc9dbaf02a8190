// The incoming UUCP job scan: reading execute and command files, running
// their rnews and rmail jobs into ZConnect buffers, unpacking compressed
// news batches.
#include "jobscan.h"

#include "files.h"
#include "newsmail.h"
#include "programs.h"
#include "settings.h"
#include "zcbuffer.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <vector>

namespace {

const char *const tag = "douucptozc";

// Size of the copy blocks of the unpacker.
constexpr size_t copyblock = 64000;

// readline (f, buf, size): reads one line into buf, cut at its newline; the
// rest of a line longer than size-1 bytes is read and dropped, so that it
// never counts as a line of its own. False at end of file.
bool readline(FILE *f, char *buf, size_t size) {
  if (!fgets(buf, (int)size, f)) return false;
  char *nl = strchr(buf, '\n');
  if (nl) {
    *nl = '\0';
  } else {
    int c;
    while ((c = getc(f)) != EOF && c != '\n') {
    }
  }
  return true;
}

// Skips blanks and tabs; returns the first other character's position.
const char *skipblanks(const char *p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

// Current size of an output buffer (its write position when appending).
off_t outputsize(FILE *f) {
  fflush(f);
  struct stat st;
  if (fstat(fileno(f), &st) != 0) return 0;
  return st.st_size;
}

// Removes a consumed file; a failure is logged, since the job would
// otherwise run again on the next scan.
void removeconsumed(const char *site, const char *path) {
  if (remove(path) != 0)
    writelog(tag, "%s: Datei \"%s\" konnte nicht gel\x94scht werden: %s", site, path,
             strerror(errno));
}

// True after a flush when everything written to out reached the file.
bool outputok(FILE *out) {
  return fflush(out) == 0 && !ferror(out);
}

// Set when an output could not be written: the scan stops there, the job
// at hand stays for the next run and the run ends incomplete.
bool stopped = false;

// Stops the scan after a job that could not be carried out whole.
void stopscan() {
  stopped = true;
  markincomplete();
}

// The output of the job jobpath could not be written whole, or its job file
// could not be removed: out is cut back to its length before the job, so
// that the next run converts the whole job again, and the scan stops.
void takeback(FILE *out, off_t before, const char *site, const char *what, const char *datapath) {
  if (cutback(out, before) != 0)
    writelog(tag, "%s: Puffer konnte nicht auf %lld Bytes gek\x81rzt werden!", site,
             (long long)before);
  endjob(out);
  writelog(tag, "%s: Ausgabe von %s \"%s\" fehlgeschlagen, Job bleibt liegen!", site, what,
           datapath);
  stopscan();
}

// Removes the job file of a converted job; when that fails (the job would
// run again) its output is taken back. false then.
bool consumejob(const char *site, const char *jobpath, FILE *out, off_t before, const char *what,
                const char *datapath) {
  if (remove(jobpath) == 0) {
    endjob(out);
    return true;
  }
  writelog(tag, "%s: Datei \"%s\" konnte nicht gel\x94scht werden: %s", site, jobpath,
           strerror(errno));
  takeback(out, before, site, what, datapath);
  return false;
}

// Reader of one job file: parsexfile or parsecfile.
typedef int (*parsert)(const char *, const char *, FILE *, FILE *, const char *, bool &);

// The scan over one job directory dir sub ("X." or "C."): every entry whose
// name begins with sub and has at least minlength characters goes to parse.
// 0; also without the directory.
int scanjobs(const char *dir, const char *sub, size_t minlength, parsert parse,
             FILE *mailout, FILE *newsout, const char *site, bool &deferred) {
  char path[jobpathsize];
  if ((size_t)snprintf(path, sizeof path, "%s%s", dir, sub) >= sizeof path) return 0;
  DIR *d = opendir(path);
  if (!d) return 0;
  stopped = false;
  while (!stopped) {
    struct dirent *e = readdir(d);
    if (!e) break;
    if (strncmp(e->d_name, sub, 2) != 0 || strlen(e->d_name) < minlength) continue;
    char jobpath[jobpathsize];
    if ((size_t)snprintf(jobpath, sizeof jobpath, "%s%s/%s", dir, sub, e->d_name) >=
        sizeof jobpath) {
      writelog(tag, "%s: Pfad von \"%s\" ist zu lang, Datei bleibt liegen!", site, e->d_name);
      continue;
    }
    parse(dir, jobpath, mailout, newsout, site, deferred);
  }
  closedir(d);
  return stopped ? 1 : 0;
}

// Log line for a job file that cannot be read (it stays).
void cannotopen(const char *site, const char *jobpath) {
  writelog(tag, "%s: UUCP-Command-File \"%s\" konnte nicht ge\x94" "ffnet werden!", site,
           jobpath);
}

// Log line for a malformed job file (it stays).
void malformed(const char *site, const char *jobpath) {
  writelog(tag, "%s: UUCP-Command-File \"%s\" ist fehlerhaft!", site, jobpath);
}

// Opens the data file of a job for reading; nullptr after the log line when
// it cannot be opened or its name was not usable (usable false).
FILE *opendata(const char *datapath, bool usable, const char *site) {
  FILE *data = usable ? fopenforeign(datapath) : nullptr;
  if (!data)
    writelog(tag, "%s: UUCP-Data-File \"%s\" konnte nicht ge\x94" "ffnet werden!", site,
             datapath);
  return data;
}

// Runs an rnews job (see douucptozc).
void newsjob(const char *datapath, bool usable, const char *jobpath, const char *site,
             FILE *newsout, bool &deferred) {
  if (keypressed()) return;
  if (settings.maxspool != 0 && (unsigned long)outputsize(newsout) >=
                                    (unsigned long)settings.maxspool * 1000UL) {
    deferred = true;
    return;
  }
  FILE *data = opendata(datapath, usable, site);
  if (!data) return;
  char line[firstlinesize];
  if (fgets(line, sizeof line, data)) {
    line[strcspn(line, "\n")] = '\0';
    line[strcspn(line, "\r")] = '\0';
    char kind = 0;
    bool skipfirst = false;
    if (strncmp(line, "#!", 2) == 0) {
      const char *word = skipblanks(line + 2);
      if (strcasecmp(word, "cunbatch") == 0 || strcasecmp(word, "funbatch") == 0 ||
          strcasecmp(word, "gunbatch") == 0 || strcasecmp(word, "zunbatch") == 0) {
        kind = word[0];
        skipfirst = true;
      }
    } else if ((unsigned char)line[0] == 0x1f) {
      kind = 'g';
    }
    if (kind) {
      showpacker(kind, datapath);
      fclose(data);
      // A batch that cannot be unpacked is logged and left as it came; the
      // conversion then rejects it and it stays. When only room, rights or
      // gunzip were missing, the whole job waits for the next run (the
      // other jobs go on).
      if (unpack(kind, datapath, skipfirst) == 2) {
        writelog(tag, "%s: Newsbatch \"%s\" konnte nicht entpackt werden, Job bleibt liegen!",
                 site, datapath);
        markincomplete();
        return;
      }
      data = fopenforeign(datapath);
      if (!data) {
        if (skipfirst)
          writelog(tag,
                   "%s: UUCP-Data-File \"%s\" konnte nach dem Entpacken nicht mehr ge\x94"
                   "ffnet werden!",
                   site, datapath);
        else
          writelog(tag, "%s: UUCP-Data-File \"%s\" konnte nicht ge\x94" "ffnet werden!", site,
                   datapath);
        return;
      }
    }
  }
  rewind(data);
  off_t before = outputsize(newsout);
  if (beginjob(newsout, jobpath) != 0) {
    fclose(data);
    stopscan();
    return;
  }
  convstate state;
  initconvstate(state);
  bool writefailed = false;
  int bad = uucpnewstozc(state, data, newsout, site, &writefailed);
  fclose(data);
  if (writefailed || !outputok(newsout)) {
    takeback(newsout, before, site, "Newsbatch", datapath);
    return;
  }
  if (!consumejob(site, jobpath, newsout, before, "Newsbatch", datapath)) return;
  if (bad) {
    writelog(tag, "%s: Fehler bei Newsbatch \"%s\", Datei wird nicht gel\x94scht!", site,
             datapath);
    return;
  }
  removeconsumed(site, datapath);
}

// Runs an rmail job with its recipient list (see douucptozc).
void mailjob(const char *datapath, bool usable, const char *jobpath, const char *site,
             const char *args, FILE *mailout) {
  FILE *data = opendata(datapath, usable, site);
  if (!data) return;
  char line[firstlinesize];
  char sender[zgatetextsize * 2] = "";
  if (fgets(line, sizeof line, data)) {
    bool whole = strchr(line, '\n') != nullptr;
    line[strcspn(line, "\n")] = '\0';
    line[strcspn(line, "\r")] = '\0';
    if (parseenvelope(skipblanks(line), sender, sizeof sender)) {
      // The envelope line is consumed, with the rest of an overlong one.
      if (!whole) {
        int c;
        while ((c = getc(data)) != EOF && c != '\n') {
        }
      }
    } else {
      // Not an envelope line: it is the first header line and stays.
      rewind(data);
    }
  }
  off_t before = outputsize(mailout);
  if (beginjob(mailout, jobpath) != 0) {
    fclose(data);
    stopscan();
    return;
  }
  convstate state;
  initconvstate(state);
  std::vector<mailogrecordt> logged;
  int result = uucpmailtozc(state, data, mailout, args, sender, site, &logged);
  fclose(data);
  if (result == mail_failed || !outputok(mailout)) {
    takeback(mailout, before, site, "Mail", datapath);
    return;
  }
  if (!consumejob(site, jobpath, mailout, before, "Mail", datapath)) return;
  // The mail log names the mail once it is in the buffer for good.
  for (const mailogrecordt &record : logged) writemaillog(record);
  removeconsumed(site, datapath);
}

// Runs one job by its command word. datapath names the data file; when
// usable is false the job file named none that may be opened (datapath is
// then only the path shown in the log line).
void runjob(const char *commandline, const char *datapath, bool usable, const char *jobpath,
            const char *site, FILE *mailout, FILE *newsout, bool &deferred) {
  char word[commandlinesize];
  size_t n = strcspn(commandline, " \t");
  copytext(word, sizeof word, commandline, n);
  char args[commandlinesize];
  copytext(args, sizeof args, skipblanks(commandline + n));

  if (strcasecmp(word, "rnews") == 0) {
    newsjob(datapath, usable, jobpath, site, newsout, deferred);
  } else if (strcasecmp(word, "rmail") == 0) {
    mailjob(datapath, usable, jobpath, site, args, mailout);
  } else if (strcasecmp(word, "rsmtp") == 0 || strcasecmp(word, "rcsmtp") == 0 ||
             strcasecmp(word, "rfsmtp") == 0 || strcasecmp(word, "rgsmtp") == 0 ||
             strcasecmp(word, "rzsmtp") == 0) {
    writelog(tag,
             "%s: Der Befehl \"%s\" in Datei \"%s\" wird in dieser Version noch nicht "
             "unterst\x81tzt!",
             site, word, jobpath);
  } else {
    writelog(tag, "%s: Befehl \"%s\" in Datei \"%s\" ist unbekannt!", site, word, jobpath);
  }
}

// Runs the job of a job file whose data file name is datafile (a buffer of
// jobpathsize bytes, made its path inside dir "D./"). A name that is empty
// or would leave "D./" is not opened: the job counts as one whose data file
// cannot be opened, and both files stay.
void runjobfile(const char *commandline, char *datafile, const char *jobpath, const char *dir,
                const char *site, FILE *mailout, FILE *newsout, bool &deferred) {
  char shown[jobpathsize];
  snprintf(shown, sizeof shown, "%sD./%s", dir, datafile);
  bool usable = convertuucpfilename(datafile, jobpathsize, dir) == 0;
  runjob(commandline, usable ? datafile : shown, usable, jobpath, site, mailout, newsout,
         deferred);
}

// Hands each line of the job file jobpath, leading blanks skipped, to
// online until it returns false; false when the file cannot be opened
// (logged for site).
template <class onlinet>
bool eachjobline(const char *site, const char *jobpath, onlinet online) {
  FILE *f = fopenforeign(jobpath);
  if (!f) {
    cannotopen(site, jobpath);
    return false;
  }
  char line[commandlinesize];
  while (readline(f, line, sizeof line))
    if (!online(skipblanks(line))) break;
  fclose(f);
  return true;
}

}  // namespace

// True when a scan of dir would find a job file (see jobscan.h).
bool jobswaiting(const char *dir, bool cfiles) {
  const char *sub = cfiles ? "C." : "X.";
  size_t minlength = cfiles ? 2 : 3;
  char path[jobpathsize];
  if ((size_t)snprintf(path, sizeof path, "%s%s", dir, sub) >= sizeof path) return false;
  DIR *d = opendir(path);
  if (!d) return false;
  bool found = false;
  while (struct dirent *e = readdir(d))
    if (strncmp(e->d_name, sub, 2) == 0 && strlen(e->d_name) >= minlength) {
      found = true;
      break;
    }
  closedir(d);
  return found;
}

// Runs every execute file "X.?*" of dir "X." (see jobscan.h).
int scanxjobs(const char *dir, FILE *mailout, FILE *newsout, const char *site, bool &deferred) {
  return scanjobs(dir, "X.", 3, parsexfile, mailout, newsout, site, deferred);
}

// Runs every command file "C.*" of dir "C." (see jobscan.h).
int scancjobs(const char *dir, FILE *mailout, FILE *newsout, const char *site, bool &deferred) {
  return scanjobs(dir, "C.", 2, parsecfile, mailout, newsout, site, deferred);
}

// Reads the last "C" and "F" lines of one execute file and runs the job; 0.
int parsexfile(const char *dir, const char *jobpath, FILE *mailout, FILE *newsout,
               const char *site, bool &deferred) {
  char commandline[commandlinesize] = "";
  char datapath[jobpathsize] = "";
  bool opened = eachjobline(site, jobpath, [&](const char *p) {
    if (*p == 'C')
      copytext(commandline, sizeof commandline, skipblanks(p + 1));
    else if (*p == 'F')
      copytext(datapath, datafilesize, skipblanks(p + 1));
    return true;
  });
  if (!opened) return 0;
  runjobfile(commandline, datapath, jobpath, dir, site, mailout, newsout, deferred);
  return 0;
}

// Splits an "E" line by the seven-space rule; 0, or 1 when malformed.
int parseeline(const char *rest, char *datafile, char *commandline) {
  rest = skipblanks(rest);
  if (!*rest) return 1;
  size_t n = strcspn(rest, " \t");
  if (!rest[n]) return 1;
  copytext(datafile, datafilesize, rest, n);
  const char *p = rest + n + 1;
  for (int spaces = 0; spaces < 7; p++) {
    if (!*p) return 1;
    if (*p == ' ') spaces++;
  }
  copytext(commandline, commandlinesize, p);
  return 0;
}

// Reads the last "E" line of one command file and runs the job; 1 when
// the file is malformed (kept), else 0.
int parsecfile(const char *dir, const char *jobpath, FILE *mailout, FILE *newsout,
               const char *site, bool &deferred) {
  char commandline[commandlinesize] = "";
  char datapath[jobpathsize] = "";
  bool bad = false;
  bool opened = eachjobline(site, jobpath, [&](const char *p) {
    if (*p == 'E' && parseeline(p + 1, datapath, commandline) != 0) bad = true;
    return !bad;
  });
  if (!opened) return 0;
  if (bad) {
    malformed(site, jobpath);
    return 1;
  }
  runjobfile(commandline, datapath, jobpath, dir, site, mailout, newsout, deferred);
  return 0;
}

// Turns a data file name into its path inside dir "D."; 1 for a name that
// would leave it or a path that does not fit.
int convertuucpfilename(char *name, size_t size, const char *dir) {
  if (!*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strchr(name, '/'))
    return 1;
  char path[jobpathsize];
  int n = snprintf(path, sizeof path, "%sD./%s", dir, name);
  if (n < 0 || (size_t)n >= sizeof path || (size_t)n >= size) return 1;
  copytext(name, size, path);
  return 0;
}

// Envelope sender of an rmail data file's first line; false when the line
// is no envelope line (it then stays part of the mail).
bool parseenvelope(const char *line, char *sender, size_t size) {
  sender[0] = '\0';
  if (strncasecmp(line, "From", 4) != 0) return false;
  if (line[4] != '\0' && line[4] != ' ' && line[4] != '\t') return false;
  const char *word = skipblanks(line + 4);
  size_t n = strcspn(word, " \t");
  if (n == 0 || !word[n]) return true;  // no word, or the line ends inside it
  if (memchr(word, '@', n)) {
    copytext(sender, size, word, n);
    return true;
  }
  const char *from = strstr(word + n, "from");
  if (!from) return true;
  const char *host = skipblanks(from + 4);
  snprintf(sender, size, "%.*s@%s", (int)n, word, host);
  return true;
}

// Runs one job; an empty datapath (no usable data file name) makes an
// rnews or rmail job one whose data file cannot be opened, under dir "D./".
void douucptozc(const char *commandline, const char *datapath, const char *jobpath,
                const char *dir, const char *site, FILE *mailout, FILE *newsout,
                bool &deferred) {
  char shown[jobpathsize];
  if (*datapath)
    copytext(shown, sizeof shown, datapath);
  else
    snprintf(shown, sizeof shown, "%sD./", dir);
  runjob(commandline, shown, *datapath != '\0', jobpath, site, mailout, newsout, deferred);
}

// Unpacks a compressed batch in place through gunzip; the data file is
// replaced only by a non-empty result of a successful run that stayed within
// the unpack bound. 0; 1 for data that does not unpack or unpacks beyond
// maxunpack; 2 when room or rights were missing (original kept in both
// cases).
int unpack(char kind, const char *datapath, bool skipfirstline) {
  const char *utag = "unpack";
  int data = openforeign(datapath);
  if (data < 0) {
    writelog(utag, "Datei \"%s\" konnte nicht geoeffnet werden!", datapath);
    return 1;
  }
  struct stat original;
  if (fstat(data, &original) != 0) {
    writelog(utag, "Datei \"%s\" konnte nicht geoeffnet werden!", datapath);
    close(data);
    return 1;
  }
  if (skipfirstline) {
    // The unbatch line, read as a line of at most 89 bytes; gunzip then
    // reads on from there.
    char c;
    for (int n = 0; n < 89 && read(data, &c, 1) == 1 && c != '\n'; n++) {
    }
  }
  if ((char)tolower((unsigned char)kind) == 'f') {
    // Frozen batches are not unpacked; the news conversion rejects them.
    close(data);
    return 0;
  }

  // gunzip's output goes through the gateway into a file beside the data
  // file, counted against the bound; the data file is replaced only by a
  // complete, non-empty result (rename in one step).
  char outpath[jobpathsize + 32];
  snprintf(outpath, sizeof outpath, "%s.unpack-%d", datapath, (int)getpid());
  int out = createexclusive(outpath, 0600);
  if (out < 0) {
    writelog(utag, "Datei \"%s\" konnte nicht erstellt werden: %s", outpath, strerror(errno));
    close(data);
    return 2;
  }
  // The bound: maxunpack, and never more than the free space.
  unsigned long long bound = (unsigned long long)settings.maxunpack * 1000ULL;
  bool spacebound = false;
  struct statvfs fs;
  if (fstatvfs(out, &fs) == 0) {
    unsigned long long space = (unsigned long long)fs.f_bavail * fs.f_frsize;
    if (space < bound) {
      bound = space;
      spacebound = true;
    }
  }
  int pipefd[2];
  pid_t pid = -1;
  if (pipe2(pipefd, O_CLOEXEC) == 0) {
    const char *argv[] = {"gunzip", nullptr};
    pid = startprogram(argv, data, pipefd[1]);
    close(pipefd[1]);
    if (pid < 0) close(pipefd[0]);
  }
  close(data);
  if (pid < 0) {
    writelog(utag, "gunzip konnte nicht gestartet werden: %s", strerror(errno));
    close(out);
    remove(outpath);
    return 2;
  }
  static char block[copyblock];
  unsigned long long total = 0;
  bool beyond = false, writefailed = false;
  ssize_t got;
  while ((got = read(pipefd[0], block, sizeof block)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      writefailed = true;
      break;
    }
    total += (unsigned long long)got;
    if (total > bound) {
      beyond = true;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t n = write(out, block + done, (size_t)(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        writefailed = true;
        break;
      }
      done += n;
    }
    if (writefailed) break;
  }
  if (beyond || writefailed) kill(pid, SIGKILL);
  close(pipefd[0]);
  int status = waitprogram(pid);
  int result = 1;
  if (beyond) {
    writelog(utag, "Datei \"%s\" entpackt mehr als %llu Bytes (%s), bleibt gepackt!", datapath,
             bound, spacebound ? "freier Platz" : "maxunpack");
    // Missing room waits for the next run; a batch beyond maxunpack never fits.
    if (spacebound) result = 2;
  } else if (writefailed) {
    writelog(utag, "Datei \"%s\" konnte nicht geschrieben werden, \"%s\" bleibt gepackt!", outpath,
             datapath);
    result = 2;
  } else if (status != 0 && status != 2) {
    // Status 2 is gunzip's warning (trailing garbage ignored): the data
    // before it was unpacked whole. gunzip writes only into the gateway's
    // pipe, so a failure here is data that does not unpack.
    writelog(utag, "gunzip fuer \"%s\" fehlgeschlagen (Status %d), Datei bleibt gepackt!",
             datapath, status);
  } else if (total == 0) {
    writelog(utag, "gunzip lieferte fuer \"%s\" keine Daten, Datei bleibt gepackt!", datapath);
  } else {
    // The unpacked file keeps the owner and mode of the data file.
    if (fchown(out, original.st_uid, original.st_gid) != 0) {
    }
    fchmod(out, original.st_mode & 07777);
    if (fsync(out) == 0 && rename(outpath, datapath) == 0) {
      result = 0;
    } else {
      writelog(utag, "Datei \"%s\" konnte nicht ersetzt werden: %s", datapath, strerror(errno));
      result = 2;
    }
  }
  close(out);
  if (result != 0) remove(outpath);
  return result;
}
