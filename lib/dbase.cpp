// Reader for single fields of a dBase III table file. The files come from
// outside: every count and length in them is checked against the file
// before it is used.
#include "dbase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "util.h"

// Little-endian; p[3] is widened first so that the shift by 24 stays unsigned.
static uint32_t get16(const unsigned char *p) { return p[0] | p[1] << 8; }
static uint32_t get32(const unsigned char *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

dbaset::dbaset()
    : fd(-1), fields(nullptr), nfields(0), offsets(nullptr), records(0), headerlength(0),
      recordlength(0) {
  // Zeroed so that an object never opened shows no leftover bytes.
  memset(header, 0, sizeof header);
}

dbaset::~dbaset() { close(); }

// Reads exactly n bytes at offset; 0 = read.
static int preadall(int fd, void *buf, size_t n, uint64_t offset) {
  size_t have = 0;
  while (have < n) {
    ssize_t r = pread(fd, static_cast<char *>(buf) + have, n - have,
                      static_cast<off_t>(offset + have));
    // End of file (0) counts as failure, so a file shorter than expected fails instead of leaving
    // bytes unread.
    if (r <= 0) return 1;
    have += static_cast<size_t>(r);
  }
  return 0;
}

int dbaset::open(const char *path) {
  // Closed first, so even a failed open leaves nothing of an earlier file.
  close();
  // Non-blocking so that a FIFO planted under the name cannot hold us.
  int f = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (f < 0) return 1;
  struct stat st;
  unsigned char *desc = nullptr;
  // Only the low three bits are checked: 0x03 and 0x83 pass, while 0x30 fails.
  if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode) || preadall(f, header, 32, 0) ||
      (header[0] & 7) != 3)
    goto refuse;
  {
    uint64_t size = static_cast<uint64_t>(st.st_size);
    uint32_t hlen = get16(header + 8), rlen = get16(header + 10), count = get32(header + 4);
    // 33 is the header plus at least the terminator byte; the check against size keeps the
    // descriptor read within the file.
    if (hlen < 33 || hlen > size) goto refuse;
    // The descriptors lie inside the header length, which is at most 65535
    // bytes and no more than the file holds.
    desc = new (std::nothrow) unsigned char[hlen];
    if (!desc || preadall(f, desc, hlen, 0)) goto refuse;
    uint32_t pos = 32;
    int n = 0;
    // Steps one 32-byte descriptor at a time until 0x0D. With six fields, pos runs 32, 64, ...,
    // 224, and desc[224] must be 0x0D, so hlen must be at least 225.
    while (pos < hlen && desc[pos] != 0x0D) {
      if (pos + 32 > hlen) goto refuse;
      pos += 32;
      n++;
    }
    // pos >= hlen means there is no terminator inside the header.
    if (pos >= hlen || n == 0) goto refuse;
    // Starts at 1 for the flag byte; for example, 1+12+10+5+20+8+4 = 60.
    uint32_t sum = 1;
    for (int i = 0; i < n; i++) sum += desc[32 + 32 * i + 16];
    if (sum != rlen) goto refuse;
    // Computed in 64 bits, so a count of 0xFFFFFFFF cannot wrap past the check.
    if (hlen + static_cast<uint64_t>(count) * rlen > size) goto refuse;
    fields = new (std::nothrow) unsigned char[32 * static_cast<size_t>(n)];
    offsets = new (std::nothrow) uint32_t[n];
    if (!fields || !offsets) goto refuse;
    memcpy(fields, desc + 32, 32 * static_cast<size_t>(n));
    // Fields start after the flag byte: the first at 1, the second at 1+12 = 13.
    uint32_t start = 1;
    for (int i = 0; i < n; i++) {
      offsets[i] = start;
      start += fields[32 * i + 16];
    }
    delete[] desc;
    nfields = n;
    records = count;
    headerlength = hlen;
    recordlength = rlen;
    // The members are set only after every check has passed.
    fd = f;
    return 0;
  }
refuse:
  // f is closed here because fd has not taken it yet; close() frees any fields or offsets already
  // allocated.
  delete[] desc;
  ::close(f);
  close();
  return 1;
}

int dbaset::findfeld(const char *name) const {
  char own[dbfieldnamemax + 1];
  for (int i = 0; i < nfields; i++) {
    fieldname(i, own);
    const unsigned char *a = reinterpret_cast<const unsigned char *>(own);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(name);
    while (*a && upcase(*a) == upcase(*b)) a++, b++;
    if (!*a && !*b) return i;
  }
  return -1;
}

unsigned dbaset::fieldlength(int field) const {
  return field >= 0 && field < nfields ? fields[32 * field + 16] : 0;
}

void dbaset::fieldname(int field, char *dst) const {
  dst[0] = 0;
  if (field < 0 || field >= nfields) return;
  const char *name = reinterpret_cast<const char *>(fields + 32 * field);
  // Bounded by 11, so a name filling all eleven bytes without a null still ends.
  size_t len = strnlen(name, dbfieldnamemax);
  memcpy(dst, name, len);
  dst[len] = 0;
}

int dbaset::read(uint32_t record, int field, char *buffer, size_t size) {
  // record >= records also refuses every read on an empty table.
  if (fd < 0 || record >= records || field < 0 || field >= nfields) return 1;
  size_t len = fieldlength(field);
  if (len > size) len = size;
  // For example, record 1 of field 0 lies at headerlength + 60 + 1.
  uint64_t at = headerlength + static_cast<uint64_t>(record) * recordlength + offsets[field];
  // Fails when the file has shrunk since open.
  return preadall(fd, buffer, len, at);
}

int dbaset::readc(uint32_t record, int field, char *buffer, size_t size) {
  // With size 0 nothing is written, not even the terminator.
  if (size == 0) return 1;
  buffer[0] = 0;
  // Reads at most size - 1 bytes, leaving room for the terminator.
  if (read(record, field, buffer, size - 1)) {
    buffer[0] = 0;
    return 1;
  }
  size_t len = fieldlength(field);
  if (len > size - 1) len = size - 1;
  buffer[len] = 0;
  // A null inside the field ends the text there.
  len = strlen(buffer);
  while (len > 0 && buffer[len - 1] == ' ') len--;
  buffer[len] = 0;
  return 0;
}

int dbaset::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  delete[] fields;
  delete[] offsets;
  fields = nullptr;
  offsets = nullptr;
  nfields = 0;
  // With the counts at zero, read refuses every record and field.
  records = headerlength = recordlength = 0;
  return 0;
}
