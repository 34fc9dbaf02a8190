#include "dbase.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testroot.h"

namespace {

// Fixtures written by shapelib's dbfcreate/dbfadd (make-fixtures.sh beside them).
std::string fixture(const std::string &name) {
  return std::string(TARN_SOURCE_DIR) + "/tests/fixtures/dbase/" + name;
}

TEST(dbase, readsTablesWrittenByAnotherTool) {
  dbaset db;
  ASSERT_EQ(db.open(fixture("kunden.dbf").c_str()), 0);
  EXPECT_EQ(db.nfields, 6);
  EXPECT_EQ(db.records, 5u);
  EXPECT_EQ(db.recordlength, 1u + 12 + 10 + 5 + 20 + 8 + 4);
  EXPECT_EQ(db.findfeld("NAME"), 0);
  EXPECT_EQ(db.findfeld("vorname"), 1);  // stored as "Vorname"
  EXPECT_EQ(db.findfeld("Ort"), 3);
  EXPECT_EQ(db.findfeld("NUMMER"), 5);
  EXPECT_EQ(db.findfeld("NUMME"), -1);
  EXPECT_EQ(db.findfeld("NUMMERX"), -1);
  EXPECT_EQ(db.findfeld(""), -1);
  char name[dbfieldnamemax + 1];
  db.fieldname(1, name);
  EXPECT_STREQ(name, "Vorname");
  EXPECT_EQ(db.fieldlength(3), 20u);
  EXPECT_EQ(db.fieldlength(6), 0u);

  struct {
    uint32_t record;
    const char *field;
    const char *expected;  // readc
  } cases[] = {
      {0, "NAME", "MUELLER"},  // trailing blanks removed
      {0, "ORT", "Hamburg"},
      {1, "NAME", "M\x81ller"},
      {1, "ORT", "K\x94ln"},
      {2, "NAME", "Stra\xe1mann"},
      {2, "VORNAME", ""},
      {3, "NAME", "VON DER LIND"},  // cut by the writer to the field's 12
      {0, "BETRAG", "   12.50"},   // numbers are right-aligned: leading blanks stay
      {1, "BETRAG", "   -3.00"},
      {4, "NUMMER", "   5"},
      {4, "PLZ", ""},
  };
  for (auto &c : cases) {
    char buf[64];
    memset(buf, 'x', sizeof buf);
    ASSERT_EQ(db.readc(c.record, db.findfeld(c.field), buf), 0) << c.field;
    EXPECT_STREQ(buf, c.expected) << c.record << " " << c.field;
  }
  char raw[12];
  ASSERT_EQ(db.read(0, 0, raw), 0);
  EXPECT_EQ(std::string(raw, 12), "MUELLER     ");
  EXPECT_EQ(db.close(), 0);
  EXPECT_EQ(db.fd, -1);
  EXPECT_EQ(db.read(0, 0, raw), 1);
}

TEST(dbase, outOfRangeRecordsAndFields) {
  dbaset db;
  ASSERT_EQ(db.open(fixture("kunden.dbf").c_str()), 0);
  struct {
    uint32_t record;
    int field;
  } cases[] = {{5, 0}, {0xFFFFFFFF, 0}, {0, -1}, {0, 6}, {0, 1000}};
  for (auto &c : cases) {
    char buf[32] = "unchanged";
    EXPECT_EQ(db.read(c.record, c.field, buf), 1) << c.record << " " << c.field;
    EXPECT_STREQ(buf, "unchanged");
    EXPECT_EQ(db.readc(c.record, c.field, buf), 1);
    EXPECT_STREQ(buf, "");
  }
  dbaset empty;
  ASSERT_EQ(empty.open(fixture("leer.dbf").c_str()), 0);
  EXPECT_EQ(empty.records, 0u);
  char buf[16];
  EXPECT_EQ(empty.readc(0, 0, buf), 1);
}

// read and readc never write more than the buffer size they are given,
// however long the field.
TEST(dbase, copiesAreBoundedByTheBuffer) {
  dbaset db;
  ASSERT_EQ(db.open(fixture("kunden.dbf").c_str()), 0);
  char buf[16];
  memset(buf, '#', sizeof buf);
  ASSERT_EQ(db.read(1, 3, buf, 3), 0);  // ORT, 20 bytes, into 3
  EXPECT_EQ(std::string(buf, 4), "K\x94l#");
  memset(buf, '#', sizeof buf);
  ASSERT_EQ(db.readc(0, 0, buf, 5), 0);  // NAME into 5: 4 characters and the null
  EXPECT_EQ(std::string(buf, 6), std::string("MUEL\0#", 6));
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(db.readc(0, 0, buf, 0), 1);
  EXPECT_EQ(buf[0], '#');
}

// Variants of a good file that do not fit themselves: open refuses each.
TEST(dbase, openRefusesInconsistentFiles) {
  std::string good = testroot::slurp(fixture("kunden.dbf"));
  ASSERT_EQ(good.size(), 526u);
  auto set16 = [](std::string s, size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
    return s;
  };
  auto set32 = [](std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  unsigned hlen = 32 + 6 * 32 + 1, rlen = 60;
  std::string noterminator = good;
  noterminator[hlen - 1] = ' ';
  std::string wider = good;
  wider[32 + 16] = 13;  // NAME one byte longer than the records leave room for
  struct {
    std::string content;
    const char *why;
  } cases[] = {
      {"", "empty file"},
      {good.substr(0, 31), "header cut short"},
      {good.substr(0, 100), "descriptors cut short"},
      {good.substr(0, hlen + 4 * rlen), "fewer records than counted"},
      {std::string(1, '\x04') + good.substr(1), "version 4"},
      {std::string(1, '\x30') + good.substr(1), "version byte 0x30"},
      {set32(good, 4, 6), "record count one too high"},
      {set32(good, 4, 0xFFFFFFFF), "huge record count"},
      {set16(good, 8, 0xFFFF), "header length beyond the file"},
      {set16(good, 8, 32), "header length without room for descriptors"},
      {set16(good, 8, 33), "header length holding no field"},
      {set16(good, 8, hlen - 1), "terminator outside the header"},
      {noterminator, "descriptors not ended by 0x0D"},
      {set16(good, 10, rlen + 1), "record length above the field lengths"},
      {set16(good, 10, rlen - 1), "record length below the field lengths"},
      {wider, "field lengths beyond the record length"},
  };
  testroot root;
  for (auto &c : cases) {
    root.put("t.dbf", c.content);
    dbaset db;
    EXPECT_EQ(db.open((root.dir + "t.dbf").c_str()), 1) << c.why;
    EXPECT_EQ(db.fd, -1) << c.why;
    EXPECT_EQ(db.nfields, 0) << c.why;
  }
  // The untouched file, and one with the end-of-file byte missing, are fine.
  root.put("t.dbf", good);
  dbaset db;
  EXPECT_EQ(db.open((root.dir + "t.dbf").c_str()), 0);
  root.put("u.dbf", good.substr(0, good.size() - 1));
  EXPECT_EQ(db.open((root.dir + "u.dbf").c_str()), 0);
  EXPECT_EQ(db.records, 5u);
}

TEST(dbase, openRefusesWhatIsNoRegularFile) {
  testroot root;
  std::string good = testroot::slurp(fixture("kunden.dbf"));
  root.put("real.dbf", good);
  ASSERT_EQ(symlink((root.dir + "real.dbf").c_str(), (root.dir + "link.dbf").c_str()), 0);
  root.mkdirs("dir.dbf");
  ASSERT_EQ(mkfifo((root.dir + "fifo.dbf").c_str(), 0600), 0);
  dbaset db;
  for (const char *name : {"missing.dbf", "link.dbf", "dir.dbf", "fifo.dbf"})
    EXPECT_EQ(db.open((root.dir + name).c_str()), 1) << name;
  // A failed open leaves nothing of a file opened before.
  ASSERT_EQ(db.open((root.dir + "real.dbf").c_str()), 0);
  EXPECT_EQ(db.open((root.dir + "missing.dbf").c_str()), 1);
  EXPECT_EQ(db.fd, -1);
  EXPECT_EQ(db.findfeld("NAME"), -1);
}

// A file cut short after it was opened: reading a record past the new end
// fails instead of giving stale or foreign bytes.
TEST(dbase, fileShortenedAfterOpen) {
  testroot root;
  std::string good = testroot::slurp(fixture("kunden.dbf"));
  root.put("t.dbf", good);
  dbaset db;
  ASSERT_EQ(db.open((root.dir + "t.dbf").c_str()), 0);
  ASSERT_EQ(truncate((root.dir + "t.dbf").c_str(), 32 + 6 * 32 + 1 + 60), 0);
  char buf[32];
  EXPECT_EQ(db.readc(0, 0, buf), 0);
  EXPECT_STREQ(buf, "MUELLER");
  EXPECT_EQ(db.readc(3, 0, buf), 1);
}

}  // namespace
