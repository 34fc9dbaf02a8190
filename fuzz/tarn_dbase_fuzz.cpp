// Fuzz target for the dBase III reader: any bytes as a table file. open must
// refuse what does not fit; for what it accepts, every field of every record
// is read into buffers of exactly the room read and readc are given.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbase.h"

static char table[] = "/tmp/tarn_dbase_fuzz.XXXXXX";

static void removetable() { unlink(table); }

// A temporary file for the tables, removed again when the fuzzer ends.
static std::string tablepath() {
  int fd = mkstemp(table);
  if (fd < 0) abort();
  close(fd);
  atexit(removetable);
  return table;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = tablepath();
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) abort();
  close(fd);
  dbaset db;
  if (db.open(path.c_str())) {
    if (db.fd != -1 || db.nfields != 0) __builtin_trap();
    return 0;
  }
  uint64_t need = db.headerlength + static_cast<uint64_t>(db.records) * db.recordlength;
  if (need > size || db.nfields <= 0) __builtin_trap();
  unsigned sum = 1;
  for (int f = 0; f < db.nfields; f++) {
    char name[dbfieldnamemax + 1];
    db.fieldname(f, name);
    int found = db.findfeld(name);
    if (found < 0 || found > f) __builtin_trap();  // an earlier field may share the name
    sum += db.fieldlength(f);
  }
  if (sum != db.recordlength) __builtin_trap();
  for (uint32_t r = 0; r <= db.records && r < 300; r++) {
    for (int f = -1; f <= db.nfields; f++) {
      size_t len = db.fieldlength(f);
      char *raw = new char[len ? len : 1];
      char *text = new char[len + 1];
      int a = db.read(r, f, raw, len);
      int b = db.readc(r, f, text, len + 1);
      bool valid = r < db.records && f >= 0 && f < db.nfields;
      if (a != !valid || b != !valid) __builtin_trap();
      if (strlen(text) > len) __builtin_trap();
      // Half the room: the copy is cut, never longer.
      if (valid && len > 1 && db.readc(r, f, text, len / 2 + 1) == 0 && strlen(text) > len / 2)
        __builtin_trap();
      delete[] raw;
      delete[] text;
    }
  }
  db.close();
  return 0;
}
