/*
 * Unit tests for the util.h helpers, written with gtest: bounded text copies, the configuration
 * line reader, code page 437 case mapping, CRC-32, base-36 and hex numbers, wildcard matching,
 * character classes, domain, message id and sender checks, 16-bit word fill and copy, and the file
 * helpers. checkjoker is also compared with a plain recursive matcher over pseudo-random small
 * patterns. memfile from testroot.h supplies a stdio stream holding a given text. testroot
 * supplies a scratch directory with put, get and mkdirs, and each file test builds its own.
 */
#include "util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "testroot.h"

namespace {

// buf has 6 bytes, so the template overloads cut at 5. Filling it with 'x' first means a passing
// STREQ proves that textcopy wrote the terminator itself. Example: "abc" plus "defgh" becomes
// "abcde", length 5.
TEST(textcopy, cutsAtMaxAndTerminates) {
  char buf[6];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(textcopy(buf, "abcdefgh"), 5u);
  EXPECT_STREQ(buf, "abcde");
  // The explicit max of 1 copies a single byte, even though buf has room for more.
  EXPECT_EQ(textcopy(buf, "ab", 1), 1u);
  EXPECT_STREQ(buf, "a");
  EXPECT_EQ(textcopy(buf, nullptr), 0u);
  EXPECT_STREQ(buf, "");
  textcopy(buf, "abc");
  EXPECT_EQ(textappend(buf, "defgh"), 5u);
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(textappend(buf, "z"), 5u);  // full: nothing more fits
  char out[8];
  // "abcdef-42" has nine characters. With max 7 it is cut to "abcdef-", and 7 is returned as the
  // length now in out, not the length the full text would have had.
  EXPECT_EQ(textprintf(out, 7, "%s-%d", "abcdef", 42), 7u);
  EXPECT_STREQ(out, "abcdef-");
}

// One readconfigline case: the input text, the expected return code, the expected key and value,
// and a reason that is printed when the case fails.
struct configcase {
  const char *input;
  int result;
  const char *key;
  const char *value;
  const char *why;
};

// The cases show that key and value are cleared on results 1 and 2 as well. The empty file and the
// comment-only file both give 1 with empty texts. A CR inside the value ends it, so "a\rb" gives
// "a".
TEST(configline, lineRules) {
  const configcase cases[] = {
      {"Key = Value\n", 0, "Key", "Value", "blanks around the separator"},
      {"Key:Value\n", 0, "Key", "Value", "colon separator"},
      {"  Key=Value  \n", 0, "Key", "Value", "leading and trailing blanks"},
      {"\tKey\t=\tValue\t\r\n", 0, "Key", "Value", "tabs and CR LF"},
      {"Key=a=b\n", 0, "Key", "a=b", "only the first separator counts"},
      {"Key:a=b\n", 0, "Key", "a=b", "first separator of either kind"},
      {"Key=\n", 0, "Key", "", "empty value"},
      {"=value\n", 0, "", "value", "empty key is returned, callers skip it"},
      {"# comment\n; other\n\n   \nK=V", 0, "K", "V", "comments, blank lines, no final LF"},
      {"no separator\nK=V\n", 2, "", "", "line without separator"},
      {"", 1, "", "", "empty file"},
      {"# only a comment\n", 1, "", "", "nothing but a comment"},
      {"K=a\rb\n", 0, "K", "a", "cut at the first CR"},
  };
  // Each case gets a fresh stream, and key and value are preset to "junk", so an expected ""
  // proves readconfigline wrote that empty text.
  for (const auto &c : cases) {
    FILE *f = memfile(c.input);
    char key[901] = "junk", value[901] = "junk";
    // max 900 with 901-byte buffers, so no case here reaches the cut.
    EXPECT_EQ(readconfigline(f, key, value, 900), c.result) << c.why;
    EXPECT_STREQ(key, c.key) << c.why;
    EXPECT_STREQ(value, c.value) << c.why;
    fclose(f);
  }
}

// The blanks around "=" are dropped first, then each side is cut to 4 bytes: "abcdefgh" gives
// "abcd", and "0123456789" gives "0123".
TEST(configline, cutsKeyAndValueToMax) {
  FILE *f = memfile("abcdefgh = 0123456789\n");
  char key[5], value[5];
  EXPECT_EQ(readconfigline(f, key, value, 4), 0);
  EXPECT_STREQ(key, "abcd");
  EXPECT_STREQ(value, "0123");
  fclose(f);
}

TEST(configline, longLineIsReadInPieces) {
  // 950 characters without separator: the first 899 form one piece, the
  // rest ("...=x") the next.
  std::string line(899, 'a');
  // Adds 49 'b's, then the separator and the value, behind the 899 'a's.
  line += "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb=x\n";
  FILE *f = memfile(line);
  char key[901], value[901];
  // The first piece is the 899 'a's with no separator, which gives 2.
  EXPECT_EQ(readconfigline(f, key, value, 900), 2);
  // The second call reads the rest of the same physical line as an entry of its own: key of 49
  // 'b's, value "x".
  EXPECT_EQ(readconfigline(f, key, value, 900), 0);
  EXPECT_EQ(std::string(key), std::string(49, 'b'));
  EXPECT_STREQ(value, "x");
  fclose(f);
}

// Each row gives a byte, its expected upcase and its expected dncase. Accented letters other than
// the umlauts upcase to a plain letter, and dncase leaves them as they are.
TEST(cp437case, codepage437) {
  struct {
    unsigned char in, up, dn;
  } rows[] = {
      {'a', 'A', 'a'}, {'Z', 'Z', 'z'}, {129, 154, 129},  // ü Ü
      {154, 154, 129},                                    // Ü back to ü
      {132, 142, 132}, {142, 142, 132},                   // ä Ä
      {148, 153, 148}, {153, 153, 148},                   // ö Ö
      {130, 144, 130}, {144, 144, 144},                   // é É (É has no lower mapping)
      {131, 'A', 131}, {133, 'A', 133}, {160, 'A', 160},  // â à á
      {134, 143, 134}, {135, 128, 135},                   // å ç
      {136, 'E', 136}, {137, 'E', 137}, {138, 'E', 138},  // ê ë è
      {139, 'I', 139}, {140, 'I', 140}, {141, 'I', 141}, {161, 'I', 161},
      {145, 146, 145},                                    // æ
      {147, 'O', 147}, {149, 'O', 149}, {162, 'O', 162},
      {150, 'U', 150}, {151, 'U', 151}, {163, 'U', 163},
      {152, 'Y', 152}, {164, 165, 164},                   // ÿ ñ
      {225, 225, 225},                                    // ß both ways
      {'1', '1', '1'}, {0, 0, 0}, {255, 255, 255},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(upcase(r.in), r.up) << int(r.in);
    EXPECT_EQ(dncase(r.in), r.dn) << int(r.in);
  }
  // dnstring lowers both the umlaut (142 to 132) and the ASCII capitals.
  char s1[] = "\x8eRGER";  // ÄRGER
  EXPECT_STREQ(dnstring(s1), "\x84rger");
  char s2[] = "caf\x82";  // café
  EXPECT_STREQ(upstring(s2), "CAF\x90");
  // upcase drops the accent of à (133) and gives plain 'A'.
  char s3[] = "\x85";  // à
  EXPECT_STREQ(upstring(s3), "A");
}

// 0x352441C2 is the standard CRC-32 of "abc".
TEST(utilchecksum, crc32) {
  EXPECT_EQ(str2crc("abc"), 0x352441C2u);
  EXPECT_EQ(str2crc(""), 0u);
  EXPECT_EQ(str2icrc("ABC"), str2crc("abc"));
  // str2icrc runs every byte through dncase first, so Ä (142) counts as ä (132).
  EXPECT_EQ(str2icrc("\x8e" "rger"), str2crc("\x84rger"));  // Ärger / ärger
  // str2crc keeps case, so the two spellings differ.
  EXPECT_NE(str2crc("ABC"), str2crc("abc"));
}

TEST(utilnumbers, num2strAndDecodehex) {
  char buf[16];
  // 35 is the digit 'Z', padded with zeros to "00Z". 36^3 is "1000" in base 36, so only "000" is
  // kept. 36^3 - 1 is "ZZZ".
  EXPECT_STREQ(num2str(35, buf, 3), "00Z");
  EXPECT_STREQ(num2str(36 * 36 * 36, buf, 3), "000");  // only the last digits
  EXPECT_STREQ(num2str(36 * 36 * 36 - 1, buf, 3), "ZZZ");
  EXPECT_STREQ(num2str(10, buf, 1), "A");
  // Width 0 writes only the terminator.
  EXPECT_STREQ(num2str(0, buf, 0), "");
  EXPECT_EQ(decodehex('0'), 0);
  EXPECT_EQ(decodehex('f'), 15);
  EXPECT_EQ(decodehex('F'), 15);
  EXPECT_EQ(decodehex('3', 'D'), 0x3D);
  EXPECT_EQ(decodehex('f', 'f'), 255);
}

// Each row gives pattern, text, ignorecase and the expected result of checkjoker.
TEST(checkjoker, patterns) {
  struct {
    const char *pattern, *text;
    int ignorecase, match;
  } rows[] = {
      {"*.zip", "DATA.ZIP", 1, 1},  // case ignored
      {"*.zip", "DATA.ZIP", 0, 0},  // case counts
      {"*.zip", "data.zip", 0, 1},
      {"a?c", "abc", 0, 1},
      {"a?c", "ac", 0, 0},   // "?" needs a character
      {"a*", "a", 0, 1},     // final "*" matches nothing
      {"a**", "a", 0, 0},    // inner "*" needs text left
      {"*", "", 0, 1},
      {"", "", 0, 1},
      {"", "x", 0, 0},
      {"abc", "ab", 0, 0},   // text ends first
      {"ab", "abc", 0, 0},   // pattern ends first
      {"a*c*e", "abcde", 0, 1},
      {"a*c*e", "abcdf", 0, 0},
      {"*b", "aab", 0, 1},
      {"\x84*", "\x8e" "x", 1, 1},  // ä matches Ä with ignorecase
  };
  for (const auto &r : rows)
    EXPECT_EQ(checkjoker(r.pattern, r.text, r.ignorecase), r.match)
        << r.pattern << " / " << r.text << " / " << r.ignorecase;
}

// The plain recursive matching, as a reference for the remembering one.
int naivejoker(const char *pattern, const char *text) {
  while (*pattern != '*') {
    if (*pattern == '?') {
      if (!*text) return 0;
    } else {
      if (*pattern != *text) return 0;
      // The bytes are equal here, so a null pattern byte means the text has ended too.
      if (!*pattern) return 1;
    }
    pattern++;
    text++;
  }
  // A final "*" matches the rest of the text, even when it is empty.
  if (!pattern[1]) return 1;
  // An inner "*" needs at least one character left, as in the "a**" / "a" row.
  if (!*text) return 0;
  // The star takes zero or more characters, and the rest of the pattern is tried at each remaining
  // text position.
  for (; *text; text++)
    if (naivejoker(pattern + 1, text)) return 1;
  return 0;
}

// Runs 20000 rounds of random patterns over "ab*?" and texts over "ab", each 0 to 7 long, and
// checks that checkjoker gives the same result as naivejoker. The fixed seed makes every run test
// the same cases.
TEST(checkjoker, sameAsPlainRecursionOnAllSmallCases) {
  const char alphabet[] = "ab*?";
  unsigned seed = 1;
  for (int round = 0; round < 20000; round++) {
    std::string pattern, text;
    // A linear congruential step. Its higher bits give the lengths and the characters.
    seed = seed * 1103515245 + 12345;
    // Bits 16-18 give the pattern length and bits 20-22 the text length, so each lies in 0..7.
    int plen = seed >> 16 & 7, tlen = seed >> 20 & 7;
    for (int i = 0; i < plen; i++) {
      seed = seed * 1103515245 + 12345;
      pattern += alphabet[seed >> 16 & 3];
    }
    for (int i = 0; i < tlen; i++) {
      seed = seed * 1103515245 + 12345;
      // & 1 restricts the text to 'a' and 'b', so a text never holds "*" or "?".
      text += alphabet[seed >> 16 & 1];
    }
    ASSERT_EQ(checkjoker(pattern.c_str(), text.c_str(), 0), naivejoker(pattern.c_str(), text.c_str()))
        << pattern << " / " << text;
  }
}

// Patterns of many "*" against a name that cannot match: plain recursion
// would try every way to split the name among the stars.
TEST(checkjoker, manyStarsEnd) {
  std::string stars(200, '*');
  // The pattern's last byte 0xA0 (á) upcases to 'A', but the text's upcased last byte is 'G', so
  // no split of the text among the 200 stars can match.
  EXPECT_EQ(checkjoker((stars + "\xa0").c_str(), "hans.isdn.example.org", 1), 0);
  std::string pairs;
  // "*a" repeated 100 times needs at least 100 'a's, so 99 fail and 200 match.
  for (int i = 0; i < 100; i++) pairs += "*a";
  EXPECT_EQ(checkjoker(pairs.c_str(), std::string(99, 'a').c_str(), 0), 0);
  EXPECT_EQ(checkjoker(pairs.c_str(), std::string(200, 'a').c_str(), 0), 1);
}

TEST(utilstrings, stripAndCharClasses) {
  // A mix of blanks and tabs is removed. A text of only blanks becomes empty.
  char s[] = "text \t \t";
  EXPECT_STREQ(stripendingblanks(s), "text");
  char e[] = "  ";
  EXPECT_STREQ(stripendingblanks(e), "");
  EXPECT_TRUE(netzcharisok('a'));
  EXPECT_TRUE(netzcharisok('Z'));
  EXPECT_TRUE(netzcharisok('7'));
  EXPECT_TRUE(netzcharisok('-'));
  // "_" is allowed only in board names.
  EXPECT_FALSE(netzcharisok('_'));
  EXPECT_FALSE(netzcharisok('.'));
  // Bytes above ASCII are rejected, even letters of code page 437.
  EXPECT_FALSE(netzcharisok(0x84));
  EXPECT_TRUE(brettcharisok('/'));
  EXPECT_TRUE(brettcharisok('_'));
  EXPECT_TRUE(brettcharisok('-'));
  EXPECT_FALSE(brettcharisok('.'));
  EXPECT_FALSE(brettcharisok(' '));
  EXPECT_FALSE(brettcharisok(0x81));
}

// Each row gives domain, list and the expected checkdomain result: 0 when an entry is a prefix of
// the domain.
TEST(checkdomain, prefixLists) {
  struct {
    const char *domain, *list;
    int result;
  } rows[] = {
      {"example.org", "foo.de; .example.org", 0},  // second entry, its "." dropped
      {"example.org", "example.org.uk", 1},        // entry longer than the domain
      {"example.org", "", 1},                      // empty list
      {"example.organic", "example.org", 0},       // prefix is enough
      {".Example.ORG", "example.org", 0},          // domain "." dropped, case ignored
      {"example.org", "a.de,b.de\tEXAMPLE", 0},     // all separators
      {"example.org", " ; , ", 1},                 // separators only
      {"example.org", ".", 1},                     // entry empty after the "."
  };
  for (const auto &r : rows)
    EXPECT_EQ(checkdomain(r.domain, r.list), r.result) << r.domain << " / " << r.list;
}

TEST(checkmid, strictAndLax) {
  EXPECT_EQ(checkmid("abc@example.com", 0), 0);
  EXPECT_EQ(checkmid("abc example@x", 0), 1);  // blank
  EXPECT_EQ(checkmid("abcexample", 0), 1);     // no "@"
  EXPECT_EQ(checkmid("a\x81@x", 0), 1);        // byte above 127
  EXPECT_EQ(checkmid("a\x7f@x", 0), 0);        // 127 is allowed
  EXPECT_EQ(checkmid("", 0), 1);
  EXPECT_EQ(checkmid("no at sign", 1), 0);
  EXPECT_EQ(checkmid("", 1), 1);
}

TEST(checkabscharset, strictAndLax) {
  struct {
    const char *abs;
    int lax, result;
  } rows[] = {
      {"user@example.com", 0, 0},
      {"user@example.com (Hans Meier)", 0, 0},   // trailing comment
      {"user@example.com (a@b (c)", 0, 0},       // comment holds anything but ")"
      {"userexample.com", 0, 1},                 // no "@"
      {"us er@example.com", 0, 1},               // blank in the local part
      {"user@example.com (Hans) x", 0, 1},       // text after the comment
      {"user@example.com (Hans", 0, 1},          // comment not closed
      {"user@example.com  (Hans)", 0, 1},        // two blanks
      {"user@example.com Hans", 0, 1},           // comment without parentheses
      {"us<er@example.com", 0, 1},               // "<" in the local part
      {"us\"er@example.com", 0, 1},              // double quote
      {"us\\er@example.com", 0, 1},              // backslash
      {"user@exa_mple.com", 0, 1},               // "_" in the domain
      {"user@", 0, 1},                           // empty domain
      {"@example.com", 0, 1},                    // empty local part
      {"u\x81@example.com", 0, 1},               // byte above 126
      {"a!#$%&'*+-=?^_`{|}~@x-y.z", 0, 0},       // the allowed specials
      {"u\x81@exa mple", 1, 0},                  // lax: high bytes and blanks pass
      {"user\t@x", 1, 1},                        // lax: control character
      {"user\x7f@x", 1, 1},                      // lax: DEL
  };
  for (const auto &r : rows) EXPECT_EQ(checkabscharset(r.abs, r.lax), r.result) << r.abs;
}

// The fill starts at buf + 1 with count 3. buf[0] and buf[4] stay 0, which shows that count counts
// 16-bit words.
TEST(utilwords, memsetwAndMemcpyw) {
  uint16_t buf[5] = {0, 0, 0, 0, 0};
  memsetw(buf + 1, 0xBEEF, 3);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 0xBEEF);
  EXPECT_EQ(buf[3], 0xBEEF);
  EXPECT_EQ(buf[4], 0);
  uint16_t dst[3] = {1, 1, 1};
  // Two words are 4 bytes, so dst[2] keeps its 1.
  memcpyw(dst, buf + 1, 2);
  EXPECT_EQ(dst[0], 0xBEEF);
  EXPECT_EQ(dst[1], 0xBEEF);
  EXPECT_EQ(dst[2], 1);
}

TEST(utilfiles, filetAndFilelength) {
  testroot root;
  root.put("data", "hello");
  filet f;
  // A failed open leaves f closed. Otherwise the next open would be the open-twice internal error.
  EXPECT_EQ(f.open((root.dir + "missing").c_str(), "rb"), 1);
  ASSERT_EQ(f.open((root.dir + "data").c_str(), "rb"), 0);
  char buf[10];
  // 10 bytes are asked for but the file has 5. The short read also sets end of file.
  EXPECT_EQ(f.read(buf, sizeof buf), 5u);
  EXPECT_TRUE(f.eof());
  EXPECT_EQ(filelength(fileno(f.file)), 5);
  f.close();
  // A second close ends the process. The death test expects "Interner Fehler" in its output.
  EXPECT_DEATH(f.close(), "Interner Fehler");
  EXPECT_EQ(filelength((root.dir + "data").c_str()), 5);
  // A missing file gives 0, not -1.
  EXPECT_EQ(filelength((root.dir + "missing").c_str()), 0);
  int fd = open((root.dir + "data").c_str(), O_RDONLY);
  // Position 2 is set so the test can show that filelength(fd) restores it.
  lseek(fd, 2, SEEK_SET);
  EXPECT_EQ(filelength(fd), 5);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 2);  // position unchanged
  close(fd);
}

// Opening an already open filet must end the process with a message naming filet::open.
TEST(utilfiles, filetOpenTwiceIsInternalError) {
  testroot root;
  root.put("data", "x");
  filet f;
  ASSERT_EQ(f.open((root.dir + "data").c_str(), "rb"), 0);
  EXPECT_DEATH(f.open((root.dir + "data").c_str(), "rb"), "Interner Fehler: filet::open");
}

TEST(utilfiles, readtextconfigfile) {
  testroot root;
  // The comment lines, the line starting with a blank and the empty line are dropped. The CR of
  // "second\r\n" is dropped, and "third" has no final LF.
  root.put("list", "first\n#comment\n;comment\n indented\n\nsecond\r\nthird");
  char *buf = readtextconfigfile((root.dir + "list").c_str());
  ASSERT_NE(buf, nullptr);
  // Each kept line is followed by a null, then one more null ends the list: 20 bytes.
  EXPECT_EQ(std::string(buf, 20), std::string("first\0second\0third\0\0", 20));
  free(buf);
  EXPECT_EQ(readtextconfigfile((root.dir + "missing").c_str()), nullptr);
  root.put("empty", "");
  // An empty file still gives a buffer, holding only the final null.
  buf = readtextconfigfile((root.dir + "empty").c_str());
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(buf[0], 0);
  free(buf);
}

TEST(utilfiles, filecopyStreams) {
  std::string data(150000, 'x');
  // Bytes i*7 differ from place to place, so a misplaced chunk would show. 140000 bytes need three
  // 64000-byte buffer fills.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
  FILE *in = memfile(data);
  FILE *out = tmpfile();
  EXPECT_EQ(filecopy(in, out, 140000), 0);
  EXPECT_EQ(ftell(out), 140000);
  rewind(out);
  std::string got(140000, 0);
  ASSERT_EQ(fread(&got[0], 1, got.size(), out), got.size());
  EXPECT_EQ(got, data.substr(0, 140000));
  // Input ends early: ends and reports 1.
  EXPECT_EQ(filecopy(in, out, 20000), 1);
  // Copying 0 bytes succeeds at once.
  EXPECT_EQ(filecopy(in, out, 0), 0);
  fclose(in);
  fclose(out);
}

TEST(utilfiles, filecopyDescriptors) {
  testroot root;
  // 65000 bytes is more than one buffer fill of 64000.
  root.put("in", std::string(70000, 'a'));
  int in = open((root.dir + "in").c_str(), O_RDONLY);
  int out = open((root.dir + "out").c_str(), O_WRONLY | O_CREAT, 0600);
  EXPECT_EQ(filecopy(in, out, 65000), 0);
  EXPECT_EQ(filecopy(in, out, 10000), 1);  // only 5000 left
  close(out);
  // 70000 shows that the 5000 bytes left were still written before filecopy reported 1.
  EXPECT_EQ(filelength((root.dir + "out").c_str()), 70000);
  out = open((root.dir + "out").c_str(), O_RDONLY);
  lseek(in, 0, SEEK_SET);
  // out is open read-only here, so the write fails.
  EXPECT_EQ(filecopy(in, out, 10), 1);  // writing to a read-only descriptor
  close(in);
  close(out);
}

TEST(utilfiles, checkload) {
  // A limit of 0 always gives 0. The whole part of a load never reaches 1000000, so the second
  // call gives 0 whether or not /proc/loadavg can be read.
  EXPECT_EQ(checkload(0), 0);
  EXPECT_EQ(checkload(1000000), 0);
}

// Only a regular file is opened; a link, FIFO or directory is refused at
// once (a FIFO without writer would otherwise block the reader for ever).
TEST(utilfiles, openregularRefusesEverythingButRegularFiles) {
  testroot root;
  root.put("plain", "x");
  const std::string d = root.dir;
  ASSERT_EQ(symlink((d + "plain").c_str(), (d + "link").c_str()), 0);
  ASSERT_EQ(mkfifo((d + "fifo").c_str(), 0600), 0);
  root.mkdirs("dir");
  struct row {
    const char *name;
    int error;  // 0: opened
  } rows[] = {{"plain", 0}, {"link", ELOOP}, {"fifo", EINVAL}, {"dir", EINVAL}, {"missing", ENOENT}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    // errno is reset so that the value checked is the one set by this call.
    errno = 0;
    int fd = openregular((d + r.name).c_str(), O_RDONLY);
    EXPECT_EQ(fd >= 0, r.error == 0);
    if (fd >= 0) {
      // The check is run with a non-blocking open, yet the descriptor handed back must be
      // blocking.
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
      close(fd);
    } else {
      EXPECT_EQ(errno, r.error);
    }
    // fopenregular must accept and refuse the same paths.
    FILE *f = fopenregular((d + r.name).c_str());
    EXPECT_EQ(f != nullptr, r.error == 0);
    if (f) fclose(f);
  }
}

// A stale file or a planted link of the name is replaced by a new file; the
// link's target is not touched.
TEST(utilfiles, createexclusiveReplacesStaleFilesAndLinks) {
  testroot root;
  const std::string d = root.dir;
  root.put("target", "keep");
  root.put("stale", "old");
  ASSERT_EQ(symlink((d + "target").c_str(), (d + "link").c_str()), 0);
  // "stale" is an existing file, "link" a symbolic link to target, and "new" does not exist yet.
  for (const char *name : {"stale", "link", "new"}) {
    SCOPED_TRACE(name);
    int fd = createexclusive((d + name).c_str(), 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "n", 1), 1);
    close(fd);
    struct stat st;
    ASSERT_EQ(lstat((d + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The expected 0600 holds only when the umask clears no owner bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(root.get(name), "n");
  }
  // target keeps "keep", which shows the link was removed, not followed.
  EXPECT_EQ(root.get("target"), "keep");
}

}  // namespace
