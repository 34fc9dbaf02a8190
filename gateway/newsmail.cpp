// News batches and mails converted into ZConnect messages. Each message is
// assembled in a staging area (memory up to a bound, a temporary file beyond
// it) and appended to the ZConnect buffer only when it is complete.
#include "newsmail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "rfc2zc.h"

namespace {

// Messages held until they are whole: a stdio stream whose bytes are kept in
// memory up to memorybound and in an unlinked temporary file beyond it.
// Committed messages are gathered and written to the output together; when
// writing fails, the output is cut back to its last good end, so it never
// ends in part of a message.
class stagingt {
 public:
  static constexpr size_t memorybound = 1 << 20;
  static constexpr size_t flushbound = 256 << 10;

  FILE *stream = nullptr;

  ~stagingt() { close(); }

  // Opens the stream for messages bound for out. false when it cannot be had.
  bool open(FILE *target) {
    out = target;
    cookie_io_functions_t io = {};
    io.write = &stagingt::cookiewrite;
    iobuf = static_cast<char *>(malloc(iobufsize));
    stream = iobuf ? fopencookie(this, "w", io) : nullptr;
    if (!stream) return false;
    setvbuf(stream, iobuf, _IOFBF, iobufsize);
    return true;
  }

  // Starts the next message; a staged message that was not committed is
  // forgotten.
  void reset() {
    fflush(stream);
    clearerr(stream);
    failed = false;
    memlen = committed;
    dropspill();
  }

  // The staged message is whole. It is written at once when it went to the
  // temporary file or enough messages are waiting. 0; 1 when writing failed;
  // 2 when the message could not be staged whole (memory, temporary file).
  int commit() {
    if (fflush(stream) != 0 || ferror(stream) || failed) return 2;
    committed = memlen;
    if (spilllen > 0 || committed >= flushbound) return flush();
    return 0;
  }

  // Writes the committed messages to the output (call reset first when a
  // message may be staged). 0, or 1 when writing failed.
  int flush() {
    if (committed == 0 && spilllen == 0) return 0;
    int fd = fileno(out);
    struct stat st;
    if (goodsize == -1) {  // the output's end before the first message
      goodsize = -2;
      if (fflush(out) == 0 && fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        goodsize = st.st_size;
    }
    bool ok = fwrite(mem, 1, committed, out) == committed;
    char buf[65536];
    for (off_t pos = 0; ok && pos < spilllen;) {
      ssize_t n = pread(spill, buf, sizeof buf, pos);
      if (n <= 0) {
        ok = false;
        break;
      }
      ok = fwrite(buf, 1, size_t(n), out) == size_t(n);
      pos += n;
    }
    if (fflush(out) != 0 || ferror(out)) ok = false;
    memlen = committed = 0;
    dropspill();
    if (!ok) {
      if (goodsize >= 0 && ftruncate(fd, goodsize) != 0) errno = 0;
      clearerr(out);
      return 1;
    }
    if (goodsize >= 0 && fstat(fd, &st) == 0) goodsize = st.st_size;
    return 0;
  }

  // Releases stream, memory and temporary file; nothing more is written.
  void close() {
    if (stream) fclose(stream);
    stream = nullptr;
    free(iobuf);
    iobuf = nullptr;
    free(mem);
    mem = nullptr;
    memlen = memcap = committed = 0;
    if (spill >= 0) ::close(spill);
    spill = -1;
    spilllen = 0;
  }

 private:
  static constexpr size_t iobufsize = 65536;
  FILE *out = nullptr;
  char *iobuf = nullptr;
  char *mem = nullptr;
  size_t memlen = 0, memcap = 0;
  size_t committed = 0;  // mem bytes that are whole messages
  int spill = -1;
  off_t spilllen = 0;
  off_t goodsize = -1;   // output size after the last good write; -2 unknown
  bool failed = false;

  // Empties the temporary file.
  void dropspill() {
    if (spilllen > 0 && ftruncate(spill, 0) != 0) errno = 0;
    spilllen = 0;
  }

  // An unlinked file in the gateway's temporary directory (or /tmp/).
  bool openspill() {
    char path[zgatetextsize + 20];
    snprintf(path, sizeof path, "%szgatestageXXXXXX",
             settings.tempdir[0] ? settings.tempdir : "/tmp/");
    spill = mkstemp(path);
    if (spill < 0) return false;
    unlink(path);
    return true;
  }

  // Keeps size bytes of the staged message; -1 when they cannot be kept.
  ssize_t write(const char *buf, size_t size) {
    if (failed) return -1;
    if (spilllen == 0 && memlen + size <= memorybound) {
      if (memlen + size > memcap) {
        size_t cap = memcap ? memcap : 65536;
        while (cap < memlen + size) cap *= 2;
        if (cap > memorybound) cap = memorybound;
        char *grown = static_cast<char *>(realloc(mem, cap));
        if (!grown) {
          failed = true;
          return -1;
        }
        mem = grown;
        memcap = cap;
      }
      memcpy(mem + memlen, buf, size);
      memlen += size;
      return ssize_t(size);
    }
    if (spill < 0 && !openspill()) {
      failed = true;
      return -1;
    }
    for (size_t done = 0; done < size;) {
      ssize_t n = pwrite(spill, buf + done, size - done, spilllen);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = true;
        return -1;
      }
      done += size_t(n);
      spilllen += n;
    }
    return ssize_t(size);
  }

  // The stream's write function.
  static ssize_t cookiewrite(void *cookie, const char *buf, size_t size) {
    return static_cast<stagingt *>(cookie)->write(buf, size);
  }
};

// Article length of a "#! rnews <n>" line: the decimal number from the ninth
// character on (blanks before it allowed). 0 when there is none.
long articlelength(const char *line) {
  if (strlen(line) < 8) return 0;
  const char *p = line + 8;
  p += strspn(p, " \t");
  long n = 0;
  for (; *p >= '0' && *p <= '9'; p++)
    if (n < LONG_MAX / 20) n = n * 10 + (*p - '0');
  return n;
}

}  // namespace

int uucpnewstozc(convstate &state, FILE *input, FILE *output, const char *site,
                 bool *writefailedout) {
  state.input = input;
  copytext(state.site, sizeof state.site, site);
  controlboard(state.controlboard);
  stagingt stage;
  if (!stage.open(output)) {
    writelog("uucpnewstozc", "%s: Zu wenig Arbeitsspeicher!", site);
    return 1;
  }
  state.output = stage.stream;
  int result = 0;
  bool bad = false, writefailed = false;
  char line[1000];
  qpdecodert decoder;
  for (;;) {
    if (!fgets(line, sizeof line, input)) break;
    newsheadert news;
    initnewsheader(news);
    long length = strncmp(line, "#!", 2) == 0 ? articlelength(line) : 0;
    if (length <= 0) {
      bad = true;
      break;
    }
    off_t start = ftello(input);
    stage.reset();
    if (start < 0 || newsheaderpass(state, news) != 0) {
      bad = true;
      break;
    }
    off_t headersize = ftello(input) - start;
    if (headersize > length) {
      bad = true;
      break;
    }
    long bodylength = length - long(headersize);
    closenewsheader(state, news);
    if (!news.board[0]) {
      // An article without a newsgroup would reach no board: it goes to the
      // sysop as a mail would.
      char sysop[2 * zgatetextsize + 8];
      snprintf(sysop, sizeof sysop, "sysop@%s.%s", settings.site, settings.domain);
      fprintf(state.output, "EMP:\t%s\r\n", sysop);
      copytext(news.board, sizeof news.board, sysop, 90);
      writelog("uucpnewstozc", "%s: Artikel ohne Newsgroups geht an %s", site, sysop);
    }
    showstat(1, news.board, news.sender, news.subject, (unsigned long)bodylength);
    if (writebody(decoder, bodylength, state) != 0) {
      writelog("uucpnewstozc", "%s: Artikel konnte nicht konvertiert werden, Abbruch", site);
      result = 1;
      break;
    }
    int committed = stage.commit();
    if (committed == 2) {
      writelog("uucpnewstozc", "%s: Artikel konnte nicht zwischengespeichert werden, Abbruch",
               site);
      result = 1;
      break;
    }
    if (committed != 0) {
      writefailed = true;
      break;
    }
    resetconvstate(state);
  }
  // What is whole goes to the output, also in front of a bad article.
  stage.reset();
  if (stage.flush() != 0) writefailed = true;
  if (bad) {
    writelog("uucpnewstozc", "%s: Bad newsbatch", site);
    result = 1;
  }
  if (writefailed) {
    writelog("uucpnewstozc", "%s: ZC-Puffer konnte nicht geschrieben werden", site);
    result = 1;
  }
  resetconvstate(state);
  state.output = output;
  if (writefailedout) *writefailedout = writefailed;
  return result;
}

int uucpmailtozc(convstate &state, FILE *input, FILE *output, const char *recipients,
                 const char *sender, const char *site, std::vector<mailogrecordt> *maillog) {
  state.input = input;
  copytext(state.site, sizeof state.site, site);
  mailogrecordt record;
  copytext(record.recipient, sizeof record.recipient, "<none>");
  copytext(record.msgid, sizeof record.msgid, "<none>");
  copytext(record.sender, sizeof record.sender, "<none>");
  record.size = 0;
  stagingt stage;
  if (!stage.open(output)) {
    writelog("uucpmailtozc", "%s: Zu wenig Arbeitsspeicher!", site);
    return mail_failed;
  }
  state.output = stage.stream;
  int result = mail_ok;
  mailheadert mail;
  initmailheader(mail);
  mail.headerstart = long(ftello(input));
  off_t bodystart = -1, end = -1;
  if (mail.headerstart < 0) {
    result = mail_failed;
  } else if (mailheaderpass(state, mail, record) != 0) {
    writelog("uucpmailtozc", "%s: Bad mail", site);
    result = mail_bad;
  } else if ((bodystart = ftello(input)) < 0 || fseeko(input, 0, SEEK_END) != 0 ||
             (end = ftello(input)) < 0 || fseeko(input, bodystart, SEEK_SET) != 0) {
    result = mail_failed;
  }
  if (result == mail_ok) {
    long bodylength = long(end - bodystart);
    record.size = (unsigned long)bodylength;
    char lastrecipient[91];
    qpdecodert decoder;
    std::vector<mailogrecordt> logged;
    closemailheader(state, mail, recipients, sender, record, lastrecipient, &logged);
    showstat(0, lastrecipient, mail.seenfrom ? mail.sender : sender, mail.subject,
             (unsigned long)bodylength);
    if (settings.fullheaders) {
      copyrfcheader(state, mail.headerstart);
      if (fseeko(input, bodystart, SEEK_SET) != 0) result = mail_failed;
    }
    if (result == mail_ok && writebody(decoder, bodylength, state) != 0)
      result = mail_failed;
    if (result == mail_ok) {
      int committed = stage.commit();
      if (committed == 2)
        writelog("uucpmailtozc", "%s: Mail konnte nicht zwischengespeichert werden", site);
      if (committed != 0 || stage.flush() != 0) result = mail_failed;
    }
    if (result == mail_ok) {
      if (maillog)
        maillog->insert(maillog->end(), logged.begin(), logged.end());
      else
        for (const mailogrecordt &r : logged) writemaillog(r);
    }
  }
  if (result == mail_failed)
    writelog("uucpmailtozc", "%s: Mail konnte nicht in den ZC-Puffer geschrieben werden", site);
  state.output = output;
  return result;
}

int newsbatchtozc(FILE *batch, FILE *zcbuffer, const char *site, bool *writefailed) {
  // The batch was just opened: a larger buffer saves read calls.
  static char batchbuffer[1 << 16];
  setvbuf(batch, batchbuffer, _IOFBF, sizeof batchbuffer);
  convstate state;
  initconvstate(state);
  return uucpnewstozc(state, batch, zcbuffer, site, writefailed);
}
