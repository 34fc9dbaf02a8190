// boxidx: converts the index of the board folder in the current directory
// from the first record layout (324 bytes) to the second (432 bytes, version
// 0xDD01), taking each message's id from the MID line of its stored header in
// "header". The result is written to "index.tmp" (which exists only when the
// run succeeded); "index" stays as it is.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "folderindex.h"
#include "util.h"
#include "zcreader.h"

namespace {

// Looks up key in the stored header block that starts at rec.offset in the
// open "header" stream and copies its value (at most 99 characters) into
// value (100 bytes). Without a header stream the value is empty and the
// result 0. Returns 0 when the key was found, 1 when the header ends or
// cannot be read before it (value empty).
int getheader(FILE* header, const brettindext& rec, const char* key, char* value) {
  value[0] = 0;
  if (!header) return 0;
  clearerr(header);  // an end or error of the previous record's scan
  if (fseek(header, static_cast<long>(rec.offset), SEEK_SET) != 0) return 1;
  char found[zcmaxkey + 1];
  for (;;) {
    if (readkennung(header, found) != zcok || !found[0]) return 1;
    if (strcasecmp(found, key) == 0) {
      if (readinhalt(header, value, 99) != zcok) value[0] = 0;
      size_t len = strlen(value);  // a NUL inside the value ends the text
      memset(value + len, 0, 100 - len);
      return 0;
    }
    skipinhalt(header);  // a broken line shows at the next key
  }
}

// Prints the one message of a failed run ("boxidx: " what, then detail
// when not null) and returns the exit status.
int fail(const char* what, const char* detail = nullptr) {
  if (detail)
    fprintf(stderr, "boxidx: %s (%s)\n", what, detail);
  else
    fprintf(stderr, "boxidx: %s\n", what);
  return 1;
}

// Why an open of an existing file failed, for the message.
const char* openerror(int error) {
  return error == ELOOP || error == EINVAL ? "keine regul\x84re Datei" : strerror(error);
}

}  // namespace

// Text of --help.
const char usagetext[] =
    "usage: boxidx\n"
    "       boxidx --help | --version\n"
    "Converts \"index\" of the board folder in the current directory from the\n"
    "first record layout to the second, taking the message ids from \"header\";\n"
    "the result is \"index.tmp\" (put it in place with: mv index.tmp index).\n";

int main(int argc, char** argv) {
  // The tool takes no arguments: --help and --version answer, anything
  // else is ignored, as it always was.
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("boxidx %s\n", TARN_VERSION);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(usagetext, stdout);
    return 0;
  }
  brettindext out;
  out.clear();

  // "index.tmp" exists only as the whole result of a run: one left by an
  // earlier run goes first, so that a failed run never leaves one behind
  // that "boxidx && mv index.tmp index" would put in place.
  if (unlink("index.tmp") != 0 && errno != ENOENT)
    return fail("\"index.tmp\" kann nicht entfernt werden", strerror(errno));
  int infd = openregular("index", O_RDONLY);
  if (infd < 0) {
    if (errno == ENOENT) return 0;  // no index, nothing to convert
    return fail("\"index\" kann nicht gelesen werden", openerror(errno));
  }
  FILE* in = fdopen(infd, "rb");
  // One "header" stream for the whole run; without it the ids stay empty,
  // but one that is there and cannot be read would lose every id.
  FILE* header = fopenregular("header");
  if (!header && errno != ENOENT) {
    int error = errno;
    if (in)
      fclose(in);
    else
      close(infd);
    return fail("\"header\" kann nicht gelesen werden", openerror(error));
  }
  // The records go to a file of this run's own, renamed to "index.tmp" once
  // it is complete and on disk.
  char tmpname[32];
  snprintf(tmpname, sizeof tmpname, "index.tmp.%d", static_cast<int>(getpid()));
  int fd = createexclusive(tmpname, 0600);
  FILE* tmp = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!in || !tmp) {
    int error = errno;
    if (tmp)
      fclose(tmp);
    else if (fd >= 0)
      close(fd);
    if (fd >= 0) unlink(tmpname);
    if (in)
      fclose(in);
    else
      close(infd);
    if (header) fclose(header);
    return fail("\"index.tmp\" kann nicht angelegt werden", strerror(error));
  }
  static char inbuf[1 << 16], outbuf[1 << 16];
  setvbuf(in, inbuf, _IOFBF, sizeof inbuf);
  setvbuf(tmp, outbuf, _IOFBF, sizeof outbuf);

  oldbrettindext rec;
  bool writeerror = false;
  while (fread(&rec, sizeof rec, 1, in) == 1) {  // a partial record at the end is dropped
    out.fromold(rec);
    getheader(header, out, "MID", out.msgid);
    if (fwrite(&out, sizeof out, 1, tmp) != 1) {
      writeerror = true;
      break;
    }
  }
  bool readerror = ferror(in) != 0;
  if (header) fclose(header);
  fclose(in);
  if (fflush(tmp) != 0 || fsync(fileno(tmp)) != 0) writeerror = true;
  if (fclose(tmp) != 0) writeerror = true;
  if (!readerror && !writeerror && rename(tmpname, "index.tmp") != 0) writeerror = true;
  if (readerror || writeerror) unlink(tmpname);
  if (readerror) return fail("Lesefehler in \"index\", kein \"index.tmp\" geschrieben!");
  if (writeerror) return fail("Schreibfehler in \"index.tmp\", kein \"index.tmp\" geschrieben!");
  return 0;
}
