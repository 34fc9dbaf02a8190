#include "zcreader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testroot.h"

namespace {

// The bytes left in f behind its position.
std::string rest(FILE* f) {
  std::string out;
  int c;
  while ((c = getc(f)) != EOF) out += static_cast<char>(c);
  return out;
}

TEST(readkennung, statusesKeysAndPositions) {
  std::string k100(100, 'K');
  struct row {
    std::string input;
    int status;
    std::string key;   // key on status 0
    std::string rest;  // bytes left behind the stream position
  } rows[] = {
      {"EMP: a\r\n", zcok, "EMP", " a\r\n"},            // stops directly behind the colon
      {"\r\nbody", zcok, "", "body"},                   // the empty line: on the first body byte
      {k100 + ":v", zcok, k100, "v"},                   // 100 bytes are accepted
      {k100 + "K:v", zcformat, "", ":v"},               // 101 are not
      {"", zcend, "", ""},                              // end before the first key byte
      {"\xFF" "ABC:", zcend, "", "ABC:"},               // the byte 0xFF counts as end of input
      {"EMP", zcformat, "", ""},                        // end inside the key
      {"E\xFF:", zcformat, "", ":"},                    // 0xFF inside the key
      {"E P: x", zcformat, "", "P: x"},                  // a space inside the key
      {"\x84MP: x", zcformat, "", "MP: x"},             // a byte 0x80 or above
      {": x\r\n", zcformat, "", " x\r\n"},              // a line starting with ":"
      {"EM\r\n: x", zcformat, "", "\n: x"},             // CR inside the key
      {"\rX", zcformat, "", ""},                        // CR without LF at the line start
      {"\tEMP: x", zcformat, "", "EMP: x"},             // no continuation lines
  };
  for (const row& r : rows) {
    FILE* f = memfile(r.input);
    char key[zcmaxkey + 1];
    memset(key, 'x', sizeof key);
    EXPECT_EQ(readkennung(f, key), r.status) << r.input;
    if (r.status == zcok) {
      EXPECT_EQ(key, r.key) << r.input;
    }
    EXPECT_EQ(rest(f), r.rest) << r.input;
    fclose(f);
  }
}

TEST(readinhalt, valuesAndLimits) {
  struct row {
    std::string input;  // the line behind the colon
    uint16_t max;
    int status;
    std::string value;
    std::string rest;
  } rows[] = {
      {"  abcdef\r\nNEXT", 3, zcok, "abc", "NEXT"},              // cut to max, line read to its end
      {"\t value with  blanks \r\n", 99, zcok, "value with  blanks ", ""},  // only leading blanks go
      {"\r\n", 99, zcok, "", ""},                                 // empty value
      {std::string("a\nb\0c\r\n", 7), 99, zcok, std::string("a\nb\0c", 5), ""},  // LF and NUL are ordinary bytes
      {"abc", 99, zcformat, "", ""},                              // end of input inside the line
      {"abc\rX", 99, zcformat, "", ""},                           // CR without LF
      {"abc\r", 99, zcformat, "", ""},                            // CR at the end of input
      {"abc\r\n", 0, zcok, "", ""},                               // maximum 0 keeps nothing
  };
  for (const row& r : rows) {
    FILE* f = memfile(r.input);
    char value[128];
    EXPECT_EQ(readinhalt(f, value, r.max), r.status) << r.input;
    if (r.status == zcok) {
      EXPECT_EQ(std::string(value, r.value.size() + 1), r.value + '\0') << r.input;
    }
    EXPECT_EQ(rest(f), r.rest) << r.input;
    fclose(f);
  }
}

TEST(skipinhalt, andCopyinhalt) {
  struct row {
    std::string input;
    int status;
    std::string copied;  // what copyinhalt writes
    std::string rest;    // left behind by both
  } rows[] = {
      {"  a b\r\nNEXT", zcok, "  a b\r\n", "NEXT"},  // blanks are copied
      {"\r\n", zcok, "\r\n", ""},                     // empty value
      {"a\nb\r\n", zcok, "a\nb\r\n", ""},             // LF inside the value
      {"ab\rX", zcformat, "ab\r\n", ""},              // CR without LF: the LF is written all the same
      {"abc", zcformat, "abc", ""},                   // end of input before the CR
  };
  for (const row& r : rows) {
    FILE* f = memfile(r.input);
    EXPECT_EQ(skipinhalt(f), r.status) << r.input;
    EXPECT_EQ(rest(f), r.rest) << r.input;
    fclose(f);

    f = memfile(r.input);
    FILE* out = tmpfile();
    EXPECT_EQ(copyinhalt(f, out), r.status) << r.input;
    EXPECT_EQ(rest(f), r.rest) << r.input;
    rewind(out);
    EXPECT_EQ(rest(out), r.copied) << r.input;
    fclose(out);
    fclose(f);
  }
}

TEST(readkennung, scansAWholeHeader) {
  FILE* f = memfile("ABS: a@b\r\nBET:\tHallo\r\nLEN: 3\r\n\r\nxyzNEXT");
  char key[zcmaxkey + 1], value[100];
  std::string seen;
  while (readkennung(f, key) == zcok && key[0]) {
    ASSERT_EQ(readinhalt(f, value, 99), zcok);
    seen += std::string(key) + "=" + value + ";";
  }
  EXPECT_EQ(seen, "ABS=a@b;BET=Hallo;LEN=3;");
  EXPECT_EQ(rest(f), "xyzNEXT");
  fclose(f);
}

TEST(readpufferline, lines) {
  std::string longvalue(3000, 'v');
  struct row {
    std::string input;
    uint16_t size;
    int status;
    std::string key;
    std::string value;
  } rows[] = {
      {"Key :  v\r\n", 100, zcok, "Key ", "v"},           // the key keeps its blank, blanks after ":" go
      {"X\r\n", 100, zcok, "", ""},                       // one character: the empty line
      {"\n", 100, zcok, "", ""},                          // LF alone
      {"\r\n", 100, zcok, "", ""},                        // CR LF alone
      {"", 100, zcend, "", ""},                           // end of input
      {"no colon\n", 100, zcformat, "", ""},              // no separator
      {"A:b\rc\r\r\n", 100, zcok, "A", "b\rc"},           // inner CR kept, CRs at the end stripped
      {"A:b", 100, zcok, "A", "b"},                       // last line without line end
      {"A:abcdef\n", 4, zcok, "A", "abc"},                // value cut to size - 1
      {"A:abc\n", 1, zcok, "A", ""},                      // size 1: room for the terminator only
      {std::string(150, 'k') + ":v\n", 100, zcok, std::string(99, 'k'), "v"},  // key cut to 99
      {"A:" + longvalue + "\n", 2000, zcok, "A", longvalue.substr(0, 1996)},  // 1998 bytes per line
  };
  for (const row& r : rows) {
    FILE* f = memfile(r.input);
    char key[100], value[2000];
    EXPECT_EQ(readpufferline(f, key, value, r.size), r.status) << r.input.substr(0, 20);
    if (r.status == zcok) {
      EXPECT_EQ(key, r.key) << r.input.substr(0, 20);
      EXPECT_EQ(value, r.value) << r.input.substr(0, 20);
    }
    fclose(f);
  }
}

TEST(readpufferline, overlongLineComesBackInPieces) {
  std::string line = "A:" + std::string(1996, 'x') + "B:rest\n";
  FILE* f = memfile(line);
  char key[100], value[2000];
  ASSERT_EQ(readpufferline(f, key, value, sizeof value), zcok);
  EXPECT_EQ(std::string(value), std::string(1996, 'x'));
  ASSERT_EQ(readpufferline(f, key, value, sizeof value), zcok);
  EXPECT_STREQ(key, "B");
  EXPECT_STREQ(value, "rest");
  EXPECT_EQ(readpufferline(f, key, value, sizeof value), zcend);
  fclose(f);
}

// Runs parsezcline over a buffer that ends exactly where text ends (a copy
// on the heap, so reading past it shows under the address sanitizer).
struct parsed {
  int status;
  std::string key, value;
  size_t next;  // offset of line.next
};
parsed parse(const std::string& text) {
  char* buf = new char[text.size() + 1];
  memcpy(buf, text.data(), text.size());
  zclinet line;
  int rc = parsezcline(buf, buf + text.size(), line);
  parsed p{rc, std::string(line.key, line.keylen), std::string(line.value, line.valuelen),
           static_cast<size_t>(line.next - buf)};
  delete[] buf;
  return p;
}

TEST(parsezcline, lineRules) {
  struct row {
    std::string input;
    int status;
    std::string key, value;
    size_t next;
  } rows[] = {
      {"EMP: a@b\r\nX", zcok, "EMP", "a@b", 10},          // blanks behind the colon are skipped
      {"EMP:\r\n", zcok, "EMP", "", 6},                   // empty value starts at the CR
      {"\r\nbody", zcend, "", "", 2},                     // the empty line ends the header
      {"\t\x84k:v\r\n", zcok, "\t\x84k", "v", 7},         // TAB and high bytes start a key
      {"ab\r\ncd: v\r\n", zcok, "ab\r\ncd", "v", 11},     // a line without colon runs on
      {": v\r\n", zcformat, "", "", 0},                   // ":" at the line start
      {" k: v\r\n", zcformat, "", "", 0},                 // blank at the line start
      {"\rX", zcformat, "", "", 0},                       // CR without LF at the line start
      {"k: v\rX\r\n", zcformat, "", "", 0},               // CR without LF behind the value
      {"k: v\r", zcformat, "", "", 0},                    // buffer ends behind the CR
      {"k: v", zcformat, "", "", 0},                      // buffer ends inside the value
      {"k:  ", zcformat, "", "", 0},                      // buffer ends inside the blanks
      {"key", zcformat, "", "", 0},                       // buffer ends inside the key
      {"\r", zcformat, "", "", 0},                        // buffer ends behind a lone CR
      {"", zcformat, "", "", 0},                          // empty buffer
  };
  for (const row& r : rows) {
    parsed p = parse(r.input);
    EXPECT_EQ(p.status, r.status) << r.input;
    EXPECT_EQ(p.next, r.next) << r.input;
    if (r.status == zcok) {
      EXPECT_EQ(p.key, r.key) << r.input;
      EXPECT_EQ(p.value, r.value) << r.input;
    }
  }
}

TEST(zcmessageextent, messages) {
  struct row {
    std::string input;
    int result;
    size_t headerlen, bodylen;
  } rows[] = {
      {"EMP: a\r\nLEN: 3\r\n\r\nabcNEXT", 0, 18, 3},     // the next message follows the body
      {"LEN:\t0\r\n\r\nNEXT", 0, 10, 0},                 // empty body
      {"len: 1\r\nLEN: +2\r\n\r\nab", 0, 19, 2},         // the last LEN counts, any case, a sign
      {"LEN:  7x\r\n\r\n1234567", 0, 12, 7},             // reading stops at the first non-digit
      {"LEN: 4\r\n\r\nabc", 1, 0, 0},                    // body runs past the buffer end
      {"EMP: a\r\n\r\n", 1, 0, 0},                       // no LEN
      {"LEN: -1\r\n\r\n", 1, 0, 0},                      // negative
      {"LEN: 99999999999999999999999\r\n\r\n", 1, 0, 0},  // huge
      {"LEN: 0\r\nEMP: a", 1, 0, 0},                     // header cut off by the buffer end
      {"", 1, 0, 0},                                     // empty buffer
  };
  for (const row& r : rows) {
    char* buf = new char[r.input.size() + 1];
    memcpy(buf, r.input.data(), r.input.size());
    size_t headerlen = 99, bodylen = 99;
    EXPECT_EQ(zcmessageextent(buf, buf + r.input.size(), headerlen, bodylen), r.result) << r.input;
    if (r.result == 0) {
      EXPECT_EQ(headerlen, r.headerlen) << r.input;
      EXPECT_EQ(bodylen, r.bodylen) << r.input;
    }
    delete[] buf;
  }
}

}  // namespace
