// The mailbox import.
#include "mailimport.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>

#include "config.h"
#include "folderindex.h"
#include "log.h"
#include "spool.h"
#include "util.h"
#include "zcreader.h"

namespace {

// Header line put in front of a waiting message for every folder that
// already holds it; filing skips these folders and stores the message
// without these lines.
const char donekey[] = "_TARN-Zugestellt";

bool keyis(const zclinet &l, const char *want) {
  size_t n = strlen(want);
  return l.keylen == n && strncasecmp(l.key, want, n) == 0;
}

// True for the file name of a finished part: "<spool name>.<number>".
bool ispartname(const char *name) {
  if (name[0] == '.') return false;
  const char *dot = strrchr(name, '.');
  if (!dot || dot == name || !dot[1]) return false;
  for (const char *p = dot + 1; *p; p++)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// Writes all of p to fd. Returns 0, or 1.
int writeall(int fd, const char *p, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

// Syncs the directory dir (entries created, renamed or removed there).
void syncdir(const char *dir) {
  int d = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  fsync(d);
  close(d);
}

// Name of the filing journal of the part name with inode ino in dir:
// "<dir>.<name>.<ino>.journal". A new part, also a rest put in the part's
// place, has another inode and so a journal of its own. 0, or 1 (too long).
int journalname(char *dst, const char *dir, const char *name, unsigned long ino) {
  int n = snprintf(dst, pathmax + 1, "%s.%s.%lu.journal", dir, name, ino);
  return n < 0 || n > static_cast<int>(pathmax) ? 1 : 0;
}

// The index record's message id field that add makes for m.
std::string msgidfield(zcmessaget &m) {
  char text[textmax + 1] = "";
  char field[100];
  if (m.mid) m.copyheadertext(text, m.mid, textmax);
  copyindexfield(field, text);
  return std::string(field, strnlen(field, sizeof field));
}

// "%" doubled, for a name that goes into a format.
std::string formatsafe(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

}  // namespace

importt::importt() : window(131072), unzumade{false, false} {}

int importt::preparebox() {
  const char *rel[] = {"spool", "spool/zcnews", "spool/zcmail", "bad", "lock", "bretter", "user"};
  char path[pathmax + 1];
  int rc = 0;
  for (const char *r : rel) {
    textprintf(path, pathmax, "%s%s", config.boxdir, r);
    if (mkdir(path, 0700) != 0 && errno != EEXIST) {
      logf.printf("importt::preparebox", "Fatal: Zugriff auf \"%s\" nicht m\x94glich", path);
      rc = 1;
    }
  }
  textprintf(path, pathmax, "%stmp", config.tarndir);
  if (mkdir(path, 0700) != 0 && errno != EEXIST) rc = 1;
  return rc;
}

int importt::importbuffer(const char *path) {
  const char *slash = strrchr(path, '/');
  return spool_puffer(path, slash ? slash + 1 : path);
}

int importt::importspool(FILE *out) {
  int rc = 0;
  const char *kinds[] = {"zcnews", "zcmail"};
  for (const char *kind : kinds) {
    char dir[pathmax + 1];
    textprintf(dir, pathmax, "%sspool/%s/", config.boxdir, kind);
    std::vector<std::string> names, journals;
    if (DIR *d = opendir(dir)) {
      while (struct dirent *e = readdir(d)) {
        if (ispartname(e->d_name)) names.push_back(e->d_name);
        size_t len = strlen(e->d_name);
        if (e->d_name[0] == '.' && len > 9 && strcmp(e->d_name + len - 8, ".journal") == 0)
          journals.push_back(e->d_name);
      }
      closedir(d);
    }
    // A journal is written only by the import that holds its part; one
    // whose part is gone or was replaced (another inode) is left over from
    // a run that ended between its last two steps.
    for (const std::string &j : journals) {
      std::string inner = j.substr(1, j.size() - 9);
      size_t dot = inner.rfind('.');
      if (dot == std::string::npos) continue;
      std::string part = std::string(dir) + inner.substr(0, dot);
      struct stat st;
      bool stale = lstat(part.c_str(), &st) != 0 ? errno == ENOENT
                                                  : std::to_string(st.st_ino) != inner.substr(dot + 1);
      if (stale) unlink((std::string(dir) + j).c_str());
    }
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
      importcountt c = {0, 0, 0, 0};
      int r = importpart(dir, n.c_str(), c);
      if (r == 2) continue;  // another import has it
      if (r != 0) rc = 1;
      fprintf(out, "spool/%s/%s\t%ld\t%ld\t%ld\t%ld\n", kind, n.c_str(), c.messages, c.filed, c.undeliverable,
              c.left);
    }
  }
  return rc;
}

int importt::folderid(const std::string &name, bool undeliverable) {
  auto it = folderids.find(name);
  if (it != folderids.end()) return it->second;
  int id = static_cast<int>(folders.size());
  folders.push_back(foldert{name, undeliverable});
  folderids.emplace(name, id);
  return id;
}

int importt::makeunzustellbar(int kind) {
  const char *name = kind == 0 ? config.brtunzustellbar : config.prvunzustellbar;
  if (unzumade[kind]) return 0;
  char dir[pathmax + 1];
  if (name[0] != '/' || makefolderdir(dir, name, config.boxdir) != 0) {
    char shown[pathmax + 1];
    logsafe(shown, name, textmax);
    logf.printf("importt", "Fatal: Ordnername \"%s\" ung\x81ltig", shown);
    return 1;
  }
  // Every component below "bretter/", made 0700 when missing.
  size_t base = strlen(config.boxdir) + strlen("bretter/");
  for (size_t i = base; dir[i]; i++) {
    if (dir[i] != '/') continue;
    dir[i] = 0;
    int r = mkdir(dir, 0700);
    dir[i] = '/';
    if (r != 0 && errno != EEXIST) {
      logf.printf("importt", "Fatal: Zugriff auf \"%s\" nicht m\x94glich", dir);
      return 1;
    }
  }
  unzumade[kind] = true;
  return 0;
}

int importt::destination(const char *value, size_t len, bool board, bool &undeliverable) {
  undeliverable = false;
  std::string name(value, len);
  const char *why = nullptr;
  if (board) {
    if (len > textmax || !foldernameisok(name.c_str())) {
      why = "Brettname ung\x81ltig";
    } else {
      auto it = folderids.find(name);
      if (it != folderids.end() && !folders[static_cast<size_t>(it->second)].undeliverable) return it->second;
      char dir[pathmax + 1];
      if (makefolderdir(dir, name.c_str(), config.boxdir) == 0 && !checkfolderdir(dir)) return folderid(name, false);
      why = "Brett existiert nicht";
    }
  } else {
    std::string local = name.substr(0, name.find('@'));
    for (char &c : local) c = static_cast<char>(dncase(static_cast<unsigned char>(c)));
    auto it = usercache.find(local);
    int isuser;
    if (it != usercache.end()) {
      isuser = it->second;
    } else {
      isuser = 0;
      if (local.size() <= textmax && foldernameisok(local.c_str())) {
        char path[pathmax + 1];
        struct stat st;
        if (snprintf(path, sizeof path, "%suser/%s/", config.boxdir, local.c_str()) < static_cast<int>(sizeof path) &&
            lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
          // A user without a mail folder yet gets one, like a new user would.
          textappend(path, "mail");
          if (mkdir(path, 0700) == 0 || errno == EEXIST) isuser = 1;
          if (!isuser) logf.printf("importt", "Fatal: Zugriff auf \"%s\" nicht m\x94glich", path);
        }
      } else {
        isuser = -1;
      }
      usercache.emplace(local, isuser);
    }
    if (isuser == 1) return folderid(local, false);
    why = isuser < 0 ? "Benutzername ung\x81ltig" : "kein Benutzer dieser Box";
  }
  int kind = board ? 0 : 1;
  char shown[pathmax + 1];
  logsafe(shown, value, len);
  const char *target = kind == 0 ? config.brtunzustellbar : config.prvunzustellbar;
  logf.printf("importt", "Warnung: Empf\x84nger \"%s\": %s, abgelegt in %s", shown, why, target);
  if (makeunzustellbar(kind) != 0) return -1;
  undeliverable = true;
  return folderid(target, true);
}

int importt::setaside(const char *p, size_t len, const char *name, const char *why) {
  char dir[pathmax + 1], tmp[pathmax + 1], target[pathmax + 1];
  textprintf(dir, pathmax, "%sbad/", config.boxdir);
  int fd = createtempin(dir, tmp);
  if (fd < 0) return 1;
  bool ok = writeall(fd, p, len) == 0 && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  std::string fmt = std::string(dir) + "%lu" + formatsafe(name);
  if (!ok || claimfreename(tmp, target, fmt.c_str(), 1) != 0) {
    unlink(tmp);
    return 1;
  }
  logf.printf("importt", "Warnung: %s, abgelegt als %s", why, target);
  return 0;
}

int importt::importpart(const char *dir, const char *name, importcountt &count) {
  count = importcountt{0, 0, 0, 0};
  char path[pathmax + 1];
  if (snprintf(path, sizeof path, "%s%s", dir, name) >= static_cast<int>(sizeof path)) return 1;
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 2 : 1;
  struct stat st, now;
  // One import per part: the lock goes with the descriptor, also when the
  // process dies. A part removed or replaced meanwhile is not ours.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &st) != 0 ||
      st.st_nlink == 0 || lstat(path, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
    close(fd);
    return 2;
  }
  size_t size = static_cast<size_t>(st.st_size);
  // The journal of the part names every folder its runs filed into, each
  // with the length its index had before their records: the records past
  // it that hold a message of the part come from a run that ended before
  // the part was done with, and the message is not filed there again.
  char jpath[pathmax + 1];
  if (journalname(jpath, dir, name, static_cast<unsigned long>(st.st_ino)) != 0) {
    logf.printf("importt", "Fatal: Zugriff auf \"%s\" nicht m\x94glich", path);
    close(fd);
    return 1;
  }
  std::unordered_map<std::string, off_t> journaled;  // folder -> index length, every run
  std::unordered_map<std::string, off_t> earlier;    // the same, runs before this one
  std::unordered_set<unsigned long long> putaside;   // part offsets put aside in "bad"
  int jfd = open(jpath, O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (jfd < 0 && errno != ENOENT) {
    logf.printf("importt", "Fatal: Zugriff auf \"%s\" nicht m\x94glich", jpath);
    close(fd);
    return 1;
  }
  if (jfd >= 0) {
    struct stat js;
    std::string text;
    char b[65536];
    ssize_t n = 0;
    if (fstat(jfd, &js) == 0 && S_ISREG(js.st_mode))
      while ((n = pread(jfd, b, sizeof b, static_cast<off_t>(text.size()))) > 0) text.append(b, static_cast<size_t>(n));
    if (n < 0 || !S_ISREG(js.st_mode)) {
      logf.printf("importt", "Fatal: Fehler beim Lesen von \"%s\"!", jpath);
      close(jfd);
      close(fd);
      return 1;
    }
    // A line cut short by the end of a run was never synced: nothing was
    // filed on its strength.
    size_t whole = text.rfind('\n');
    whole = whole == std::string::npos ? 0 : whole + 1;
    if (whole != text.size() && ftruncate(jfd, static_cast<off_t>(whole)) != 0) {
      logf.printf("importt", "Fatal: Fehler beim Schreiben in \"%s\"!", jpath);
      close(jfd);
      close(fd);
      return 1;
    }
    for (size_t at = 0; at < whole;) {
      size_t nl = text.find('\n', at);
      std::string line = text.substr(at, nl - at);
      at = nl + 1;
      size_t sp = line.find(' ');
      if (sp == std::string::npos || sp == 0) continue;
      if (line.compare(0, sp, "aside") == 0) {
        putaside.insert(strtoull(line.c_str() + sp + 1, nullptr, 10));
        continue;
      }
      off_t from = static_cast<off_t>(strtoull(line.c_str(), nullptr, 10));
      std::string folder = line.substr(sp + 1);
      auto it = earlier.find(folder);
      if (it == earlier.end() || from < it->second) earlier[folder] = from;
    }
    journaled = earlier;
  }
  // Appends lines to the journal, created when missing, and syncs it.
  auto journal = [&](const std::string &lines) -> int {
    if (jfd < 0) {
      jfd = open(jpath, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (jfd < 0) {
        logf.printf("importt", "Fatal: Zugriff auf \"%s\" nicht m\x94glich", jpath);
        return 1;
      }
      syncdir(dir);
    }
    if (writeall(jfd, lines.data(), lines.size()) != 0 || fdatasync(jfd) != 0) {
      logf.printf("importt", "Fatal: Fehler beim Schreiben in \"%s\"!", jpath);
      return 1;
    }
    return 0;
  };
  // Puts bytes at offset at of the part aside in "bad" and notes that in
  // the journal, so that a later run of the part does not put them aside
  // again.
  auto aside = [&](const char *p, size_t len, unsigned long long at, const char *n, const char *why) -> int {
    if (setaside(p, len, n, why) != 0) return 1;
    journal("aside " + std::to_string(at) + "\n");  // failing, only a second copy in "bad" may follow
    return 0;
  };
  // Records of earlier runs per folder, read when the folder is first
  // locked in this run; each stands for one filing of one message.
  struct earliert {
    bool loaded = false;
    std::vector<folderindext> records;
    std::vector<char> used;
    std::unordered_multimap<std::string, size_t> bymid;
  };
  std::unordered_map<int, earliert> found;
  // The part (and its journal) go once everything from it is on disk.
  auto finish = [&]() {
    syncdir(dir);
    if (jfd >= 0) {
      close(jfd);
      jfd = -1;
      unlink(jpath);
    }
  };
  if (size == 0) {
    unlink(path);
    finish();
    close(fd);
    return 0;
  }
  void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) {
    logf.printf("importt", "Fatal: mmap failed!");
    if (jfd >= 0) close(jfd);
    close(fd);
    return 1;
  }
  const char *data = static_cast<const char *>(map);
  const char *bufend = data + size;
  const char *cur = data;

  // Messages put aside are named after the part's base name.
  const char *dot = strrchr(name, '.');
  std::string base(name, dot ? static_cast<size_t>(dot - name) : strlen(name));
  char remtmp[pathmax + 1] = "";
  int remfd = -1;
  bool failed = false;    // something could not be written; the part stays
  bool anyleft = false;

  std::vector<entryt> entries;
  std::vector<destt> dests;
  std::vector<std::string> done;
  std::vector<std::vector<size_t>> byfolder;

  while (cur < bufend && !failed) {
    entries.clear();
    dests.clear();
    done.clear();
    // Scan a window of messages: folders done before, destinations.
    bool damaged = false;
    while (cur < bufend && entries.size() < window) {
      entryt e;
      e.start = cur;
      e.firstdone = done.size();
      const char *p = cur;
      zclinet line;
      while (parsezcline(p, bufend, line) == zcok && keyis(line, donekey)) {
        done.emplace_back(line.value, line.valuelen);
        p = line.next;
      }
      e.ndone = done.size() - e.firstdone;
      e.msg.start = p;
      e.msg.bufend = bufend;
      if (e.msg.parse() != 0) {
        damaged = true;
        break;
      }
      e.firstdest = dests.size();
      e.setaside = 0;
      count.messages++;
      if (!e.msg.abs || !e.msg.bet || !e.msg.eda) {
        e.setaside = 1;
      } else {
        const char *pos = e.msg.start;
        const char *value;
        int emps = 0;
        while (e.msg.findheader(pos, "EMP", value) == 0) {
          emps++;
          size_t len = 0;
          while (value + len < bufend && value[len] != '\r' && value[len] != 0) len++;
          bool undeliverable;
          bool board = empisnews(value, bufend);
          int f = destination(value, len, board, undeliverable);
          destt d{f, std::string(), false, 0, std::string()};
          if (f < 0) {
            d.state = 2;  // the unzustellbar board itself is unusable: waits
          } else {
            const std::string &fname = folders[static_cast<size_t>(f)].name;
            bool skip = false;
            for (size_t i = e.firstdone; i < e.firstdone + e.ndone && !skip; i++) skip = done[i] == fname;
            for (size_t i = e.firstdest; i < dests.size() && !skip; i++) skip = dests[i].folder == f;
            if (skip) continue;
            // A board's own copy has no envelope; mail and the undeliverable
            // name their recipient.
            if (undeliverable || !board) {
              d.envelope.assign(value, len > 999 ? 999 : len);
              d.hasenvelope = true;
            }
          }
          dests.push_back(d);
        }
        if (emps == 0) e.setaside = 2;
      }
      e.ndest = dests.size() - e.firstdest;
      entries.push_back(e);
      cur = e.msg.end;
    }
    // File folder by folder, in the order of the messages.
    byfolder.assign(folders.size(), std::vector<size_t>());
    for (size_t i = 0; i < dests.size(); i++)
      if (dests[i].state == 0) byfolder[static_cast<size_t>(dests[i].folder)].push_back(i);
    std::vector<size_t> owner(dests.size());
    for (size_t m = 0; m < entries.size(); m++)
      for (size_t i = entries[m].firstdest; i < entries[m].firstdest + entries[m].ndest; i++) owner[i] = m;
    // Bodies stored apart are written first, for every folder of the
    // window, and reach the disk with one sync; the folder locks are then
    // held only while headers and records are appended.
    bool anybody = false;
    for (size_t f = 0; f < byfolder.size(); f++) {
      char fdir[pathmax + 1];
      if (byfolder[f].empty() || makefolderdir(fdir, folders[f].name.c_str(), config.boxdir) != 0 ||
          checkfolderdir(fdir))
        continue;  // begin below refuses the folder and says why
      for (size_t i : byfolder[f]) {
        zcmessaget &m = entries[owner[i]].msg;
        if (m.bodylen <= maxinternalbody) continue;
        char body[pathmax + 1];
        if (writebodyfile(m, fdir, body) != 0) {
          dests[i].state = 2;
          continue;
        }
        dests[i].bodyfile = body;
        anybody = true;
      }
    }
    if (anybody && syncfs(fd) != 0) {
      logf.printf("importt", "Fatal: Fehler beim Schreiben der Nachrichtentexte!");
      for (destt &d : dests)
        if (!d.bodyfile.empty()) d.state = 2;
    }
    auto fail = [&](size_t i) {
      dests[i].state = 2;
      if (!dests[i].bodyfile.empty()) unlink(dests[i].bodyfile.c_str());
    };
    // Every folder of the window enters the journal before anything is
    // filed there, with one sync: its index length read without the lock
    // is at most where this run's records will start (checked below).
    std::string lines;
    for (size_t f = 0; f < byfolder.size(); f++) {
      char fdir[pathmax + 1];
      if (byfolder[f].empty() || journaled.count(folders[f].name) ||
          makefolderdir(fdir, folders[f].name.c_str(), config.boxdir) != 0)
        continue;
      off_t from = 0;
      struct stat is;
      if (lstat((std::string(fdir) + "index").c_str(), &is) == 0)
        from = is.st_size - is.st_size % static_cast<off_t>(sizeof(folderindext));
      lines += std::to_string(static_cast<unsigned long long>(from)) + " " + folders[f].name + "\n";
      journaled[folders[f].name] = from;
    }
    if (!lines.empty() && journal(lines) != 0)
      for (size_t i = 0; i < dests.size(); i++)
        if (dests[i].state == 0) fail(i);
    for (size_t f = 0; f < byfolder.size(); f++) {
      if (byfolder[f].empty()) continue;
      folderspoolt fs(folders[f].name.c_str());
      fs.syncindex = false;  // one sync of the file system before the part goes
      if (fs.begin() != 0) {
        for (size_t i : byfolder[f]) fail(i);
        continue;
      }
      const std::string &fname = folders[f].name;
      auto jt = journaled.find(fname);
      bool usable = true;
      if (jt == journaled.end() || fs.indexstart < jt->second) {
        // The index was cut back since (a failed write of another run).
        usable = journal(std::to_string(static_cast<unsigned long long>(fs.indexstart)) + " " + fname + "\n") == 0;
        if (usable) journaled[fname] = fs.indexstart;
      }
      earliert &ear = found[static_cast<int>(f)];
      auto et = earlier.find(fname);
      if (usable && !ear.loaded && et != earlier.end()) {
        usable = fs.readrecords(et->second, ear.records) == 0;
        ear.used.assign(ear.records.size(), 0);
        for (size_t r = 0; r < ear.records.size(); r++)
          ear.bymid.emplace(std::string(ear.records[r].msgid, strnlen(ear.records[r].msgid, 100)), r);
      }
      ear.loaded = usable;
      if (!usable) {
        for (size_t i : byfolder[f]) fail(i);
        fs.end();
        continue;
      }
      std::vector<size_t> batch;
      for (size_t i : byfolder[f]) {
        destt &d = dests[i];
        if (d.state != 0) {
          fail(i);
          continue;
        }
        if (!ear.records.empty()) {
          // Filed here by an earlier run of the part: each record counts once.
          bool had = false;
          auto range = ear.bymid.equal_range(msgidfield(entries[owner[i]].msg));
          for (auto r = range.first; r != range.second && !had; ++r)
            if (!ear.used[r->second] &&
                fs.holds(ear.records[r->second], entries[owner[i]].msg, false,
                         d.hasenvelope ? d.envelope.c_str() : nullptr))
              had = true, ear.used[r->second] = 1;
          if (had) {
            if (!d.bodyfile.empty()) unlink(d.bodyfile.c_str());
            d.bodyfile.clear();
            d.state = 1;
            continue;
          }
        }
        if (fs.add(entries[owner[i]].msg, false, d.hasenvelope ? d.envelope.c_str() : nullptr,
                   d.bodyfile.empty() ? nullptr : d.bodyfile.c_str()) != 0) {
          fail(i);
          continue;
        }
        batch.push_back(i);
        if (batch.size() >= 1024) {
          int r = fs.flush();
          for (size_t b : batch)
            if (r == 0) dests[b].state = 1;
            else fail(b);
          batch.clear();
        }
      }
      int r = fs.end();
      for (size_t b : batch)
        if (r == 0) dests[b].state = 1;
        else fail(b);
    }
    // What became of each message.
    for (entryt &e : entries) {
      if (e.setaside) {
        const char *why = e.setaside == 1 ? "Nachricht ohne ABS, BET oder EDA" : "Nachricht ohne Empf\x84nger";
        unsigned long long at = static_cast<unsigned long long>(e.start - data);
        if (putaside.count(at) || aside(e.msg.start, static_cast<size_t>(e.msg.end - e.msg.start), at,
                                        base.c_str(), why) == 0) {
          count.undeliverable++;
          continue;
        }
      }
      bool all = !e.setaside, unzu = false;
      for (size_t i = e.firstdest; i < e.firstdest + e.ndest; i++) {
        if (dests[i].state != 1) all = false;
        else if (folders[static_cast<size_t>(dests[i].folder)].undeliverable) unzu = true;
      }
      if (unzu) count.undeliverable++;
      if (all) {
        count.filed++;
        continue;
      }
      // Waits with the folders that have it now recorded in front.
      if (remfd < 0) {
        remfd = createtempin(dir, remtmp);
        if (remfd < 0) {
          logf.printf("importt", "Fatal: Zugriff auf \"%s\" nicht m\x94glich", dir);
          failed = true;
          break;
        }
      }
      std::string marks;
      for (size_t i = e.firstdone; i < e.firstdone + e.ndone; i++) marks += std::string(donekey) + ":\t" + done[i] + "\r\n";
      for (size_t i = e.firstdest; i < e.firstdest + e.ndest; i++)
        if (dests[i].state == 1)
          marks += std::string(donekey) + ":\t" + folders[static_cast<size_t>(dests[i].folder)].name + "\r\n";
      if (writeall(remfd, marks.data(), marks.size()) != 0 ||
          writeall(remfd, e.msg.start, static_cast<size_t>(e.msg.end - e.msg.start)) != 0) {
        logf.printf("importt", "Fatal: Fehler beim Schreiben in \"%s\"!", remtmp);
        failed = true;
        break;
      }
      count.left++;
      anyleft = true;
    }
    if (damaged && !failed) {
      logf.printf("importt", "FATAL: Fehler in der Pufferdatei!");
      unsigned long long at = static_cast<unsigned long long>(cur - data);
      if (!putaside.count(at) &&
          aside(cur, static_cast<size_t>(bufend - cur), at, name, "Rest eines besch\x84" "digten Teils") != 0)
        failed = true;
      cur = bufend;
      anyleft = anyleft || failed;
    }
  }
  munmap(map, size);
  struct stat grown;
  if (!failed && fstat(fd, &grown) == 0 && grown.st_size > static_cast<off_t>(size)) {
    // A writer still held the buffer and appended while it was filed: the
    // new bytes wait, as they are, for the next run.
    logf.printf("importt", "Warnung: \"%s\" ist w\x84hrend der Ablage gewachsen; der Zuwachs wartet", path);
    if (remfd < 0) remfd = createtempin(dir, remtmp);
    off_t at = static_cast<off_t>(size);
    char b[65536];
    while (remfd >= 0 && at < grown.st_size) {
      ssize_t n = pread(fd, b, sizeof b, at);
      if (n <= 0 || writeall(remfd, b, static_cast<size_t>(n)) != 0) break;
      at += n;
    }
    if (remfd < 0 || at < grown.st_size) failed = true;
    anyleft = true;
  }
  if (!failed && remfd >= 0) {
    bool ok = fsync(remfd) == 0;
    if (close(remfd) != 0) ok = false;
    remfd = -1;
    if (!ok) {
      logf.printf("importt", "Fatal: Fehler beim Schreiben in \"%s\"!", remtmp);
      failed = true;
    }
  }
  if (remfd >= 0) close(remfd);
  // Everything filed from the part reaches the disk before the part changes.
  if (!failed && syncfs(fd) != 0) {
    logf.printf("importt", "Fatal: Fehler beim Schreiben in \"%s\"!", dir);
    failed = true;
  }
  // The rest takes the part's place in one step, so that there is never a
  // moment with both: its messages carry the folders they are in already.
  if (!failed && remtmp[0] && rename(remtmp, path) != 0) {
    logf.printf("importt", "Fatal: Fehler beim Schreiben in \"%s\"!", path);
    failed = true;
  }
  if (failed) {
    // The part stays whole; its journal keeps what was filed from it from
    // being filed again.
    if (remtmp[0]) unlink(remtmp);
    if (jfd >= 0) close(jfd);
    close(fd);
    return 1;
  }
  if (!remtmp[0]) unlink(path);
  finish();
  close(fd);
  return anyleft ? 1 : 0;
}
