// Reader for single fields of a dBase III table file.
//
// File layout as read: a 32-byte header (byte 0 version, low three bits 3;
// bytes 4-7 record count, 8-9 header length, 10-11 record length, all
// little-endian), then one 32-byte descriptor per field (bytes 0-10 the
// null-terminated name, byte 16 the length) ended by the byte 0x0D, then the
// records from the header length on: one flag byte and the fields in
// descriptor order.
#ifndef TARN_DBASE_H
#define TARN_DBASE_H

#include <cstddef>
#include <cstdint>

constexpr size_t dbfieldnamemax = 11;  // characters of a field name

class dbaset {
public:
  int fd;                      // -1 when closed
  unsigned char header[32];    // the file header as read
  unsigned char *fields;       // nfields descriptors of 32 bytes (heap)
  int nfields;
  uint32_t *offsets;           // start of each field within a record (heap)
  uint32_t records;            // from the header
  uint32_t headerlength;
  uint32_t recordlength;

  dbaset();
  ~dbaset();
  dbaset(const dbaset &) = delete;
  dbaset &operator=(const dbaset &) = delete;

  // Opens path (closing a file open before) and checks it: a regular file
  // (a symbolic link is not followed), version 3, descriptors ended by
  // 0x0D within the header length, at least one field, the field lengths
  // plus the flag byte equal to the record length, and header and all
  // records within the file. 0 = usable; 1 = it cannot be opened or read,
  // does not pass a check, or memory runs out.
  int open(const char *path);
  // The number of the field called name (compared ignoring case), or -1.
  int findfeld(const char *name) const;
  // Copies the raw bytes of field of record into buffer (size bytes),
  // without terminator: the field's length, cut to size. 0 = done;
  // 1 = not open, record or field out of range, or the file is shorter now.
  int read(uint32_t record, int field, char *buffer, size_t size);
  // As read, then drops trailing blanks and terminates the text; at most
  // size - 1 bytes of the field are taken (size = field length + 1 takes
  // it whole). 0 = done, 1 as read (buffer then holds the empty text).
  int readc(uint32_t record, int field, char *buffer, size_t size);
  template <size_t n>
  int read(uint32_t record, int field, char (&buffer)[n]) {
    return read(record, field, buffer, n);
  }
  template <size_t n>
  int readc(uint32_t record, int field, char (&buffer)[n]) {
    return readc(record, field, buffer, n);
  }
  // Length of field, 0 when out of range.
  unsigned fieldlength(int field) const;
  // Name of field into dst (dbfieldnamemax + 1 bytes); empty when out of
  // range.
  void fieldname(int field, char *dst) const;
  // Frees the descriptors and closes the file. Returns 0.
  int close();
};

#endif
