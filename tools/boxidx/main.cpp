// boxidx: converts the index of the board folder in the current directory
// from the first record layout (324 bytes) to the second (432 bytes, version
// 0xDD01), taking each message's id from the MID line of its stored header in
// "header". The result is written to "index.tmp"; "index" stays as it is.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "folderindex.h"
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

// Prints the one message of a failed run and returns the exit status.
int fail(const char* what) {
  fprintf(stderr, "boxidx: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  brettindext out;
  out.clear();

  FILE* in = fopen("index", "rb");
  if (!in) return 0;
  // An index.tmp of an earlier run is cut to nothing, so no old records stay behind.
  int fd = open("index.tmp", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  FILE* tmp = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!tmp) {
    if (fd >= 0) close(fd);
    fclose(in);
    return 0;
  }
  static char inbuf[1 << 16], outbuf[1 << 16];
  setvbuf(in, inbuf, _IOFBF, sizeof inbuf);
  setvbuf(tmp, outbuf, _IOFBF, sizeof outbuf);

  // One "header" stream for the whole run; without it the ids stay empty.
  FILE* header = fopen("header", "rb");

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
  if (fclose(tmp) != 0) writeerror = true;
  if (readerror) return fail("Lesefehler in \"index\", \"index.tmp\" ist unvollst\x84ndig!");
  if (writeerror) return fail("Schreibfehler in \"index.tmp\", \"index.tmp\" ist unvollst\x84ndig!");
  return 0;
}
