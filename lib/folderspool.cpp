// Filing messages into board and user folders.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "config.h"
#include "eda.h"
#include "log.h"
#include "spool.h"
#include "util.h"

namespace {


// Writes every byte of the iovecs to fd (appending). Returns 0, or 1.
int writeall(int fd, struct iovec *iov, int n) {
  // Loops until every iovec is used up. writev may write fewer bytes than asked, so after each
  // call the fully written entries are skipped and the first partly written one is moved forward.
  // The caller's iovec array is changed in place.
  while (n > 0) {
    ssize_t w = writev(fd, iov, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    size_t left = static_cast<size_t>(w);
    // Example: entries of 10 and 20 bytes and a writev that returns 15. The first entry is used
    // up, leaving 5, so the second entry's base moves on by 5 and its length becomes 15.
    while (n > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      iov++;
      n--;
    }
    if (n > 0) {
      iov->iov_base = static_cast<char *>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return 0;
}

int writeall(int fd, const void *p, size_t len) {
  struct iovec v = {const_cast<void *>(p), len};
  // A zero length returns 0 without calling writev.
  return len ? writeall(fd, &v, 1) : 0;
}

// Opens path for appending, created 0600, links not followed, regular
// files only. Returns the descriptor or -1.
int openappend(const char *path, bool readtoo) {
  // O_APPEND puts each write at the current end of the file, even after another descriptor has
  // made the file longer.
  int fd = open(path, (readtoo ? O_RDWR : O_WRONLY) | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st;
  // Checking after the open rejects a directory, FIFO or device found under the name; errno is set
  // to EINVAL so the caller's failure has a reason.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// The envelope line of a stored message into line (1100 bytes): "X-TARN-
// Envelope-To:" with the recipient cut to fit. Returns its length, 0 for
// none.
size_t envelopeline(char *line, const char *envelope) {
  if (!envelope) return 0;
  const size_t size = 1100;
  int n = snprintf(line, size, "X-%s-Envelope-To:\t%s\r\n", "TARN", envelope);
  // snprintf returns the length it would have written. On truncation the length is clamped to the
  // 1099 bytes that are really in line.
  size_t len = n < 0 ? 0 : static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
  // A cut line has lost its CR LF, so the last two bytes are overwritten with CR LF. Example: a
  // 2000-byte recipient gives len 1099, and bytes 1097 and 1098 become CR LF. An uncut line
  // already ends in CR LF and is unchanged.
  if (len >= 2) {
    line[len - 2] = '\r';
    line[len - 1] = '\n';
  }
  return len;
}

// Compared against without regard to case. Among them are the folder's own files header, index and
// profile, and no body file may take any of these names.
const char *const reserved[] = {"profile", "konto", "auszug", "logfile", "index", "index.html", "INDEX", "header"};

}  // namespace

// Only whole names match: "HeAdEr" is reserved but "headers" is not.
bool checkreserved(const char *name) {
  for (const char *r : reserved)
    if (strcasecmp(name, r) == 0) return true;
  return false;
}

bool checkfolderdir(const char *dir) {
  // Returns true for an unusable folder: an empty path, or a path where "dir." cannot be reached.
  // Directory paths end in a slash here (files are built as dir plus "header"), so "dir." names
  // the directory itself.
  if (!dir[0]) return true;
  char path[pathmax + 2];
  snprintf(path, sizeof path, "%s.", dir);
  return access(path, F_OK) != 0;
}

// The base name comes from the FILE header, else the subject, else "mail". It is cut to 70
// characters and a leading '-' becomes '_'. Any byte outside letters, digits, '.', '-' and '_'
// becomes '_'. Returns 1 when folderdir leaves no room for a name.
int makeexternfilename(char *dst, zcmessaget &m, const char *folderdir) {
  char name[pathmax + 1];
  if (!m.findsingleheader(name, "FILE", pathmax)) {
    name[0] = 0;
    if (m.bet) m.copyheadertext(name, m.bet, pathmax);
  }
  if (!name[0]) textcopy(name, "mail");
  name[70] = 0;
  if (name[0] == '-') name[0] = '_';
  bool lower = false;
  for (char *p = name; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_';
    if (!ok) *p = '_';
    // lower is tested on the original byte, so a name with any lower-case letter keeps its case.
    // Per the tests, "READ ME.TXT" becomes "read_me.txt" while "Mixed Case.txt" stays
    // "Mixed_Case.txt".
    if (c >= 'a' && c <= 'z') lower = true;
  }
  if (!lower) dnstring(name);
  // Room for the longest suffix; a cut suffix would make the same name again.
  size_t dirlen = strlen(folderdir);
  // The 21 bytes are kept for "_" plus the counter's decimal digits.
  if (dirlen + 1 + 21 > pathmax) return 1;
  size_t room = pathmax - dirlen - 21;
  if (strlen(name) > room) name[room] = 0;
  // n = 0 tries the bare name, then name_1, name_2 and so on. The first name that is not reserved
  // and for which lstat reports ENOENT wins; a dangling link counts as taken because lstat
  // succeeds on it.
  for (unsigned long n = 0;; n++) {
    if (n == 0)
      snprintf(dst, pathmax + 1, "%s%s", folderdir, name);
    else
      snprintf(dst, pathmax + 1, "%s%s_%lu", folderdir, name, n);
    struct stat st;
    // The folder's own names are never taken, even before they exist.
    if (!checkreserved(dst + dirlen) && lstat(dst, &st) != 0 && errno == ENOENT) return 0;
  }
}

int writebodyfile(zcmessaget &m, const char *folderdir, char *path) {
  int fd = -1;
  // Up to 100 rounds. If another process creates the chosen name before the open, O_EXCL fails
  // with EEXIST and the next round picks again. Any other open error stops the loop at once.
  for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
    if (makeexternfilename(path, m, folderdir) != 0) break;
    // Claimed by exclusive creation: a name taken meanwhile is passed over.
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    logf.printf("spoolinfolder", "Fatal: Zugriff auf \"%s\" nicht m\x94glich", path);
    return 1;
  }
  // Only the body, the bytes after headerlen, goes into the file; the header is stored in the
  // folder's header file.
  bool ok = writeall(fd, m.start + m.headerlen, static_cast<size_t>(m.bodylen)) == 0;
  // An error from close counts as a failed write, since delayed write errors can show up there.
  if (close(fd) != 0) ok = false;
  if (!ok) {
    logf.printf("spoolinfolder", "Fatal: Fehler beim Schreiben in \"%s\"!", path);
    unlink(path);
    return 1;
  }
  return 0;
}

folderspoolt::folderspoolt(const char *foldername)
    : store(foldername), headerfd(-1), indexfd(-1), headerpos(0), nextid(1), locked(false), synced(true),
      wrote(false), syncindex(true), indexstart(0), readfd(-1) {
  textcopy(folder, foldername);
}

folderspoolt::~folderspoolt() {
  // Ending here flushes pending records and releases the lock for a caller that never called end.
  if (locked) end();
}

// The order is: check the path, check the directory, take the lock, open header (append only) and
// index (read-write, for pread), repair the index tail, then set nextid. Each failure after the
// lock releases it again.
int folderspoolt::begin() {
  char shown[pathmax + 1];
  logsafe(shown, folder, textmax);
  if (!store.getpath()[0]) {
    logf.printf("spoolinfolder", "Fatal: Ordnername \"%s\" ung\x81ltig", shown);
    return 1;
  }
  const char *dir = store.getpath();
  if (checkfolderdir(dir)) {
    logf.printf("spoolinfolder", "Fatal: Zugriff auf \"%s\" nicht m\x94glich", dir);
    return 1;
  }
  if (store.lock() != 0) {
    logf.printf("spoolinfolder", "Fatal: Folder %s is locked", shown);
    return 1;
  }
  locked = true;
  char path[pathmax + 1];
  textprintf(path, pathmax, "%sheader", dir);
  headerfd = openappend(path, false);
  if (headerfd >= 0) {
    textprintf(path, pathmax, "%sindex", dir);
    indexfd = openappend(path, true);
  }
  struct stat hs, is;
  if (headerfd < 0 || indexfd < 0 || fstat(headerfd, &hs) != 0 || fstat(indexfd, &is) != 0) {
    // path names whichever file was tried last.
    logf.printf("spoolinfolder", "Fatal: Zugriff auf \"%s\" nicht m\x94glich", path);
    if (headerfd >= 0) close(headerfd);
    if (indexfd >= 0) close(indexfd);
    headerfd = indexfd = -1;
    store.unlock();
    locked = false;
    return 1;
  }
  // headerpos follows the header file's end; each record's offset is taken from it.
  headerpos = hs.st_size;
  // A partial record at the end comes from a write that failed half-way;
  // every reader would misread it, and the records behind it.
  off_t ilen = is.st_size;
  // Example: an index of three records plus 100 stray bytes is cut back to the three records.
  off_t whole = ilen - ilen % static_cast<off_t>(sizeof(folderindext));
  if (whole != ilen) {
    logf.printf("spoolinfolder", "Warnung: unvollst\x84ndigen Indexeintrag in \"%s\" abgeschnitten", path);
    if (ftruncate(indexfd, whole) != 0) {
      logf.printf("spoolinfolder", "Fatal: Fehler beim Schreiben in \"%s\"!", path);
      end();
      return 1;
    }
  }
  unsigned long id = strtoul(store.get("nextid"), nullptr, 10);
  // A missing or non-numeric nextid reads as 0, and 0 or anything past 32 bits restarts at 1.
  if (id == 0 || id > 0xFFFFFFFFul) id = 1;
  // nextid may lag behind the index when a run ended between the record and
  // the profile: never hand out an id again.
  if (whole >= static_cast<off_t>(sizeof(folderindext))) {
    // If the last whole record passes its version check, nextid becomes its id plus 1 when the
    // profile's value is not above that id. Example: profile nextid=3 and last id 7 give 8. The
    // upper bound on last.id keeps the increment within 32 bits.
    folderindext last;
    if (pread(indexfd, &last, sizeof last, whole - static_cast<off_t>(sizeof last)) ==
            static_cast<ssize_t>(sizeof last) &&
        !last.check_version() && last.id >= id && last.id < 0xFFFFFFFFu)
      id = last.id + 1ul;
  }
  nextid = static_cast<uint32_t>(id);
  // readrecords reads only below indexstart, so records flushed in this session are not returned.
  indexstart = whole;
  wrote = false;
  return 0;
}

// Tells whether record r holds exactly m with this envelope. Lengths, version and body placement
// are compared first; only then are the stored bytes read from the header file. With an external
// body, only the envelope line and the header are compared. readfd is opened on first use and kept
// until end.
bool folderspoolt::holds(const folderindext &r, zcmessaget &m, bool forceapart, const char *envelope) {
  if (!locked) return false;
  char envline[1100];
  size_t envlen = envelopeline(envline, envelope);
  bool apart = forceapart || m.bodylen > maxinternalbody;
  if (r.check_version() || r.headerlen != envlen + m.headerlen || r.bodylen != static_cast<uint32_t>(m.bodylen) ||
      (r.externbody != 0) != apart)
    return false;
  if (readfd < 0) {
    char path[pathmax + 1];
    textprintf(path, pathmax, "%sheader", store.getpath());
    readfd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (readfd < 0) return false;
  }
  size_t len = r.headerlen + (apart ? 0 : static_cast<size_t>(m.bodylen));
  std::vector<char> stored(len);
  size_t got = 0;
  while (got < len) {
    ssize_t n = pread(readfd, stored.data() + got, len - got, static_cast<off_t>(r.offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  // In m's buffer the body directly follows the header, so one comparison from m.start covers
  // both.
  return memcmp(stored.data(), envline, envlen) == 0 && memcmp(stored.data() + envlen, m.start, len - envlen) == 0;
}

int folderspoolt::readrecords(off_t from, std::vector<folderindext> &out) {
  out.clear();
  if (!locked) return 1;
  // from is rounded down to a record boundary; a from at or past indexstart gives an empty out and
  // 0.
  from -= from % static_cast<off_t>(sizeof(folderindext));
  if (from >= indexstart) return 0;
  out.resize(static_cast<size_t>((indexstart - from) / static_cast<off_t>(sizeof(folderindext))));
  size_t len = out.size() * sizeof(folderindext), got = 0;
  char *p = reinterpret_cast<char *>(out.data());
  while (got < len) {
    ssize_t n = pread(indexfd, p + got, len - got, from + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      logf.printf("spoolinfolder", "Fatal: Fehler beim Lesen von \"%sindex\"!", store.getpath());
      out.clear();
      return 1;
    }
    got += static_cast<size_t>(n);
  }
  return 0;
}

// Appends the envelope line, the header and an inline body to the header file and queues the
// record in pending. The index is written only by flush. The body goes apart when forceapart is
// set or it exceeds maxinternalbody. bodyfile names a body file the caller has already written.
// nextid and headerpos change only on success.
int folderspoolt::add(zcmessaget &m, bool forceapart, const char *envelope, const char *bodyfile) {
  if (!locked) return 1;
  const char *dir = store.getpath();
  char envline[1100];
  size_t envlen = envelopeline(envline, envelope);
  folderindext r;
  r.clear();
  char text[textmax + 1];
  if (m.bet) {
    m.copyheadertext(text, m.bet, textmax);
    copyindexfield(r.subject, text);
  }
  if (m.abs) {
    m.copyheadertext(text, m.abs, textmax);
    copyindexfield(r.sender, text);
  }
  if (m.mid) {
    m.copyheadertext(text, m.mid, textmax);
    copyindexfield(r.msgid, text);
  }
  r.created = m.eda ? static_cast<int32_t>(parseeda(m.eda)) : 0;
  r.filed = static_cast<int32_t>(time(nullptr));
  r.bodylen = static_cast<uint32_t>(m.bodylen);
  r.headerlen = static_cast<uint32_t>(envlen + m.headerlen);
  r.externbody = forceapart || m.bodylen > maxinternalbody;
  r.typed = m.typ != nullptr;
  r.offset = static_cast<uint32_t>(headerpos);
  r.id = nextid;
  char scratch[8];
  // A zero length makes this a presence test for _TARN-RFC.
  r.fromrfc = m.findsingleheader(scratch, "_TARN-RFC", 0);
  char path[pathmax + 1];
  textprintf(path, pathmax, "%sheader", dir);
  // The sum is in off_t, so it is compared with the 32-bit limit before it could wrap.
  if (headerpos + static_cast<off_t>(envlen + m.headerlen) + m.bodylen > 0xFFFFFFFFll) {
    // The record's offset is 32 bits: a larger header file cannot be indexed.
    logf.printf("spoolinfolder", "Fatal: Fehler beim Schreiben in \"%s\"!", path);
    return 1;
  }
  struct iovec iov[2] = {{envline, envlen},
                         {const_cast<char *>(m.start), m.headerlen + (r.externbody ? 0 : static_cast<size_t>(m.bodylen))}};
  if (writeall(headerfd, iov, 2) != 0) {
    logf.printf("spoolinfolder", "Fatal: Fehler beim Schreiben in \"%s\"!", path);
    if (ftruncate(headerfd, headerpos) != 0) {
      // what stays behind is reached by no record
    }
    return 1;
  }
  // headerpos is moved only after the body file has also been written, so a failure below can cut
  // the header file back to the old end.
  off_t newpos = headerpos + static_cast<off_t>(envlen + m.headerlen + (r.externbody ? 0 : m.bodylen));
  if (r.externbody && bodyfile) {
    // Written and on disk already: only its name goes into the record.
    const char *slash = strrchr(bodyfile, '/');
    char name[textmax + 1];
    textcopy(name, slash ? slash + 1 : bodyfile);
    copyindexfield(r.externname, name);
  } else if (r.externbody) {
    char body[pathmax + 1];
    if (writebodyfile(m, dir, body) != 0) {
      if (ftruncate(headerfd, headerpos) != 0) {
      }
      return 1;
    }
    char name[textmax + 1];
    textcopy(name, body + strlen(dir));
    copyindexfield(r.externname, name);
    // Makes the next flush use syncfs, so the new body file reaches the disk as well.
    synced = false;
  }
  headerpos = newpos;
  pending.push_back(r);
  nextid++;
  return 0;
}

void folderspoolt::droppending() {
  // Neither their ids nor their bytes stay in use.
  nextid -= static_cast<uint32_t>(pending.size());
  if (ftruncate(headerfd, pending.front().offset) == 0) headerpos = pending.front().offset;
  pending.clear();
}

int folderspoolt::flush() {
  if (pending.empty()) return 0;
  const char *dir = store.getpath();
  char path[pathmax + 1];
  textprintf(path, pathmax, "%sheader", dir);
  // The messages reach the disk before the records that point at them.
  // Body files are separate files: one file-system sync covers them all.
  int rc = synced ? fdatasync(headerfd) : syncfs(headerfd);
  if (rc != 0) {
    logf.printf("spoolinfolder", "Fatal: Fehler beim Schreiben in \"%s\"!", path);
    droppending();
    return 1;
  }
  synced = true;
  textprintf(path, pathmax, "%sindex", dir);
  struct stat st;
  // The index length is taken before the write, so a failed or partial write can be cut back to
  // it.
  if (fstat(indexfd, &st) != 0 ||
      writeall(indexfd, pending.data(), pending.size() * sizeof(folderindext)) != 0 ||
      (syncindex && fdatasync(indexfd) != 0)) {
    // A partial record would make every reader misread the index.
    logf.printf("spoolinfolder", "Fatal: Fehler beim Schreiben in \"%s\"!", path);
    if (ftruncate(indexfd, st.st_size) != 0) {
    }
    droppending();
    return 1;
  }
  pending.clear();
  // Tells end to store nextid in the profile.
  wrote = true;
  return 0;
}

int folderspoolt::end() {
  // Returns flush's result; a failed profile write only warns. Returns 1 when not locked.
  if (!locked) return 1;
  int rc = flush();
  if (wrote) {
    store.set("nextid", static_cast<unsigned long>(nextid));
    if (store.write() != 0) {
      // The records are in; the next lock takes nextid from the last one.
      logf.printf("spoolinfolder", "Warnung: nextid in \"%s\" nicht geschrieben", store.path);
    }
  }
  close(headerfd);
  close(indexfd);
  if (readfd >= 0) close(readfd);
  headerfd = indexfd = readfd = -1;
  store.unlock();
  locked = false;
  return rc;
}

int spoolinfolder(zcmessaget &m, const char *folder, bool forceapart, const char *envelope) {
  // Handles a single message: it is refused without ABS, BET or EDA, then goes through begin, add
  // and end. A failing end (its flush) turns a successful add into 1.
  if (!m.abs || !m.bet || !m.eda) {
    char shown[pathmax + 1];
    logsafe(shown, folder, textmax);
    logf.printf("spoolinfolder", "Fatal: Nachricht ohne ABS, BET oder EDA nicht in %s abgelegt", shown);
    return 1;
  }
  folderspoolt s(folder);
  if (s.begin() != 0) return 1;
  int rc = s.add(m, forceapart, envelope);
  if (s.end() != 0) rc = 1;
  return rc;
}
