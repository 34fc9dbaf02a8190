// Board folder index: the index record in its three layouts, the folder
// directory rule and the folder name characters.
#ifndef TARN_FOLDERINDEX_H
#define TARN_FOLDERINDEX_H

#include <cstddef>
#include <cstdint>

#include "util.h"

// The records are read and written as raw blocks; their integers are
// little-endian in the file, which is the byte order of the host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "index records need a little-endian host");

constexpr uint32_t folderindexversion = 0xDD02;  // third layout
constexpr uint32_t brettindexversion = 0xDD01;   // second layout

// First layout, 324 bytes: no version word, no message id, no number.
struct oldbrettindext {
  uint8_t mark1;
  uint8_t mark2;
  uint8_t externbody;
  uint8_t typed;
  char subject[100];
  char sender[100];
  char externname[100];
  int32_t created;
  int32_t filed;
  uint32_t bodylen;
  uint32_t headerlen;
  uint32_t offset;
};

// Second layout, 432 bytes, version word 0xDD01.
struct brettindext {
  uint32_t version;
  uint8_t mark1;
  uint8_t mark2;
  uint8_t externbody;
  uint8_t typed;
  uint8_t fromrfc;
  uint8_t reserved1[3];
  char subject[100];
  char sender[100];
  char externname[100];
  char msgid[100];
  int32_t created;
  int32_t filed;
  uint32_t bodylen;
  uint32_t headerlen;
  uint32_t offset;

  // Version 0xDD01, every other byte zero.
  void clear();
  // Fills every field the first layout has from in (texts cut to 99
  // characters, zero behind the terminator); version stays, fromrfc and
  // msgid are zeroed.
  void fromold(const oldbrettindext& in);
};

// Third layout, 652 bytes, version word 0xDD02: the record the library writes.
class folderindext {
public:
  uint32_t version;
  uint8_t mark1;       // status bytes of the index readers; carried over
  uint8_t mark2;
  uint8_t externbody;  // 1: body in a file of its own
  uint8_t typed;       // 1: the message has a TYP line
  uint8_t fromrfc;     // 1: the message came in through the RFC gateway
  uint8_t reserved1[6];
  char subject[100];     // BET
  char sender[100];      // ABS
  char externname[100];  // body file name, empty when the body is in "header"
  char msgid[100];       // MID
  char reserved2[100];
  char reserved3[100];
  uint8_t reserved4;
  int32_t created;     // EDA
  int32_t filed;       // time of filing
  uint32_t bodylen;    // LEN
  uint32_t headerlen;  // stored header block, envelope line included
  uint32_t offset;     // position of the header block in "header"
  uint32_t id;         // message number in the folder, from 1
  uint32_t reserved5;
  uint32_t reserved6;
  uint32_t reserved7;

  // Leaves the record uninitialised.
  folderindext() {}
  // Version 0xDD02, every other byte zero.
  void clear();
  // True when the record is not in the third layout.
  bool check_version() const;
  // Fills the fields of the second layout and the number from in (texts cut
  // to 99 characters, zero behind the terminator); the reserved fields keep
  // what clear left there.
  void fromsecond(const brettindext& in, uint32_t number);
};

static_assert(sizeof(oldbrettindext) == 324, "first layout is 324 bytes");
static_assert(offsetof(oldbrettindext, mark1) == 0 && offsetof(oldbrettindext, typed) == 3 &&
                  offsetof(oldbrettindext, subject) == 4 && offsetof(oldbrettindext, sender) == 104 &&
                  offsetof(oldbrettindext, externname) == 204 && offsetof(oldbrettindext, created) == 304 &&
                  offsetof(oldbrettindext, filed) == 308 && offsetof(oldbrettindext, bodylen) == 312 &&
                  offsetof(oldbrettindext, headerlen) == 316 && offsetof(oldbrettindext, offset) == 320,
              "first layout offsets");

static_assert(sizeof(brettindext) == 432, "second layout is 432 bytes");
static_assert(offsetof(brettindext, version) == 0 && offsetof(brettindext, mark1) == 4 &&
                  offsetof(brettindext, mark2) == 5 && offsetof(brettindext, externbody) == 6 &&
                  offsetof(brettindext, typed) == 7 && offsetof(brettindext, fromrfc) == 8 &&
                  offsetof(brettindext, reserved1) == 9 && offsetof(brettindext, subject) == 12 &&
                  offsetof(brettindext, sender) == 112 && offsetof(brettindext, externname) == 212 &&
                  offsetof(brettindext, msgid) == 312 && offsetof(brettindext, created) == 412 &&
                  offsetof(brettindext, filed) == 416 && offsetof(brettindext, bodylen) == 420 &&
                  offsetof(brettindext, headerlen) == 424 && offsetof(brettindext, offset) == 428,
              "second layout offsets");

static_assert(sizeof(folderindext) == 652, "third layout is 652 bytes");
static_assert(offsetof(folderindext, version) == 0 && offsetof(folderindext, mark1) == 4 &&
                  offsetof(folderindext, mark2) == 5 && offsetof(folderindext, externbody) == 6 &&
                  offsetof(folderindext, typed) == 7 && offsetof(folderindext, fromrfc) == 8 &&
                  offsetof(folderindext, reserved1) == 9 && offsetof(folderindext, subject) == 15 &&
                  offsetof(folderindext, sender) == 115 && offsetof(folderindext, externname) == 215 &&
                  offsetof(folderindext, msgid) == 315 && offsetof(folderindext, reserved2) == 415 &&
                  offsetof(folderindext, reserved3) == 515 && offsetof(folderindext, reserved4) == 615 &&
                  offsetof(folderindext, created) == 616 && offsetof(folderindext, filed) == 620 &&
                  offsetof(folderindext, bodylen) == 624 && offsetof(folderindext, headerlen) == 628 &&
                  offsetof(folderindext, offset) == 632 && offsetof(folderindext, id) == 636 &&
                  offsetof(folderindext, reserved5) == 640 && offsetof(folderindext, reserved6) == 644 &&
                  offsetof(folderindext, reserved7) == 648,
              "third layout offsets");

// Copies the text src (read no further than its 100-byte field) into the
// 100-byte field dst: at most 99 characters, zero bytes behind them.
void copyindexfield(char* dst, const char* src);

// True for the characters of board names: ASCII letters, digits, "/", "_", "-".
bool zcfoldercharisok(unsigned char c);

// True when name may be built into a folder directory: at most 99
// characters; a board ("/A/B") has components between "/" that are
// non-empty, not "." or ".." and free of control bytes; a user name is one
// such component (no "/"). Names from other systems are hostile: a name that
// fails would lead out of the folder tree or into another folder.
bool foldernameisok(const char* name);

// Writes the directory of folder name into dst (pathmax + 1 bytes): a board
// ("/A/B") is boxdir + "bretter/A/B/", any other name the user's mail folder
// boxdir + "user/<name>/mail/". Returns 0; 1 with dst empty when the name
// fails foldernameisok or the directory does not fit (a cut path would name
// another directory).
int makefolderdir(char* dst, const char* name, const char* boxdir);

#endif
