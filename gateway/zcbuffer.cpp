// ZConnect buffers as files: the header walk, the append check with the job
// journal, and the rewrite of an outgoing buffer to what is left to send.
#include "zcbuffer.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

#include "settings.h"
#include "zc2rfc.h"

namespace {

const char *const tag = "zcpuffer";
constexpr size_t copyblock = 1 << 16;

// Results of walkheader.
enum { header_read, header_end, header_cut, header_damaged };

// Reads one message header from f by the reader's line rules; length gets
// its LEN, hasnews and hasmail (when given) whether an EMP line names a
// board or an address. header_end when f ends before the first line.
int walkheader(FILE *f, int64_t &length, bool *hasnews = nullptr, bool *hasmail = nullptr) {
  length = -1;
  if (hasnews) *hasnews = *hasmail = false;
  bool anyline = false;
  char name[zcnamesize], value[zcvaluesize];
  for (;;) {
    int r = readzcline(f, name, value);
    if (r == zcline_empty) break;
    if (r == zcline_eof) return anyline ? header_cut : header_end;
    if (r == zcline_cut) return header_cut;
    if (r == zcline_damaged) return header_damaged;
    anyline = true;
    if (hasnews && strcasecmp(name, "EMP") == 0) {
      if (strchr(value, '@'))
        *hasmail = true;
      else
        *hasnews = true;
    }
    if (strcasecmp(name, "LEN") == 0) {
      int64_t number;
      if (length >= 0 || !zcnumber(value, number) || number < 0) return header_damaged;
      length = number;
    }
  }
  return length < 0 ? header_damaged : header_read;
}

// The names of the open buffers that may carry a journal.
struct namedt {
  FILE *file;
  std::string path;
};
std::vector<namedt> names;

// Path of the buffer out, or nullptr when it has none.
const std::string *nameof(FILE *out) {
  for (const namedt &n : names)
    if (n.file == out) return &n.path;
  return nullptr;
}

// The journal of a buffer.
std::string journalof(const std::string &path) { return path + ".job"; }

// An absolute form of path (relative to the working directory).
std::string absolute(const char *path) {
  if (path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// Writes all of data at offset (or at the end of the file when offset is -1).
bool writeall(int fd, const char *data, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = offset < 0 ? write(fd, data, size) : pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= size_t(n);
    if (offset >= 0) offset += n;
  }
  return true;
}

// Reads exactly size bytes at offset.
bool readall(int fd, char *data, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = pread(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
    offset += n;
  }
  return true;
}

// The header of one kept message without the EMP lines of its parts that
// became jobs.
std::string filteredheader(const std::string &header, const zckeept &k) {
  std::string out;
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find("\r\n", pos);
    end = end == std::string::npos ? header.size() : end + 2;
    std::string line = header.substr(pos, end - pos);
    pos = end;
    size_t colon = line.find(':');
    if (colon == 3 && strncasecmp(line.c_str(), "EMP", 3) == 0) {
      size_t v = line.find_first_not_of(" \t", colon + 1);
      std::string value = v == std::string::npos ? "" : line.substr(v);
      if (value.size() >= 2 && value.compare(value.size() - 2, 2, "\r\n") == 0)
        value.resize(value.size() - 2);
      if (value.size() > zcvaluesize - 1) value.resize(zcvaluesize - 1);
      bool mail = value.find('@') != std::string::npos;
      bool drop = (mail && k.dropmail) || (!mail && k.dropnews);
      for (const std::string &d : k.dropemp)
        if (d == value) drop = true;
      if (drop) continue;
    }
    out += line;
  }
  return out;
}

// Writes the kept messages of the buffer fd to out: appended (offset -1) or,
// in place, from offset 0 on; every byte is read before its place is
// written, since the kept data never lies behind where it came from. size
// gets the bytes written. false on a read or write error (errno set).
bool writekept(int fd, int out, bool inplace, const std::vector<zckeept> &keep, off_t &size) {
  size = 0;
  std::vector<char> block(copyblock);
  for (const zckeept &k : keep) {
    off_t from = k.start;
    if (!k.raw) {
      std::string header((size_t)(k.body - k.start), '\0');
      if (!readall(fd, &header[0], header.size(), k.start)) return false;
      std::string kept = filteredheader(header, k);
      if (!writeall(out, kept.data(), kept.size(), inplace ? size : -1)) return false;
      size += (off_t)kept.size();
      from = k.body;
    }
    while (from < k.end) {
      size_t want = k.end - from < (off_t)block.size() ? size_t(k.end - from) : block.size();
      if (!readall(fd, block.data(), want, from)) return false;
      if (!writeall(out, block.data(), want, inplace ? size : -1)) return false;
      size += (off_t)want;
      from += (off_t)want;
    }
  }
  return true;
}

// Makes a rename in the directory of path durable.
void syncdirectory(const char *path) {
  std::string dir(path);
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
}

}  // namespace

int zcwalk(FILE *f, off_t &goodend, unsigned long &messages) {
  goodend = 0;
  messages = 0;
  struct stat st;
  if (fflush(f) != 0 || fstat(fileno(f), &st) != 0 || fseeko(f, 0, SEEK_SET) != 0)
    return zcwalk_damaged;
  for (;;) {
    int64_t length;
    int r = walkheader(f, length);
    if (r == header_end) return zcwalk_whole;
    if (r == header_cut) return zcwalk_cut;
    if (r == header_damaged) return zcwalk_damaged;
    off_t body = ftello(f);
    if (body < 0) return zcwalk_damaged;
    if (body + length > st.st_size) return zcwalk_cut;
    if (fseeko(f, body + length, SEEK_SET) != 0) return zcwalk_damaged;
    goodend = body + length;
    ++messages;
  }
}

int cutback(FILE *out, off_t length) {
  if (fflush(out) != 0) clearerr(out);
  int fd = fileno(out);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 1;
  if (st.st_size <= length) return 0;
  if (ftruncate(fd, length) != 0) return 1;
  clearerr(out);
  return 0;
}

int prepareappend(FILE *out, const char *path) {
  forgetbuffer(out);
  fflush(out);
  int fd = fileno(out);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;  // no file to walk or cut
  names.push_back({out, absolute(path)});
  const std::string name = names.back().path;
  int result = 0;

  // A journal left behind: a job was killed while it appended.
  std::string journal = journalof(name);
  int jfd = open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (jfd >= 0) {
    struct stat js;
    char text[2 * PATH_MAX];
    ssize_t n = fstat(jfd, &js) == 0 && S_ISREG(js.st_mode) ? read(jfd, text, sizeof text - 1) : -1;
    close(jfd);
    text[n > 0 ? n : 0] = '\0';
    char *end;
    long long length = strtoll(text, &end, 10);
    std::string job = *end == '\n' ? std::string(end + 1) : std::string();
    if (!job.empty() && job.back() == '\n') job.pop_back();
    struct stat jobst;
    if (!job.empty() && length >= 0 && length < (long long)st.st_size &&
        lstat(job.c_str(), &jobst) == 0) {
      if (cutback(out, (off_t)length) == 0) {
        writelog(tag, "Puffer \"%s\": %lld Bytes des abgebrochenen Jobs \"%s\" zur\x81" "ckgenommen",
                 path, (long long)st.st_size - length, job.c_str());
      } else {
        writelog(tag, "Puffer \"%s\" konnte nicht gek\x81rzt werden: %s", path, strerror(errno));
        result = 1;
      }
    }
    unlink(journal.c_str());
  }

  // A message cut short at the end: the append of a killed run.
  int rfd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  struct stat rs;
  if (rfd < 0) return result;
  if (fstat(rfd, &rs) != 0 || rs.st_dev != st.st_dev || rs.st_ino != st.st_ino) {
    close(rfd);
    return result;
  }
  FILE *r = fdopen(rfd, "rb");
  if (!r) {
    close(rfd);
    return result;
  }
  static char readbuf[1 << 16];
  setvbuf(r, readbuf, _IOFBF, sizeof readbuf);
  off_t goodend;
  unsigned long count;
  int walk = zcwalk(r, goodend, count);
  off_t size = 0;
  if (fstat(rfd, &rs) == 0) size = rs.st_size;
  fclose(r);
  if (walk == zcwalk_cut) {
    if (cutback(out, goodend) == 0) {
      writelog(tag,
               "Puffer \"%s\": unvollst\x84ndige letzte Nachricht abgeschnitten (%lld Bytes ab "
               "Byte %lld)",
               path, (long long)(size - goodend), (long long)goodend);
    } else {
      writelog(tag, "Puffer \"%s\" konnte nicht gek\x81rzt werden: %s", path, strerror(errno));
      result = 1;
    }
  } else if (walk == zcwalk_damaged) {
    writelog(tag, "Warnung: Puffer \"%s\" ist ab Byte %lld fehlerhaft (Nachricht %lu)!", path,
             (long long)goodend, count + 1);
  }
  return result;
}

void forgetbuffer(FILE *out) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].file == out) {
      names.erase(names.begin() + (long)i);
      return;
    }
}

int beginjob(FILE *out, const char *jobpath) {
  const std::string *name = nameof(out);
  if (!name) return 0;
  struct stat st;
  if (fflush(out) != 0 || fstat(fileno(out), &st) != 0) return 1;
  std::string journal = journalof(*name);
  unlink(journal.c_str());
  std::string text = std::to_string((long long)st.st_size) + "\n" + absolute(jobpath) + "\n";
  int fd = open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  bool ok = fd >= 0 && writeall(fd, text.data(), text.size(), -1);
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok) {
    writelog(tag, "Journal \"%s\" konnte nicht geschrieben werden: %s", journal.c_str(),
             strerror(errno));
    unlink(journal.c_str());
    return 1;
  }
  return 0;
}

void endjob(FILE *out) {
  const std::string *name = nameof(out);
  if (name) unlink(journalof(*name).c_str());
}

int keepmessages(const char *path, FILE *in, const std::vector<zckeept> &keep) {
  int fd = fileno(in);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    writelog(tag, "Puffer \"%s\" kann nicht neu geschrieben werden!", path);
    return 1;
  }
  std::string temp = std::string(path) + "." + std::to_string((int)getpid()) + ".tmp";
  unlink(temp.c_str());  // left by a killed run of the same number, or planted
  int tfd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  off_t size = 0;
  bool ok = tfd >= 0 && writekept(fd, tfd, false, keep, size) && fsync(tfd) == 0;
  int error = errno;
  if (tfd >= 0) {
    if (ok && fchown(tfd, st.st_uid, st.st_gid) != 0) errno = 0;  // not ours to give: stays
    if (ok) fchmod(tfd, st.st_mode & 07777);
    if (close(tfd) != 0 && ok) {
      ok = false;
      error = errno;
    }
  }
  if (ok && rename(temp.c_str(), path) == 0) {
    syncdirectory(path);
    return 0;
  }
  if (ok) error = errno;
  if (tfd >= 0) unlink(temp.c_str());
  if (error != ENOSPC && error != EDQUOT) {
    writelog(tag, "Puffer \"%s\" konnte nicht neu geschrieben werden: %s", path, strerror(error));
    return 1;
  }
  // No room beside it: the kept messages move to the front of the buffer
  // itself, which needs no new space.
  int wfd = open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
  struct stat ws;
  ok = wfd >= 0 && fstat(wfd, &ws) == 0 && ws.st_dev == st.st_dev && ws.st_ino == st.st_ino &&
       writekept(fd, wfd, true, keep, size) && ftruncate(wfd, size) == 0 && fsync(wfd) == 0;
  error = errno;
  if (wfd >= 0) close(wfd);
  if (!ok) {
    writelog(tag, "Puffer \"%s\" konnte nicht neu geschrieben werden: %s", path, strerror(error));
    return 1;
  }
  return 0;
}

namespace {

// The journal of a buffer.
std::string sentlogof(const char *path) { return std::string(path) + ".sent"; }

// What the journal says of one message.
struct sentt {
  bool whole = false, news = false, mail = false;
  std::vector<std::string> emp;
};

}  // namespace

FILE *opensentlog(const char *path, FILE *buffer) {
  struct stat st;
  if (fstat(fileno(buffer), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  std::string log = sentlogof(path);
  unlink(log.c_str());
  int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    if (fd >= 0) close(fd);
    writelog(tag, "Journal \"%s\" konnte nicht erstellt werden: %s", log.c_str(), strerror(errno));
    return nullptr;
  }
  fprintf(f, "zgate-sent %llu %llu %lld\n", (unsigned long long)st.st_dev,
          (unsigned long long)st.st_ino, (long long)st.st_size);
  if (fflush(f) != 0) {
    fclose(f);
    unlink(log.c_str());
    writelog(tag, "Journal \"%s\" konnte nicht geschrieben werden!", log.c_str());
    return nullptr;
  }
  return f;
}

void notesent(FILE *log, const zckeept &message, char part, const char *value) {
  if (!log) return;
  std::string v = value ? value : "";
  fprintf(log, "%c %lld %zu ", part, (long long)message.start, v.size());
  fwrite(v.data(), 1, v.size(), log);
  fputc('\n', log);
  fflush(log);  // on its way to the file before the next job
}

void dropsentlog(const char *path) { unlink(sentlogof(path).c_str()); }

int resumebuffer(const char *path) {
  std::string logpath = sentlogof(path);
  int lfd = open(logpath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (lfd < 0) return 0;
  std::string text;
  struct stat ls;
  if (fstat(lfd, &ls) == 0 && S_ISREG(ls.st_mode)) {
    char block[65536];
    ssize_t n;
    while ((n = read(lfd, block, sizeof block)) > 0) text.append(block, size_t(n));
  }
  close(lfd);

  int bfd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  struct stat st;
  unsigned long long dev = 0, ino = 0;
  long long size = 0;
  int used = 0;
  // The journal belongs to this very file (not one made since under the
  // same name), which only ever grows while it waits.
  if (bfd < 0 || fstat(bfd, &st) != 0 || !S_ISREG(st.st_mode) ||
      sscanf(text.c_str(), "zgate-sent %llu %llu %lld\n%n", &dev, &ino, &size, &used) != 3 ||
      used == 0 || dev != (unsigned long long)st.st_dev || ino != (unsigned long long)st.st_ino ||
      size > (long long)st.st_size) {
    if (bfd >= 0) close(bfd);
    unlink(logpath.c_str());
    return 0;
  }
  // The parts noted, by the start of their message.
  std::map<long long, sentt> sent;
  for (size_t pos = size_t(used); pos < text.size();) {
    char part;
    long long start;
    size_t len;
    int n = 0;
    // "<part> <start> <length> <value>\n"; a record cut by the kill ends it.
    if (sscanf(text.c_str() + pos, "%c %lld %zu%n", &part, &start, &len, &n) != 3 || n == 0)
      break;
    size_t value = pos + size_t(n) + 1;
    if (text[value - 1] != ' ' || value + len >= text.size() || text[value + len] != '\n') break;
    pos = value + len + 1;
    sentt &s = sent[start];
    if (part == 'x') s.whole = true;
    else if (part == 'n') s.news = true;
    else if (part == 'm') s.mail = true;
    else if (part == 'e') s.emp.push_back(text.substr(value, len));
  }
  if (sent.empty()) {
    close(bfd);
    unlink(logpath.c_str());
    return 0;
  }
  FILE *in = fdopen(bfd, "rb");
  if (!in) {
    close(bfd);
    return 1;
  }
  std::vector<zckeept> keep;
  unsigned long parts = 0;
  for (;;) {
    off_t start = ftello(in);
    int64_t length;
    bool hasnews, hasmail;
    int r = walkheader(in, length, &hasnews, &hasmail);
    if (r == header_end) break;
    off_t body = ftello(in);
    if (r != header_read || body < 0 || body + length > st.st_size ||
        fseeko(in, body + length, SEEK_SET) != 0) {
      zckeept tail;  // from here on nothing was sent
      tail.raw = true;
      tail.start = start;
      tail.end = st.st_size;
      keep.push_back(tail);
      break;
    }
    zckeept k;
    k.start = start;
    k.body = body;
    k.end = body + length;
    auto it = sent.find((long long)start);
    if (it != sent.end()) {
      const sentt &s = it->second;
      ++parts;
      if (s.whole || ((!hasnews || s.news) && (!hasmail || s.mail))) continue;
      k.dropnews = s.news;
      k.dropmail = s.mail;
      k.dropemp = s.emp;
    }
    keep.push_back(k);
  }
  int result = keepmessages(path, in, keep);
  fclose(in);
  if (result != 0) {
    writelog(tag, "Puffer \"%s\": Stand des abgebrochenen Laufs nicht anwendbar, bleibt liegen!",
             path);
    return 1;
  }
  unlink(logpath.c_str());
  writelog(tag, "Puffer \"%s\": %lu im abgebrochenen Lauf gesendete Nachrichten entfernt", path,
           parts);
  return 0;
}
