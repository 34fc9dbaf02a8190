// The bank-code table: German bank codes (Bankleitzahlen) and bank names
// from the box's "system/blz.txt", loaded on first use.
//
// blz.txt holds lines of code, "=" or ":", and name, read like a
// configuration file (blanks around both dropped, lines starting with ";"
// or "#" skipped); lines whose key is not a decimal number other than 0,
// such as headings, are skipped. Names are code page 437 text; the first
// 39 characters are kept. A line is taken with at most 899 characters; the
// rest of a longer line is dropped, never read as a line of its own.
#ifndef TARN_BLZDB_H
#define TARN_BLZDB_H

#include <cstddef>
#include <cstdint>

constexpr size_t blznamemax = 39;

struct blzentryt {
  uint32_t code;
  char name[blznamemax + 1];
};

class blzdbt {
public:
  uint8_t loaded;
  uint32_t count;
  blzentryt *entries;  // count entries (heap)

  blzdbt();
  ~blzdbt();
  blzdbt(const blzdbt &) = delete;
  blzdbt &operator=(const blzdbt &) = delete;

  // Frees the entries and marks the table not loaded. Run at start-up.
  void initialize();
  // Loads the table on first use, then writes into name (blznamemax + 1
  // bytes) the bank name of the first entry with code, or the empty text.
  // A missing or unreadable file gives an empty table.
  void lookup(uint32_t code, char *name);
  // Reads the box's blz.txt into the table (replacing what it held) and
  // marks it loaded. 0 = read, 1 = no usable file (the table is empty).
  int load();
};

extern blzdbt blzdb;

#endif
