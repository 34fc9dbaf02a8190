// Buffer walker, buffer splitting, moving aside and atomic name claims.
#include "spool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "log.h"
#include "zcreader.h"

namespace {

constexpr long mapthreshold = 60000;  // larger buffers are mapped
constexpr long smallbuffer = 9;       // buffers and parts of at most this size are dropped

// Last path component of path.
const char *basename_of(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// True when the EMP key at key (keylen bytes) is "EMP" in any case.
bool isempkey(const char *key, size_t keylen) {
  return keylen == 3 && (key[0] | 0x20) == 'e' && (key[1] | 0x20) == 'm' && (key[2] | 0x20) == 'p';
}

}  // namespace

void logsafe(char *dst, const char *text, size_t len) {
  size_t n = 0;
  for (size_t i = 0; i < len && text[i] && n < pathmax; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    dst[n++] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  dst[n] = 0;
}

bool empisnews(const char *value, const char *bufend) {
  bool slash = false;
  for (const char *p = value; p < bufend && *p != '\r' && *p != 0; p++) {
    if (*p == '@') return false;
    if (*p == '/') slash = true;
  }
  return slash;
}

int renamenoreplace(const char *from, const char *to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno == EEXIST) return 1;
  if (errno != EINVAL && errno != ENOSYS) return 2;
  // File systems without the flag: a hard link never replaces either.
  if (link(from, to) != 0) return errno == EEXIST ? 1 : 2;
  unlink(from);
  return 0;
}

int createtempin(const char *dir, char *path) {
  static unsigned long counter;
  for (int attempt = 0; attempt < 100; attempt++) {
    int n = snprintf(path, pathmax + 1, "%s.tmp.%d.%lu", dir, static_cast<int>(getpid()), counter++);
    if (n < 0 || n > static_cast<int>(pathmax)) return -1;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

int claimfreename(const char *tmp, char *dst, const char *fmt, unsigned long first) {
  for (unsigned long n = first; n < first + 1000000; n++) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int len = snprintf(dst, pathmax + 1, fmt, n);
#pragma GCC diagnostic pop
    if (len < 0 || len > static_cast<int>(pathmax)) {
      errno = ENAMETOOLONG;
      return 1;
    }
    int rc = renamenoreplace(tmp, dst);
    if (rc == 0) return 0;
    if (rc == 2) return 1;
  }
  errno = EEXIST;
  return 1;
}

// Walker

spoolft::spoolft()
    : fd(-1), length(0), mapped(false), failed(false), data(nullptr), keep(false), readerror(false), quiet(false),
      owndata(false) {}

spoolft::~spoolft() {
  if (owndata) free(data);
}

int spoolft::spoolf(const char *path) {
  failed = readerror = false;
  fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    fd = -1;
    readerror = true;
    return 1;
  }
  length = static_cast<long>(st.st_size);
  int rc = length == 0 ? 0 : spoolf2();
  close(fd);
  fd = -1;
  if (rc == 0 && !keep) unlink(path);
  return rc;
}

int spoolft::spoolf2() {
  bool supplied = data != nullptr;
  if (!supplied) {
    if (length > mapthreshold) {
      void *p = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p == MAP_FAILED) {
        logf.printf("spoolft::spoolf2", "Fatal: mmap failed!");
        readerror = true;
        return 1;
      }
      madvise(p, static_cast<size_t>(length), MADV_SEQUENTIAL);
      data = static_cast<char *>(p);
      mapped = true;
    } else {
      // Kept and reported rather than ending the process: the buffer stays
      // for a later run.
      data = static_cast<char *>(malloc(static_cast<size_t>(length > 0 ? length : 1)));
      long got = 0;
      while (data && got < length) {
        ssize_t n = pread(fd, data + got, static_cast<size_t>(length - got), got);
        if (n <= 0) {
          if (n < 0 && errno == EINTR) continue;
          break;
        }
        got += n;
      }
      if (!data || got != length) {
        logf.printf("spoolft::spoolf2", "Fatal: Puffer nicht vollst\x84ndig lesbar (%ld von %ld Bytes)!", got,
                    length);
        free(data);
        data = nullptr;
        readerror = true;
        return 1;
      }
      owndata = true;
    }
  }
  msg.start = data;
  msg.bufend = data + length;
  int rc = 0;
  while (msg.start != msg.bufend && !failed) {
    if (mapped) {
      // A file cut short under the mapping would fault on the pages behind
      // its new end: check before every message.
      struct stat st;
      if (fstat(fd, &st) != 0 || st.st_size != length) {
        readerror = true;
        rc = 1;
        break;
      }
    }
    if (msg.parse() != 0) {
      failed = true;
      break;
    }
    if (spoolf3() != 0) {
      rc = 1;
      break;
    }
    msg.start = msg.end;
  }
  if (!readerror && fd >= 0) {
    // A buffer that grew while it was walked holds messages that were not
    // handled: it must not be removed.
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size != length) readerror = true;
  }
  if (readerror && !quiet) {
    logf.printf("spoolft::spoolf2", "Fatal: Puffer hat w\x84hrend der Verarbeitung seine L\x84nge ge\x84ndert!");
    rc = 1;
  }
  if (mapped) {
    munmap(data, static_cast<size_t>(length));
    data = nullptr;
    mapped = false;
  } else if (owndata) {
    free(data);
    data = nullptr;
    owndata = false;
  }
  if (failed) {
    if (!quiet) logf.printf("spoolft::spoolf2", "FATAL: Fehler in der Pufferdatei!");
    rc = 1;
  }
  (void)supplied;
  return rc;
}

// Splitting

namespace {

// Writes the message m into part f: an EMP line whose recipient belongs to
// the other part (a board in the mail part, a mail address in the news
// part) becomes a KOP line; every other line and the body go unchanged.
// Returns 0, or 1 when the stream failed.
int copymessage(FILE *f, zcmessaget &m, bool mail) {
  const char *run = m.start;  // unchanged bytes not yet written
  const char *pos = m.start;
  zclinet line;
  int rc;
  while ((rc = parsezcline(pos, m.bufend, line)) == zcok) {
    if (isempkey(line.key, line.keylen) && empisnews(line.value, m.bufend) == mail) {
      fwrite(run, 1, static_cast<size_t>(line.key - run), f);
      fputs("KOP:\t", f);
      fwrite(line.value, 1, static_cast<size_t>(line.next - line.value), f);
      run = line.next;
    }
    pos = line.next;
  }
  fwrite(run, 1, static_cast<size_t>(m.end - run), f);
  return ferror(f) ? 1 : 0;
}

// Opens a part for writing: exclusively, without following links; a file
// of the same name left by a dead process of the same id is removed first.
FILE *openpart(const char *path) {
  unlink(path);
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlink(path);
    return nullptr;
  }
  setvbuf(f, nullptr, _IOFBF, 1 << 20);
  return f;
}

// Flushes, syncs and closes f. Returns 0, or 1 when anything failed.
int closepart(FILE *&f) {
  if (!f) return 0;
  bool ok = fflush(f) == 0 && !ferror(f) && fsync(fileno(f)) == 0;
  if (fclose(f) != 0) ok = false;
  f = nullptr;
  return ok ? 0 : 1;
}

}  // namespace

spool_puffert::spool_puffert()
    : mailfile(nullptr), newsfile(nullptr), hasmail(false), hasnews(false), writefailed(false), countonly(false),
      messages(0), mailonly(0), newsonly(0) {
  spoolname[0] = 0;
}

spool_puffert::~spool_puffert() {
  if (mailfile) fclose(mailfile);
  if (newsfile) fclose(newsfile);
}

void spool_puffert::checkmailnews(zcmessaget &m) {
  int count;
  ::checkmailnews(m, hasmail, hasnews, count);
}

int spool_puffert::spoolf3() {
  checkmailnews(msg);
  messages++;
  if (hasmail && !hasnews) mailonly++;
  if (hasnews && !hasmail) newsonly++;
  if (countonly) return 0;
  if (hasmail && mailfile && copymessage(mailfile, msg, true) != 0) writefailed = true;
  if (hasnews && newsfile && copymessage(newsfile, msg, false) != 0) writefailed = true;
  return writefailed ? 1 : 0;
}

void checkmailnews(zcmessaget &m, bool &hasmail, bool &hasnews, int &count) {
  hasmail = hasnews = false;
  count = 0;
  const char *pos = m.start;
  const char *value;
  while (m.findheader(pos, "EMP", value) == 0) {
    count++;
    // The whole recipient decides (the classification of the parts and of
    // copymessage must agree, whatever its length).
    if (empisnews(value, m.bufend))
      hasnews = true;
    else
      hasmail = true;
  }
}

int spool_puffer(const char *path, const char *spoolname) {
  struct stat st;
  long len = lstat(path, &st) == 0 ? static_cast<long>(st.st_size) : 0;
  if (len <= smallbuffer) {
    if (len != 0) logf.printf("spool_puffer", "\"%s\" too small", path);
    unlink(path);
    return 0;
  }
  {
    // A buffer of one kind is its own part: moved, not copied.
    spool_puffert c;
    c.countonly = c.keep = c.quiet = true;
    if (c.spoolf(path) == 0 && c.messages > 0 && (c.mailonly == c.messages || c.newsonly == c.messages) &&
        spool_puffer(path, spoolname, c.mailonly == c.messages) == 0)
      return 0;
  }
  char tmpdir[pathmax + 1], mailpart[pathmax + 1], newspart[pathmax + 1];
  textprintf(tmpdir, pathmax, "%stmp", config.tarndir);
  mkdir(tmpdir, 0700);
  textprintf(mailpart, pathmax, "%stmp/prearc.%d.zc.mail", config.tarndir, static_cast<int>(getpid()));
  textprintf(newspart, pathmax, "%stmp/prearc.%d.zc.news", config.tarndir, static_cast<int>(getpid()));
  spool_puffert w;
  textcopy(w.spoolname, spoolname);
  w.mailfile = openpart(mailpart);
  w.newsfile = w.mailfile ? openpart(newspart) : nullptr;
  if (!w.mailfile || !w.newsfile) {
    logf.printf("spool_puffer", "Failed to open outfile");
    if (w.mailfile) {
      fclose(w.mailfile);
      w.mailfile = nullptr;
      unlink(mailpart);
    }
    return 1;
  }
  w.keep = true;
  w.spoolf(path);
  bool writeok = closepart(w.mailfile) == 0;
  if (closepart(w.newsfile) != 0) writeok = false;
  if (!writeok || w.writefailed || w.readerror) {
    // The buffer stays whole for a later run; the parts go.
    if (!writeok || w.writefailed) logf.printf("spool_puffer", "Fatal: Fehler beim Schreiben der Teile von \"%s\"!", path);
    unlink(mailpart);
    unlink(newspart);
    return 1;
  }
  // A damaged buffer goes to "bad" whole before its parts are handed on:
  // when it cannot, nothing is handed on and it stays whole for a later
  // run, which would otherwise hand the same messages on again.
  if (w.failed && movetobad(path, config.boxdir) != 0) {
    unlink(mailpart);
    unlink(newspart);
    return 1;
  }
  if (spool_puffer_mail(mailpart, spoolname) != 0) {
    // Nothing handed on yet: the buffer stays whole (unless it is in "bad").
    unlink(mailpart);
    unlink(newspart);
    return 1;
  }
  if (spool_puffer_news(newspart, spoolname) != 0) {
    // The mail part is in its spool: what waits of an undamaged buffer is
    // only its news part, which takes the buffer's place.
    if (!w.failed && rename(newspart, path) != 0)
      logf.printf("spool_puffer", "Fatal: rename(\"%s\", \"%s\"); failed", newspart, path);
    unlink(newspart);
    return 1;
  }
  if (!w.failed) unlink(path);
  return w.failed ? 1 : 0;
}

int spool_puffer(const char *path, const char *spoolname, bool mail) {
  struct stat st;
  long len = lstat(path, &st) == 0 ? static_cast<long>(st.st_size) : 0;
  if (len <= smallbuffer) {
    if (len != 0) logf.printf("spool_puffer", "\"%s\" too small", path);
    unlink(path);
    return 0;
  }
  char fmt[pathmax + 1];
  char safe[2 * textmax + 1];
  // The spool name goes into a format: its "%" must not act as one.
  size_t n = 0;
  for (const char *p = spoolname; *p && n + 2 < sizeof safe; p++) {
    if (*p == '%') safe[n++] = '%';
    safe[n++] = *p;
  }
  safe[n] = 0;
  char target[pathmax + 1] = "";
  // A cut format would lose its number and name the same file forever.
  int n2 = snprintf(fmt, sizeof fmt, "%sspool/%s/%s.%%lu", config.boxdir, mail ? "zcmail" : "zcnews", safe);
  if (n2 < 0 || n2 >= static_cast<int>(sizeof fmt) || claimfreename(path, target, fmt, 0) != 0) {
    logf.printf("spool_puffer", "Fatal: rename(\"%s\", \"%s\"); failed", path, target);
    return 1;
  }
  return 0;
}

int spool_puffer_mail(const char *path, const char *spoolname) { return spool_puffer(path, spoolname, true); }

int spool_puffer_news(const char *path, const char *spoolname) { return spool_puffer(path, spoolname, false); }

// Moving aside

namespace {

// Moves path to dir + "bad/<n><name>"; shown is the text the log names.
int movetobadas(const char *path, const char *name, const char *dir, const char *shown) {
  char fmt[pathmax + 1], target[pathmax + 1];
  char safe[2 * textmax + 1];
  size_t n = 0;
  for (const char *p = name; *p && n + 2 < sizeof safe; p++) {
    if (*p == '%') safe[n++] = '%';
    safe[n++] = *p;
  }
  safe[n] = 0;
  char baddir[pathmax + 1];
  textprintf(baddir, pathmax, "%sbad", dir);
  mkdir(baddir, 0700);
  target[0] = 0;
  int n2 = snprintf(fmt, sizeof fmt, "%sbad/%%lu%s", dir, safe);
  if (n2 < 0 || n2 >= static_cast<int>(sizeof fmt) || claimfreename(path, target, fmt, 1) != 0) {
    // Never removed: the file stays where it is for the operator.
    logf.printf("movetobad", "Fatal: rename(\"%s\", \"%s\"); failed!", shown, target);
    return 1;
  }
  logf.printf("movetobad", "File %s saved as %s", shown, target);
  return 0;
}

}  // namespace

int movetobad(const char *path, const char *dir) { return movetobadas(path, basename_of(path), dir, path); }

int movetobad(bool mail, const char *name, const char *dir) {
  char path[pathmax + 1];
  textprintf(path, pathmax, "%sspool/%s/%s", dir, mail ? "zcmail" : "zcnews", name);
  return movetobadas(path, name, dir, name);
}
