// MIME fields and the body writer: charset rules, the quoted-printable
// decoder, CR insertion, character conversion, and independence of chunking.
#include "mimebody.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "testing.h"

namespace {

using gwtest::filewith;
using gwtest::readall;

class mimetest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetsettings();
    initconvstate(state);
    state.output = tmpfile();
  }
  void TearDown() override {
    fclose(state.output);
    if (state.input) fclose(state.input);
  }
  std::string output() { return readall(state.output); }
  // Runs writebody over body with the current state; returns the output.
  std::string body(const std::string &data, long length = -1) {
    fclose(state.output);
    state.output = tmpfile();
    if (state.input) fclose(state.input);
    state.input = filewith(data);
    qpdecodert d;
    EXPECT_EQ(writebody(d, length < 0 ? long(data.size()) : length, state), 0);
    return output();
  }
  convstate state;
};

TEST_F(mimetest, ContentTypeCharsetRules) {
  struct {
    const char *value;
    const char *lines;        // written at once
    bool kept;                // content type remains for the closing lines
    bool convert;             // body goes through isotocp437
  } cases[] = {
      // ISO 8859-n is labelled and the type is expressed by the CHARSET line.
      {"text/plain; charset=iso-8859-1", "CHARSET:\tISO1\r\n", false, false},
      {"text/plain; charset=\"ISO-8859-2\"", "CHARSET:\tISO2\r\n", false, false},
      {"text/plain; charset=iso-8859-15", "CHARSET:\tISO1\r\n", false, false},
      {"text/plain; charset=\"iso-8859-1\"; format=flowed", "CHARSET:\tISO1\r\n", false, false},
      // US-ASCII needs no label; the body is converted.
      {"text/plain; charset=us-ascii", "", false, true},
      {"TEXT/PLAIN; charset=US-ASCII", "", false, true},
      // Other charsets and none at all: ISO1 label, type kept.
      {"text/plain; charset=utf-8", "CHARSET:\tISO1\r\n", true, false},
      {"text/plain", "CHARSET:\tISO1\r\n", true, false},
      {"text/plain; Charset=us-ascii", "CHARSET:\tISO1\r\n", true, false},
      // "iso-8859-" without its number names no ISO set.
      {"text/plain; charset=iso-8859-", "CHARSET:\tISO1\r\n", true, false},
      // Not text/plain (the type runs up to the ";" exactly).
      {"multipart/mixed; boundary=x", "", true, false},
      {"text/plain ; charset=us-ascii", "", true, false},
      {"text/html; charset=iso-8859-1", "", true, false},
  };
  for (const auto &c : cases) {
    fclose(state.output);
    state.output = tmpfile();
    resetconvstate(state);
    contenttypefield(state, c.value);
    EXPECT_EQ(output(), c.lines) << c.value;
    EXPECT_EQ(state.contenttype[0] != 0, c.kept) << c.value;
    if (c.kept) {
      EXPECT_STREQ(state.contenttype, c.value);
    }
    EXPECT_EQ(state.convertchars, c.convert) << c.value;
  }
}

TEST_F(mimetest, TransferEncodingsAndMimeVersion) {
  struct {
    const char *value;
    transferencodingt encoding;
    const char *lines;
  } cases[] = {
      {"Quoted-Printable", enc_quotedprintable, ""},
      {"BASE64", enc_base64, "U-Content-Transfer-Encoding:\tBASE64\r\n"},
      {"8bit", enc_8bit, ""},
      {"7BIT", enc_7bit, ""},
      {"binary", enc_none, ""},
      {"7bit", enc_7bit, ""},
      {"x-uuencode", enc_7bit, ""},  // unknown: the previous value stays
  };
  for (const auto &c : cases) {
    fclose(state.output);
    state.output = tmpfile();
    transferencodingfield(state, c.value);
    EXPECT_EQ(state.encoding, c.encoding) << c.value;
    EXPECT_EQ(output(), c.lines) << c.value;
  }
  mimeversionfield(state, std::string(300, '1').c_str());
  EXPECT_EQ(std::string(state.mimeversion), std::string(99, '1'));
  resetconvstate(state);
  EXPECT_EQ(state.encoding, enc_none);
  EXPECT_STREQ(state.mimeversion, "");
  EXPECT_TRUE(state.convertchars);
}

TEST_F(mimetest, BodyDecodingTable) {
  struct {
    bool qp;
    bool convert;
    std::string in;
    std::string out;  // without the LEN line
  } cases[] = {
      // Bare LF gets its CR; CR LF stays as it is.
      {false, true, "a\nb\n", "a\r\nb\r\n"},
      {false, true, "a\r\nb\r\n", "a\r\nb\r\n"},
      {false, true, "\n\n", "\r\n\r\n"},
      {false, true, "", ""},
      // ISO 8859-1 a-umlaut to code page 437, unless switched off.
      {false, true, "\xe4", "\x84"},
      {false, false, "\xe4", "\xe4"},
      // Without quoted-printable "=" is a byte like any other.
      {false, false, "=E4", "=E4"},
      // Soft line break and hex pairs.
      {true, false, "K=E4se=\r\nx", "K\xe4sex"},
      {true, true, "K=E4se=\r\nx", "K\x84sex"},
      {true, true, "=3d=3D", "=="},
      // "=" before a bare LF is lost, the line break stays.
      {true, true, "a=\nb", "a\r\nb"},
      // Broken sequences: the "=" (and a first digit) are lost.
      {true, true, "=4z", "z"},
      {true, true, "=Zy", "Zy"},
      {true, true, "=\rx", "x"},
      // Blanks after "=" are dropped.
      {true, true, "=  41", "A"},
      // Decoded line ends get the same CR treatment.
      {true, true, "a=0Ab", "a\r\nb"},
      {true, true, "a=0D=0Ab", "a\r\nb"},
      // An "=" at the end of the body writes nothing.
      {true, true, "ab=", "ab"},
  };
  for (const auto &c : cases) {
    resetconvstate(state);
    state.encoding = c.qp ? enc_quotedprintable : enc_none;
    state.convertchars = c.convert;
    std::string expect = "LEN:\t" + std::to_string(c.out.size()) + "\r\n\r\n" + c.out;
    EXPECT_EQ(body(c.in), expect) << c.in;
  }
}

TEST_F(mimetest, BodyShorterThanAnnouncedAndInputPosition) {
  EXPECT_EQ(body("abc", 100), "LEN:\t3\r\n\r\nabc");
  // The input stands behind the body.
  body("abcdef", 3);
  EXPECT_EQ(fgetc(state.input), 'd');
  std::string big(20000, 'x');
  body(big + "NEXT", 20000);
  EXPECT_EQ(fgetc(state.input), 'N');
}

// Bodies with "=XX", soft breaks and CR LF pairs across every position around
// the chunk boundary give the same bytes as one conversion of the whole body.
TEST_F(mimetest, ResultDoesNotDependOnChunking) {
  const std::string pieces[] = {"=E4", "=\r\n", "\r\n", "\n", "=3D", "= 41", "=\n", "\r"};
  std::mt19937 rng(4711);
  for (bool qp : {true, false}) {
    for (const std::string &piece : pieces) {
      for (size_t at = 16380; at <= 16386; at++) {
        std::string data;
        while (data.size() < 40000) {
          if (rng() % 7 == 0) data += pieces[rng() % 8];
          else data += char('a' + rng() % 26);
          if (data.size() >= at - 3 && data.size() < at) data.append(at - data.size(), 'y');
          if (data.size() == at) data += piece;  // straddles the boundary
        }
        resetconvstate(state);
        state.encoding = qp ? enc_quotedprintable : enc_none;
        std::string got = body(data);
        qpdecodert d;
        resetdecoder(d);
        std::string one(data.size() * 2, 0);
        size_t n = convertchunk(d, state, reinterpret_cast<const unsigned char *>(data.data()),
                                data.size(), reinterpret_cast<unsigned char *>(&one[0]));
        one.resize(n);
        ASSERT_EQ(got, "LEN:\t" + std::to_string(n) + "\r\n\r\n" + one)
            << "piece " << piece << " at " << at << (qp ? " qp" : "");
      }
    }
  }
}

TEST_F(mimetest, OnePassAndTwoPassBodiesAgree) {
  state.encoding = enc_quotedprintable;
  std::string base;
  while (base.size() < 16384) base += "Gr=FC=DFe\nZeile =\r\n";
  std::string b16384 = base.substr(0, 16384), b16385 = base.substr(0, 16385);
  std::string a = body(b16384), b = body(b16385);
  size_t ha = a.find("\r\n\r\n") + 4, hb = b.find("\r\n\r\n") + 4;
  EXPECT_EQ(b.substr(hb, a.size() - ha), a.substr(ha));
  EXPECT_EQ(a.substr(0, ha), "LEN:\t" + std::to_string(a.size() - ha) + "\r\n\r\n");
  EXPECT_EQ(b.substr(0, hb), "LEN:\t" + std::to_string(b.size() - hb) + "\r\n\r\n");
}

void *nomemory(size_t) { return nullptr; }

TEST_F(mimetest, NoBodyBuffersWritesNothing) {
  state.input = filewith("a\nb\n");
  bodybufferalloc = nomemory;
  qpdecodert d;
  testing::internal::CaptureStderr();
  int rc = writebody(d, 4, state);
  std::string err = testing::internal::GetCapturedStderr();
  bodybufferalloc = malloc;
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(err, "UUCPTEXTTOZC: Zu wenig Arbeitsspeicher!\n");
  EXPECT_EQ(output(), "");
}

}  // namespace
