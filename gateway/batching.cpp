// Outgoing batching: zctouucp over one ZConnect buffer (UUCP mode and local
// mode), the rnews batches and rmail jobs it makes, and packing.
#include "batching.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "files.h"
#include "programs.h"
#include "settings.h"
#include "uucpjobs.h"
#include "zc2rfc.h"

namespace {

constexpr size_t copyblock = 64000;
constexpr size_t articlememsize = 1 << 20;  // articles up to this size stay in memory
constexpr size_t inputbufsize = 1 << 18;
constexpr size_t batchbufsize = 1 << 16;

// The news batch being filled.
struct batcht {
  FILE *file = nullptr;
  std::string path;         // data file of an rnews job, or the local temp file
  unsigned long size = 0;   // bytes written so far
  unsigned long seq = 0;    // counter value of its job (UUCP mode)
};

// A finished batch whose packer may still run (UUCP mode): it becomes a job
// once its packer is done.
struct packingt {
  packjobt pack;
  std::string path;              // the batch
  unsigned long seq = 0;         // counter value of its job
  std::vector<zckeept> inbatch;  // its messages
};

// One zctouucp run over a buffer.
struct runt {
  zcmessaget m;
  const char *jobdir = nullptr;  // nullptr: local mode
  const char *site = "";
  batcht batch;
  std::vector<zckeept> inbatch;  // messages whose article waits in the open batch
  std::deque<packingt> packing;  // finished batches in batch order, packers running
  zcoutcomet *outcome = nullptr;
  FILE *sentlog = nullptr;       // the buffer's journal, or nullptr
  FILE *article = nullptr;       // the temporary article file
  std::vector<char> articlemem = std::vector<char>(articlememsize);
  std::vector<char> batchbuf = std::vector<char>(batchbufsize);
};

// "<tempdir>zgate_<what>_<pid>.tmp"
std::string temppath(const char *what) {
  return std::string(settings.tempdir) + "zgate_" + what + "_" + std::to_string((int)getpid()) +
         ".tmp";
}

// Name of the open buffer for log lines: the given name, else what the
// descriptor points at, else "?".
std::string buffername(FILE *buffer, const char *given) {
  if (given && *given) return given;
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(buffer));
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return "?";
  return std::string(target, (size_t)n);
}

// Closes f and reports whether everything written reached the file.
bool closeok(FILE *f) {
  bool ok = fflush(f) == 0 && !ferror(f);
  return fclose(f) == 0 && ok;
}

// Finds a free job name for grade and creates its data file exclusively
// (owner uucpuid); a name whose data file exists already is passed over.
// Returns the open file with its path in path, or nullptr.
FILE *createjobdata(const char *jobdir, char grade, const char *site, std::string &path) {
  char p[zgatetextsize];
  for (unsigned tries = 0; tries < 65536; ++tries) {
    p[0] = '\0';
    if (findfreejob(jobdir, grade, site) != 0 || datafilepath(jobdir, grade, site, p) != 0) break;
    path = p;
    int fd = open(p, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      FILE *f = fdopen(fd, "wb");
      if (!f) {
        close(fd);
        unlink(p);
        return nullptr;
      }
      fchownto(fd, settings.uucpuid);
      return f;
    }
    if (errno != EEXIST) return nullptr;
    advancecount();
  }
  path = p;
  return nullptr;
}

// Runs a local program (rnews, rmail) on the file at path, then deletes the
// file. When the program cannot be started or ends with a status other than
// 0, the file is kept as "<path>.<n>" (the first free n) and the log says
// where, so that nothing is lost.
void runlocal(const char *const argv[], const std::string &path) {
  int status = runprogram(argv, path.c_str(), -1);
  if (status == 0) {
    unlink(path.c_str());
    return;
  }
  std::string kept;
  for (unsigned n = 1; n < 100000; ++n) {
    kept = path + "." + std::to_string(n);
    if (access(kept.c_str(), F_OK) != 0) break;
  }
  if (rename(path.c_str(), kept.c_str()) != 0) kept = path;
  if (status < 0)
    writelog("zctouucp", "Fehler: %s konnte nicht gestartet werden, Daten bleiben in %s!", argv[0],
             kept.c_str());
  else
    writelog("zctouucp", "Fehler: %s endete mit Status %d, Daten bleiben in %s!", argv[0], status,
             kept.c_str());
}

// A batch did not become a job: its messages (inbatch) are kept with their
// news part, the run is incomplete. false.
bool batchfailed(runt &r, std::vector<zckeept> &inbatch) {
  for (zckeept &k : inbatch) r.outcome->keep.push_back(k);
  inbatch.clear();
  r.outcome->incomplete = true;
  markincomplete();
  return false;
}

// The open batch did not become a job (see above). false.
bool batchfailed(runt &r) {
  return batchfailed(r, r.inbatch);
}

// Finishes the oldest packed batch: waits for its packer, then writes its
// execute and command file. false when those could not be made (the batch
// goes, its messages stay in the buffer).
bool finisholdest(runt &r) {
  packingt p = std::move(r.packing.front());
  r.packing.pop_front();
  finishpack(p.pack);
  unsigned long current = settings.seqcount;
  settings.seqcount = p.seq;
  int made = createuucp(r.jobdir, settings.newsgrade[0], "rnews", nullptr, r.site);
  settings.seqcount = current;
  if (made == 0) {
    for (const zckeept &k : p.inbatch) notesent(r.sentlog, k, 'n');
    return true;
  }
  // A batch without its execute and command file is no job: it goes, and
  // its articles stay in the buffer.
  unlink(p.path.c_str());
  return batchfailed(r, p.inbatch);
}

// Finishes packed batches in batch order until at most keep are left (their
// packers still running). false when one of them did not become a job.
bool finishpacking(runt &r, size_t keep) {
  bool ok = true;
  while (r.packing.size() > keep)
    if (!finisholdest(r)) ok = false;
  return ok;
}

// Takes the last article off the open batch again: the batch is cut back to
// before bytes. false when that failed.
bool takearticleback(runt &r, unsigned long before) {
  batcht &b = r.batch;
  if (fflush(b.file) != 0 || ftruncate(fileno(b.file), (off_t)before) != 0 ||
      fseeko(b.file, (off_t)before, SEEK_SET) != 0)
    return false;
  b.size = before;
  return true;
}

// Gives up the open batch: removed, its messages kept in the buffer.
void dropbatch(runt &r) {
  batcht &b = r.batch;
  if (!b.file) return;
  fclose(b.file);
  b.file = nullptr;
  unlink(b.path.c_str());
  batchfailed(r);
}

// Finishes the open batch: UUCP mode packs it and then writes its execute
// and command file (so UUCP never sees a batch that is still growing); local
// mode hands it to rnews. Returns false when the batch could not be written
// completely (it is then removed) or its job files could not be made (the
// batch stays for the operator).
bool closebatch(runt &r) {
  batcht &b = r.batch;
  if (!b.file) return true;
  bool ok = closeok(b.file);
  b.file = nullptr;
  if (!ok) {
    writelog("zctouucp", "%s: Fehler: Newsbatch %s konnte nicht geschrieben werden!", r.site,
             b.path.c_str());
    unlink(b.path.c_str());
    return batchfailed(r);
  }
  if (b.size == 0) {  // its only article was taken off again: nothing to send
    unlink(b.path.c_str());
    r.inbatch.clear();
    return true;
  }
  if (r.jobdir) {
    // The packer runs on while the conversion goes on (up to packers of
    // them); the batch becomes a job (execute and command file) once it is
    // packed, batches in order. With one packer everything happens here,
    // one batch after the other.
    showpacker(settings.packer, b.path.c_str());
    packingt p;
    p.path = b.path;
    p.seq = b.seq;
    p.inbatch.swap(r.inbatch);
    startpack(b.path.c_str(), settings.packer, p.pack);
    r.packing.push_back(std::move(p));
    return finishpacking(r, settings.packers > 1 ? settings.packers : 0);
  } else {
    const char *argv[] = {"rnews", nullptr};
    runlocal(argv, b.path);
  }
  for (const zckeept &k : r.inbatch) notesent(r.sentlog, k, 'n');
  r.inbatch.clear();
  return true;
}

// Starts a new batch (closing the open one first). false after a message
// when it cannot be created.
bool newbatch(runt &r) {
  if (!closebatch(r)) return false;
  batcht &b = r.batch;
  b.size = 0;
  if (r.jobdir) {
    b.file = createjobdata(r.jobdir, settings.newsgrade[0], r.site, b.path);
    if (b.file) {
      b.seq = settings.seqcount;
      advancecount();
    }
  } else {
    b.path = temppath("rnews");
    b.file = fcreateexclusive(b.path.c_str());
  }
  if (!b.file) {
    fprintf(stderr, "ZCTOUUCP: Newsbatch %s konnte nicht erstellt werden!\n", b.path.c_str());
    return false;
  }
  setvbuf(b.file, r.batchbuf.data(), _IOFBF, r.batchbuf.size());
  return true;
}

// Converts the current message into an article and appends it to the batch.
// The article is collected in memory and spills into the temporary article
// file when it is larger. added tells whether an article went into the
// batch, before where it starts there. false when the run must stop.
bool addarticle(runt &r, bool &added, unsigned long &before) {
  added = false;
  zcmessaget &m = r.m;
  if (!r.article) {
    r.article = fcreateexclusive(settings.tempfile, true);
    if (!r.article) {
      fputs("ZCTOUUCP: Tempfile konnte nicht erstellt werden!\n", stderr);
      return false;
    }
  }
  rewind(r.article);
  m.output = r.article;
  m.sink = r.articlemem.data();
  m.sinksize = r.articlemem.size();
  m.sinkused = 0;
  zcnewstouucp(m);
  bool inmemory = m.sink != nullptr;
  m.sink = nullptr;
  unsigned long size = m.written;
  if (!inmemory && (fflush(r.article) != 0 || ferror(r.article))) {
    fputs("ZCTOUUCP: Tempfile konnte nicht erstellt werden!\n", stderr);
    return false;
  }
  if (size == 0) return true;
  rewind(r.article);
  if (!r.batch.file || r.batch.size > batchlimit) {
    if (!newbatch(r)) return false;
  }
  batcht &b = r.batch;
  before = b.size;
  added = true;
  int n = fprintf(b.file, "#! rnews %lu\n", size);
  if (n > 0) b.size += (unsigned long)n;
  if (inmemory) {
    fwrite(r.articlemem.data(), 1, size, b.file);
    b.size += size;
    return true;
  }
  std::vector<char> block(copyblock);
  unsigned long left = size;
  while (left > 0) {
    size_t want = left < copyblock ? (size_t)left : copyblock;
    size_t got = fread(block.data(), 1, want, r.article);
    if (got == 0) break;
    fwrite(block.data(), 1, got, b.file);
    b.size += got;
    left -= got;
  }
  if (left > 0) {
    // The article could not be read back whole: the caller takes it off the
    // batch again, so that the batch holds only whole articles.
    fputs("ZCTOUUCP: Tempfile konnte nicht ge\x94" "ffnet werden!\n", stderr);
    return false;
  }
  return true;
}

// Copies the file from into a new file to; false when it could not be
// written whole.
bool copyfile(const std::string &from, FILE *to) {
  FILE *in = fopen(from.c_str(), "rb");
  if (!in) return false;
  std::vector<char> block(copyblock);
  bool ok = true;
  size_t got;
  while ((got = fread(block.data(), 1, block.size(), in)) > 0)
    if (fwrite(block.data(), 1, got, to) != got) ok = false;
  if (ferror(in)) ok = false;
  fclose(in);
  return ok;
}

// rcptsafe (to): true when the RFC recipient may stand on the rmail line a
// neighbour runs: it does not begin with "-" (an option of its rmail) and
// holds only printable ASCII.
bool rcptsafe(const std::string &to) {
  if (to.empty() || to[0] == '-') return false;
  for (unsigned char c : to)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

// leaveoutunsafe (list, site): takes every recipient that must not reach a
// neighbour's rmail line out of the list (the mail is not sent to it, and it
// gets no mail log line); the log names it, bytes outside printable ASCII
// shown as "?".
void leaveoutunsafe(std::vector<zcrecipientt> &list, const char *site) {
  std::vector<zcrecipientt> kept;
  for (zcrecipientt &r : list) {
    if (r.address.empty() || rcptsafe(r.address)) {
      kept.push_back(std::move(r));
      continue;
    }
    std::string shown = r.address;
    for (char &c : shown)
      if ((unsigned char)c < 0x20 || (unsigned char)c > 0x7e) c = '?';
    writelog("zctouucp", "%s: Warnung: Empfaenger \"%s\" ist unzulaessig, die Mail geht nicht an ihn!",
             site, shown.c_str());
  }
  list.swap(kept);
}

// The recipients of a mail in rmail lines: each line holds as many
// recipients (indexes into list) as fit into zcrcptsize-1 characters. A
// recipient that fits no line is logged and left out.
std::vector<std::vector<size_t>> rmaillines(const runt &r,
                                            const std::vector<zcrecipientt> &list) {
  std::vector<std::vector<size_t>> lines;
  size_t used = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string &to = list[i].address;
    if (to.empty()) continue;
    if (to.size() > zcrcptsize - 1) {
      writelog("zctouucp", "%s: Empfaenger %.60s... ist zu lang fuer rmail und wurde ignoriert!",
               r.site, to.c_str());
      continue;
    }
    if (lines.empty() || used + 1 + to.size() > zcrcptsize - 1) {
      lines.emplace_back();
      used = to.size();
    } else {
      used += 1 + to.size();
    }
    lines.back().push_back(i);
  }
  return lines;
}

// Converts the current message into a mail: rmail jobs (UUCP mode; the
// recipients of one rmail line each, all from the same data) or a call of
// the local rmail. A recipient gets its mail log line once its job exists;
// k.dropemp receives the EMP values of the jobs made, k.dropmail is set when
// the mail is done. false when the run must stop (the jobs not made are
// removed again).
bool sendmail(runt &r, zckeept &k) {
  zcmessaget &m = r.m;
  const char *prio = zcheader(m, "PRIO");
  char grade = prio && atol(prio) >= 20 ? settings.prioritymailgrade[0] : settings.mailgrade[0];
  std::string path;
  FILE *f;
  if (r.jobdir) {
    f = createjobdata(r.jobdir, grade, r.site, path);
  } else {
    path = temppath("rmail");
    f = fcreateexclusive(path.c_str());
  }
  if (!f) {
    fprintf(stderr, "ZCTOUUCP: Mail %s konnte nicht erstellt werden!\n", path.c_str());
    return false;
  }
  m.output = f;
  std::vector<zcrecipientt> list;
  bool wrote = zcmailtouucp(m, list);
  if (r.jobdir) leaveoutunsafe(list, r.site);
  if (!closeok(f)) {
    unlink(path.c_str());
    fprintf(stderr, "ZCTOUUCP: Mail %s konnte nicht erstellt werden!\n", path.c_str());
    return false;
  }
  std::vector<std::vector<size_t>> lines;
  if (wrote) {
    lines = rmaillines(r, list);
    const char *last = lines.empty() ? nullptr : m.items[list[lines.back().back()].item].value;
    showstat(0, last, zcheader(m, "ABS"), zcheader(m, "BET"), (unsigned long)m.length);
  }
  if (lines.empty()) {
    // Without sender, date or a usable recipient there is no mail to send:
    // no empty rmail job. Its job name is used up all the same, so that the
    // other jobs are numbered as always.
    unlink(path.c_str());
    writelog("zctouucp", "%s: Warnung: Mail ohne ABS, EDA oder Empfaenger wurde ignoriert!",
             r.site);
    if (r.jobdir) advancecount();
    k.dropmail = true;
    notesent(r.sentlog, k, 'm');
    return true;
  }
  // Recipients whose address gives no rmail recipient are logged with the
  // first job.
  std::vector<bool> inline_(list.size(), false);
  for (const auto &line : lines)
    for (size_t i : line) inline_[i] = true;
  auto logline = [&](size_t n) {
    if (n == 0)
      for (size_t i = 0; i < list.size(); ++i)
        if (!inline_[i]) zclogrecipient(m, list[i].item);
    for (size_t i : lines[n]) {
      zclogrecipient(m, list[i].item);
      k.dropemp.push_back(m.items[list[i].item].value);
      notesent(r.sentlog, k, 'e', m.items[list[i].item].value);
    }
  };

  if (!r.jobdir) {
    std::vector<std::string> words;
    for (const auto &line : lines)
      for (size_t i : line) {
        std::string w = list[i].address;
        guardrecipients(&w[0]);
        words.push_back(w);
      }
    std::vector<const char *> argv{"rmail"};
    for (const std::string &w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    runlocal(argv.data(), path);
    for (size_t n = 0; n < lines.size(); ++n) logline(n);
    k.dropmail = true;
    notesent(r.sentlog, k, 'm');
    return true;
  }

  // One job per rmail line: the data files first (each a copy of the
  // first), then the execute and command files.
  std::vector<std::string> paths{path};
  std::vector<unsigned long> seqs{settings.seqcount};
  for (size_t n = 1; n < lines.size(); ++n) {
    advancecount();
    std::string more;
    FILE *g = createjobdata(r.jobdir, grade, r.site, more);
    bool ok = g && copyfile(path, g);
    if (g && !closeok(g)) ok = false;
    if (!ok) {
      if (g) unlink(more.c_str());
      fprintf(stderr, "ZCTOUUCP: Mail %s konnte nicht erstellt werden!\n", more.c_str());
      for (const std::string &p : paths) unlink(p.c_str());
      return false;
    }
    paths.push_back(more);
    seqs.push_back(settings.seqcount);
  }
  unsigned long after = settings.seqcount;
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string command = "rmail";
    for (size_t i : lines[n]) command += " " + list[i].address;
    settings.seqcount = seqs[n];
    if (createuucp(r.jobdir, grade, command.c_str(), nullptr, r.site) != 0) {
      // No job without its execute and command file: the data files of the
      // jobs not made go, the run stops so that the buffer keeps the mail.
      for (size_t rest = n; rest < paths.size(); ++rest) unlink(paths[rest].c_str());
      settings.seqcount = after;
      advancecount();
      return false;
    }
    logline(n);
  }
  settings.seqcount = after;
  advancecount();
  if (lines.size() > 1)
    writelog("zctouucp", "%s: Mail an %zu Empfaenger auf %zu rmail-Jobs verteilt", r.site,
             list.size(), lines.size());
  k.dropmail = true;
  notesent(r.sentlog, k, 'm');
  return true;
}

}  // namespace

// Converts every message of the ZConnect buffer: news into rnews batches,
// mail into rmail jobs, as UUCP jobs in jobdir or (jobdir nullptr) through
// the local rnews and rmail. A damaged message ends the run after the
// messages before it; the log names the buffer and the place. Advances the
// sequence counter per job. 0, or 1 without memory for the header table.
int zctouucp(FILE *buffer, const char *jobdir, const char *site, const char *name,
             zcoutcomet *outcome) {
  runt r;
  if (!r.m.items) {
    fputs("ZCTOUUCP: FATAL: Zu wenig Speicher!\n", stderr);
    return 1;
  }
  zcoutcomet own_outcome;
  r.outcome = outcome ? outcome : &own_outcome;
  std::string journal = r.outcome->journal;
  *r.outcome = zcoutcomet();
  r.outcome->journal = journal;
  // Without its journal (a buffer in a directory that takes no new file) a
  // killed run leaves no trace of what it sent; the run goes on all the same
  // (opensentlog has logged it).
  if (!journal.empty()) r.sentlog = opensentlog(journal.c_str(), buffer);
  r.jobdir = jobdir;
  r.site = site;
  // The buffer is read through a stream of its own with a large buffer;
  // the caller's stream is set to where reading stopped at the end.
  FILE *in = buffer, *own = nullptr;
  std::vector<char> inbuf;
  off_t origin = ftello(buffer);
  int copy = fileno(buffer) >= 0 && origin >= 0 ? dup(fileno(buffer)) : -1;
  if (copy >= 0) {
    own = fdopen(copy, "rb");
    if (own) {
      inbuf.resize(inputbufsize);
      setvbuf(own, inbuf.data(), _IOFBF, inbuf.size());
      if (fseeko(own, origin, SEEK_SET) == 0) {
        in = own;
      } else {
        fclose(own);
        own = nullptr;
      }
    } else {
      close(copy);
    }
  }
  zcsetinput(r.m, in);
  unsigned long number = 0;
  zcoutcomet &oc = *r.outcome;
  off_t rest = -1;  // where the part of the buffer not looked at begins
  for (;;) {
    off_t start = ftello(in);
    ++number;
    bool hasmail, hasnews;
    int result = readzcheader(r.m, hasmail, hasnews);
    if (result == 1) break;
    if (result == 2) {
      writelog("zctouucp", "%s: Puffer fehlerhaft!", site);
      writelog("zctouucp",
               "%s: Puffer %s: Abbruch bei Nachricht %lu (ab Byte %lld), %lu Nachrichten davor "
               "umgesetzt, der Rest nicht",
               site, buffername(buffer, name).c_str(), number, (long long)start, number - 1);
      oc.damaged = true;
      rest = start;
      break;
    }
    if (result == 3) {
      fputs("ZCTOUUCP: FATAL: Zu wenig Speicher!\n", stderr);
      oc.incomplete = true;
      markincomplete();
      rest = start;
      break;
    }
    off_t body = ftello(in);
    off_t next = body + r.m.length;
    zckeept k;
    k.start = start;
    k.body = body;
    k.end = next;
    bool stop = false;
    if (!hasmail && !hasnews) {
      writelog("zctouucp", "%s: Warnung: Posting ohne EMP wurde ignoriert!", site);
      notesent(r.sentlog, k, 'x');
    } else {
      bool added = false;
      unsigned long before = 0;
      if (hasnews && !addarticle(r, added, before)) stop = true;
      if (!stop && hasmail) {
        if (hasnews && fseeko(in, body, SEEK_SET) != 0) stop = true;
        else if (!sendmail(r, k)) stop = true;
      }
      if (stop) {
        // This message stays (without the mail jobs that were made); its
        // article leaves the batch again.
        if (added && r.batch.file && !takearticleback(r, before)) dropbatch(r);
        k.dropmail = false;
        oc.keep.push_back(k);
      } else if (added) {
        r.inbatch.push_back(k);  // done once its batch is a job
      } else if (hasnews) {
        notesent(r.sentlog, k, 'n');  // an empty article: nothing to send
      }
    }
    if (stop) {
      oc.incomplete = true;
      markincomplete();
      rest = next;
      break;
    }
    if (ftello(in) != next && fseeko(in, next, SEEK_SET) != 0) break;
  }
  if (own) {
    off_t end = ftello(own);
    fclose(own);
    fseeko(buffer, end, SEEK_SET);
  }
  closebatch(r);
  // The run ends only when every packer is done and its batch a job.
  finishpacking(r, 0);
  if (rest >= 0) {
    struct stat st;
    if (fstat(fileno(buffer), &st) == 0 && st.st_size > rest) {
      zckeept tail;
      tail.start = rest;
      tail.end = st.st_size;
      tail.raw = true;
      oc.keep.push_back(tail);
    }
  }
  std::sort(oc.keep.begin(), oc.keep.end(),
            [](const zckeept &a, const zckeept &b) { return a.start < b.start; });
  if (r.article) fclose(r.article);
  if (r.sentlog) fclose(r.sentlog);  // removed by the caller once the buffer is settled
  remove(settings.tempfile);
  return 0;
}

// Rewrites the buffer to what zctouucp left undone (see commands.h).
int settlebuffer(const char *path, FILE *buffer, const zcoutcomet &outcome) {
  if (outcome.keep.empty()) return 0;
  struct stat st;
  if (fstat(fileno(buffer), &st) != 0) return 2;
  // Nothing became a job: the buffer stays as it is.
  off_t at = 0;
  bool unchanged = true;
  for (const zckeept &k : outcome.keep) {
    if (k.start != at || k.dropnews || k.dropmail || !k.dropemp.empty()) unchanged = false;
    at = k.end;
  }
  if (unchanged && at == st.st_size) return 1;
  if (keepmessages(path, buffer, outcome.keep) != 0) return 2;
  writelog("zctouucp", "Puffer %s h\x84lt nur noch die nicht umgesetzten Nachrichten", path);
  return 1;
}

// Starts packing the closed batch at path (see batching.h): the packer's
// output goes into a packing file beside the batch.
int startpack(const char *path, char letter, packjobt &job) {
  job = packjobt();
  job.path = path;
  switch (letter) {
    case 'c': case 'C': job.packer = "compress"; break;
    case 'g': case 'G': case 'z': case 'Z': job.packer = "gzip"; break;
    case 'f': case 'F':
      job.failure = "freeze";
      return 1;
    default: return 1;
  }
  int batchfd = openforeign(path);
  if (batchfd < 0) {
    job.failure = "open";
    return 1;
  }
  job.packpath = std::string(path) + ".pack";
  job.packfd = createexclusive(job.packpath.c_str(), 0666);
  if (job.packfd < 0) {
    job.failure = "temp";
    close(batchfd);
    return 1;
  }
  char header[32];
  job.headerlen = snprintf(header, sizeof header, "#! %cunbatch\n", letter);
  fchownto(job.packfd, settings.uucpuid);
  job.written = write(job.packfd, header, (size_t)job.headerlen) == job.headerlen;
  if (job.written) {
    const char *argv[] = {job.packer, nullptr};
    job.pid = startprogram(argv, batchfd, job.packfd);
  }
  close(batchfd);
  return 0;
}

// Waits for the packer and puts its output in place of the batch, only
// when it succeeded and wrote something (see batching.h).
int finishpack(packjobt &job) {
  const char *path = job.path.c_str();
  if (job.failure) {
    if (strcmp(job.failure, "freeze") == 0)
      writelog("pack", "Warnung: freeze wird nicht unterstuetzt, Batch \"%s\" bleibt ungepackt!",
               path);
    else if (strcmp(job.failure, "open") == 0)
      writelog("pack", "Datei \"%s\" konnte nicht geoeffnet werden!", path);
    else
      writelog("pack", "Temp-Datei konnte nicht geoeffnet werden!");
    return 1;
  }
  if (job.packfd < 0) return 1;  // no packer for this letter: stays unpacked
  const char *packer = job.packer;
  int status = job.pid > 0 ? waitprogram(job.pid) : -1;
  job.pid = -1;
  struct stat st;
  const char *failure = nullptr;
  if (!job.written) failure = "Schreibfehler";
  else if (status < 0) failure = "konnte nicht gestartet werden";
  // compress ends with status 2 when packing saved nothing; its output is valid.
  else if (status != 0 && !(status == 2 && strcmp(packer, "compress") == 0)) failure = "fehlgeschlagen";
  else if (fstat(job.packfd, &st) != 0 || st.st_size <= job.headerlen) failure = "hat nichts geschrieben";
  else if (fsync(job.packfd) != 0) failure = "Schreibfehler";
  if (close(job.packfd) != 0 && !failure) failure = "Schreibfehler";
  job.packfd = -1;
  if (!failure) {
    if (rename(job.packpath.c_str(), path) == 0) return 0;
    failure = "Umbenennen fehlgeschlagen";
  }
  if (status > 0)
    writelog("pack", "Fehler: %s %s (Status %d), Batch \"%s\" bleibt ungepackt!", packer, failure,
             status, path);
  else
    writelog("pack", "Fehler: %s %s, Batch \"%s\" bleibt ungepackt!", packer, failure, path);
  unlink(job.packpath.c_str());
  return 1;
}

// Packs the closed batch at path in place (see batching.h).
int packbatch(const char *path, char letter) {
  packjobt job;
  startpack(path, letter, job);
  return finishpack(job);
}

// Runs argv without a shell (see batching.h).
int runprogram(const char *const argv[], const char *inputpath, int outputfd) {
  int in = -1;
  if (inputpath) {
    in = open(inputpath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return -1;
  }
  pid_t pid = startprogram(argv, in, outputfd);
  if (in >= 0) close(in);
  return pid > 0 ? waitprogram(pid) : -1;
}

// Replaces every byte of the recipient list that a shell or a mailer's
// option parser would act on by "_" (see batching.h).
void guardrecipients(char *text) {
  // "!" stays: it separates the hosts of a UUCP bang path.
  static const char special[] = "&;|$()?*~,><^`'\"\\[]{}#";
  bool wordstart = true;
  for (unsigned char *p = (unsigned char *)text; *p; ++p) {
    if (*p == ' ') {
      wordstart = true;
      continue;
    }
    if (*p < 0x20 || *p == 0x7f || strchr(special, *p) || (wordstart && *p == '-')) *p = '_';
    wordstart = false;
  }
}
