// The bank-code table.
#include "blzdb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "config.h"
#include "util.h"

blzdbt blzdb;

// Longest piece of a line that is looked at, as the configuration reader
// takes it.
static const size_t linemax = 899;
// Room for key and value as the table reads them.
static const size_t fieldmax = 900;

blzdbt::blzdbt() : loaded(0), count(0), entries(nullptr) {}

blzdbt::~blzdbt() { delete[] entries; }

void blzdbt::initialize() {
  delete[] entries;
  entries = nullptr;
  count = 0;
  loaded = 0;
}

// Reads the next line of file into line (linemax + 1 bytes) without its line
// end; the rest of a longer line is read and dropped. A null byte in the
// line ends its text. 1 at end of file.
static int readwholeline(FILE *file, char *line) {
  size_t len = 0;
  int c = getc(file);
  if (c == EOF) return 1;
  for (; c != EOF && c != '\n'; c = getc(file))
    if (len < linemax) line[len++] = static_cast<char>(c);
  line[len] = 0;
  return 0;
}

static bool isblanktab(char c) { return c == ' ' || c == '\t'; }

// Splits line like the configuration reader: cut at the first CR, blanks
// and tabs around key and value dropped, comment and blank lines and lines
// without "=" or ":" give 1. 0 = key and value (fieldmax + 1 bytes) set.
static int splitline(char *line, char *key, char *value) {
  line[strcspn(line, "\r")] = 0;
  char *p = line;
  while (isblanktab(*p)) p++;
  if (!*p || *p == ';' || *p == '#') return 1;
  char *sep = strpbrk(p, "=:");
  if (!sep) return 1;
  *sep = 0;
  textcopy(key, p, fieldmax);
  stripendingblanks(key);
  char *v = sep + 1;
  while (isblanktab(*v)) v++;
  textcopy(value, v, fieldmax);
  stripendingblanks(value);
  return 0;
}

// The bank code of key: all decimal digits, a value of 1 to 2^32 - 1.
// 0 for anything else.
static uint32_t keycode(const char *key) {
  if (!*key) return 0;
  unsigned long long v = 0;
  for (const char *p = key; *p; p++) {
    if (*p < '0' || *p > '9') return 0;
    v = v * 10 + static_cast<unsigned>(*p - '0');
    if (v > 0xFFFFFFFFull) return 0;
  }
  return static_cast<uint32_t>(v);
}

int blzdbt::load() {
  initialize();
  loaded = 1;
  patht path;
  textprintf(path, pathmax, "%ssystem/blz.txt", config.boxdir);
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 1;
  struct stat st;
  FILE *file = nullptr;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(file = fdopen(fd, "r"))) {
    close(fd);
    return 1;
  }
  static char line[linemax + 1], key[fieldmax + 1], value[fieldmax + 1];
  uint32_t n = 0;
  while (!readwholeline(file, line))
    if (!splitline(line, key, value) && keycode(key)) n++;
  if (n) entries = new (std::nothrow) blzentryt[n];
  if (entries) {
    rewind(file);
    while (count < n && !readwholeline(file, line)) {
      if (splitline(line, key, value)) continue;
      uint32_t code = keycode(key);
      if (!code) continue;
      entries[count].code = code;
      textcopy(entries[count].name, value);
      count++;
    }
  }
  fclose(file);
  return entries || !n ? 0 : 1;
}

void blzdbt::lookup(uint32_t code, char *name) {
  if (!loaded) load();
  name[0] = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (entries[i].code == code) {
      textcopy(name, entries[i].name, blznamemax);
      return;
    }
  }
}
