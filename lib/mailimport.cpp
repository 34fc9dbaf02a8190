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
    std::vector<std::string> names;
    if (DIR *d = opendir(dir)) {
      while (struct dirent *e = readdir(d))
        if (ispartname(e->d_name)) names.push_back(e->d_name);
      closedir(d);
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
  if (size == 0) {
    unlink(path);
    close(fd);
    return 0;
  }
  void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) {
    logf.printf("importt", "Fatal: mmap failed!");
    close(fd);
    return 1;
  }
  const char *data = static_cast<const char *>(map);
  const char *bufend = data + size;
  const char *cur = data;

  // The waiting rest goes beside the part, under the part's base name.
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
    for (size_t f = 0; f < byfolder.size(); f++) {
      if (byfolder[f].empty()) continue;
      folderspoolt fs(folders[f].name.c_str());
      fs.syncindex = false;  // one sync of the file system before the part goes
      if (fs.begin() != 0) {
        for (size_t i : byfolder[f]) fail(i);
        continue;
      }
      std::vector<size_t> batch;
      for (size_t i : byfolder[f]) {
        destt &d = dests[i];
        if (d.state != 0) {
          fail(i);
          continue;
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
        if (setaside(e.msg.start, static_cast<size_t>(e.msg.end - e.msg.start), base.c_str(), why) == 0) {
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
      if (setaside(cur, static_cast<size_t>(bufend - cur), name, "Rest eines besch\x84" "digten Teils") != 0)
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
    char target[pathmax + 1];
    std::string fmt = std::string(dir) + formatsafe(base) + ".%lu";
    if (!ok || claimfreename(remtmp, target, fmt.c_str(), 0) != 0) {
      logf.printf("importt", "Fatal: Fehler beim Schreiben in \"%s\"!", remtmp);
      failed = true;
    }
  }
  if (remfd >= 0) close(remfd);
  if (failed) {
    // The part stays whole: what was filed from it may be filed again, but
    // nothing is lost.
    if (remtmp[0]) unlink(remtmp);
    close(fd);
    return 1;
  }
  // Everything filed from the part, and the rest, reach the disk before the
  // part goes.
  syncfs(fd);
  unlink(path);
  close(fd);
  return anyleft ? 1 : 0;
}
