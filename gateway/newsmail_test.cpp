// News batch and mail framing: batch errors with the articles before them
// kept, whole-message appending, and the mail conversion.
#include "newsmail.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/zcreader.h"
#include "boards.h"
#include "commands.h"
#include "testing.h"

namespace {

using gwtest::filewith;
using gwtest::readall;

// Frames text as one batch entry whose "#! rnews" line announces text.size() bytes, so "abcd\n"
// becomes "#! rnews 5\nabcd\n".
std::string article(const std::string &text) {
  return "#! rnews " + std::to_string(text.size()) + "\n" + text;
}

// Every test starts from the example site with an empty board table and gets its own log and
// output temp files. out stays open for the whole test, so later conversions append to it and
// messages() sees everything written so far.
class newsmailtest : public ::testing::Test {
 protected:
  void SetUp() override {
    gwtest::examplesite();
    boardcount = 0;
    settings.log = tmpfile();
    out = tmpfile();
  }
  void TearDown() override {
    fclose(settings.log);
    settings.log = nullptr;
    fclose(out);
  }
  // Converts one batch from site "uplink" into out. Stderr is captured and discarded; only
  // settings.log is checked.
  int batch(const std::string &data) {
    FILE *in = filewith(data);
    testing::internal::CaptureStderr();
    int rc = newsbatchtozc(in, out, "uplink");
    testing::internal::GetCapturedStderr();
    fclose(in);
    return rc;
  }
  // Each call builds a new convstate through initconvstate, so no field state carries over from an
  // earlier mail in the same test.
  int mail(const std::string &data, const char *rcpts = "user",
           const char *sender = "env@x.de") {
    FILE *in = filewith(data);
    convstate state;
    initconvstate(state);
    testing::internal::CaptureStderr();
    int rc = uucpmailtozc(state, in, out, rcpts, sender, "uplink");
    testing::internal::GetCapturedStderr();
    fclose(in);
    return rc;
  }
  // The output read back; fails the test when it is not well-formed.
  std::vector<zcreadmessaget> messages() {
    std::vector<zcreadmessaget> m;
    std::string error;
    EXPECT_TRUE(readzcbuffer(readall(out), m, &error)) << error;
    return m;
  }
  std::string log() { return readall(settings.log); }
  FILE *out = nullptr;
};

const std::string plain = "From: a@b.de\nNewsgroups: de.test\nSubject: eins\n\nText\n";

TEST_F(newsmailtest, BatchFraming) {
  // An empty batch counts as complete: result 0, nothing appended and nothing logged.
  EXPECT_EQ(batch(""), 0);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(log(), "");

  // "#!rnews" without blank: the number is read from the ninth character.
  EXPECT_EQ(batch("#!rnews " + std::to_string(plain.size()) + "\n" + plain +
                  "#! rnews   " + std::to_string(plain.size()) + "\n" + plain),
            0);
  auto m = messages();
  ASSERT_EQ(m.size(), 2u);
  // With boardcount 0, de.test reaches convertnewsgroup's fallback and becomes /DE/TEST. The
  // body's LF line end arrives as CR LF.
  EXPECT_EQ(m[1].get("EMP"), "/DE/TEST");
  EXPECT_EQ(m[1].body, "Text\r\n");

  // Header ending exactly at the announced length: empty body.
  std::string headeronly = "Subject: x\n\n";
  EXPECT_EQ(batch(article(headeronly)), 0);
  m = messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[2].get("LEN"), "0");

  // Body shorter than announced at the end of input: what is there counts.
  EXPECT_EQ(batch("#! rnews 500\n" + plain), 0);
  m = messages();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[3].body, "Text\r\n");
}

// Every bad batch keeps the articles before the bad one and nothing of it.
TEST_F(newsmailtest, BadBatchesKeepWhatCameBefore) {
  const std::string good = article(plain);
  const std::string bads[] = {
      "#! rnews 0\n" + plain,                              // length 0
      "#! rnews\n" + plain,                                // no number
      "garbage line\n" + plain,                            // not "#!"
      "#! rnews 20\n" + plain,                             // header longer than announced
      "#! rnews 900\nSubject: cut off\nFrom: a@b.de\n",    // header cut off by the end
      "#! rnews 900\nSubject: x\nno colon here\n\nbody",   // malformed field name
      "#! rnews 900\nSubject: x\n\xff\n\nbody",            // 0xFF where a name starts
  };
  // Each case starts on a truncated output and a new log, so the count and the single log line
  // belong to that case alone. Two messages out of good, good, bad, good shows that conversion
  // stops at the bad article and the good one after it is not converted.
  for (const std::string &bad : bads) {
    ASSERT_EQ(ftruncate(fileno(out), 0), 0);
    rewind(out);
    fclose(settings.log);
    settings.log = tmpfile();
    EXPECT_EQ(batch(good + good + bad + good), 1) << bad;
    auto m = messages();
    EXPECT_EQ(m.size(), 2u) << bad;
    EXPECT_EQ(log(), "uucpnewstozc: uplink: Bad newsbatch\n") << bad;
  }
}

// The first article sets content type, transfer encoding, mailer and gateway. The second has none
// of those fields, so it must get its own MAILER, no U-Content-Type, and the default GATE line
// instead of the first article's X-Gateway text.
TEST_F(newsmailtest, StateIsResetBetweenArticles) {
  std::string multipart =
      "Newsgroups: de.test\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n"
      "Content-Transfer-Encoding: quoted-printable\nX-Mailer: m\nX-Gateway: g\n\n=E4\xe4\n";
  std::string second = "Newsgroups: de.test\nX-Mailer: n\n\n=E4\xe4\n";
  EXPECT_EQ(batch(article(multipart) + article(second)), 0);
  auto m = messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].get("U-Content-Type"), "multipart/mixed; boundary=b");
  EXPECT_EQ(m[0].body, "\xe4\xe4\r\n");  // decoded, not converted
  EXPECT_EQ(m[1].get("U-Content-Type"), "<missing>");
  EXPECT_EQ(m[1].get("MAILER"), "n");
  EXPECT_EQ(m[1].get("GATE").substr(0, 13), "RFC1036/822 U");
  EXPECT_EQ(m[1].body, "=E4\x84\r\n");  // not decoded, converted
}

TEST_F(newsmailtest, LargeArticleIsAssembledWhole) {
  // Bigger than the in-memory part of the staging area.
  std::string body, expect;
  // About 3 MiB of body pushes the staging area past its in-memory part. The plain articles on
  // either side check that framing before and after the big one stays intact.
  while (body.size() < 3 * 1024 * 1024) {
    body += "Zeile mit =E4 und \xfc\n";
    expect += "Zeile mit \x84 und \x81\r\n";
  }
  std::string text = "Newsgroups: de.test\nContent-Transfer-Encoding: quoted-printable\n\n" + body;
  EXPECT_EQ(batch(article(plain) + article(text) + article(plain)), 0);
  auto m = messages();
  ASSERT_EQ(m.size(), 3u);
  // The sizes are compared first so that a mismatch reports two lengths. The comparison then goes
  // through EXPECT_TRUE, so a failure does not print megabytes of body.
  EXPECT_EQ(m[1].body.size(), expect.size());
  EXPECT_TRUE(m[1].body == expect);
  EXPECT_EQ(m[2].body, "Text\r\n");
}

// An allocator that always returns null; installed as bodybufferalloc, it makes every body buffer
// request fail.
void *nomemory(size_t) { return nullptr; }

TEST_F(newsmailtest, MissingBodyBuffersFailTheWholeMessage) {
  bodybufferalloc = nomemory;
  EXPECT_EQ(batch(article(plain)), 1);
  EXPECT_EQ(mail("Subject: x\n\nbody\n"), mail_failed);
  // malloc is put back before messages() and the following checks run, so they allocate normally.
  // Both converters must have failed without appending anything, each logging under its own tag.
  bodybufferalloc = malloc;
  EXPECT_TRUE(messages().empty());
  std::string l = log();
  EXPECT_NE(l.find("uucpnewstozc: uplink: "), std::string::npos) << l;
  EXPECT_NE(l.find("uucpmailtozc: uplink: "), std::string::npos) << l;
}

TEST_F(newsmailtest, UnwritableOutputIsReported) {
  // Opening /dev/full succeeds, but every write to it fails. The two handles are swapped back
  // before fclose, so TearDown closes the original out.
  FILE *full = fopen("/dev/full", "a");
  if (!full) GTEST_SKIP() << "no /dev/full";
  std::swap(out, full);
  EXPECT_EQ(batch(article(plain)), 1);
  EXPECT_EQ(mail("Subject: x\n\nbody\n"), mail_failed);
  std::swap(out, full);
  fclose(full);
  std::string l = log();
  EXPECT_NE(l.find("uucpnewstozc: uplink: "), std::string::npos) << l;
  EXPECT_NE(l.find("uucpmailtozc: uplink: "), std::string::npos) << l;
}

// A buffer that cannot take the whole output is cut back to its last
// complete message.
TEST_F(newsmailtest, FailedWriteCutsTheBufferBack) {
  ASSERT_EQ(batch(article(plain)), 0);
  fseek(out, 0, SEEK_END);
  long before = ftell(out);
  ASSERT_GT(before, 0);
  std::string big = "Newsgroups: de.test\n\n" + std::string(2000, 'x');
  FILE *in = filewith(article(plain) + article(big));  // before the limit
  // The file size limit lets the output grow by only 500 bytes past what the first batch wrote,
  // which is not enough for the 2000-byte article. SIGXFSZ is ignored so the oversized write fails
  // with an error instead of ending the test process. The test then expects the output length back
  // at before, with one message.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = rlim_t(before + 500);
  signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  testing::internal::CaptureStderr();
  int rc = newsbatchtozc(in, out, "uplink");
  setrlimit(RLIMIT_FSIZE, &saved);
  testing::internal::GetCapturedStderr();
  fclose(in);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(rc, 1);
  fseek(out, 0, SEEK_END);
  EXPECT_EQ(ftell(out), before);
  EXPECT_EQ(messages().size(), 1u);
  EXPECT_NE(log().find("uucpnewstozc: uplink: ZC-Puffer konnte nicht geschrieben werden\n"),
            std::string::npos);
}

// EMP lines follow the order of the rmail recipient list. "user" has no host, so it gets the
// example site and domain. Each recipient gets a tab-separated mail log line carrying the sender
// and the message id.
TEST_F(newsmailtest, MailConversion) {
  settings.maillog = tmpfile();
  EXPECT_EQ(mail("From: Hans <h@x.de>\nSubject: Hallo\nMessage-ID: <m@x.de>\n\nZeile\n\xe4\n",
                 "user, other@y.de", "h@x.de"),
            mail_ok);
  auto m = messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].keys(), (std::vector<std::string>{"ABS", "BET", "MID", "ROT", "WAB", "EMP",
                                                   "EMP", "GATE", "LEN"}));
  EXPECT_EQ(m[0].all("EMP"), (std::vector<std::string>{"user@mybox.example.org", "other@y.de"}));
  EXPECT_EQ(m[0].body, "Zeile\r\n\x84\r\n");
  std::string maillog = readall(settings.maillog);
  EXPECT_NE(maillog.find("\th@x.de\tuser@mybox.example.org\t<m@x.de>\t"), std::string::npos);
  EXPECT_NE(maillog.find("\th@x.de\tother@y.de\t<m@x.de>\t"), std::string::npos);

  // A bad mail writes nothing, not even mail log lines for its recipients.
  EXPECT_EQ(mail("From: h@x.de\nSubject: cut"), mail_bad);
  EXPECT_EQ(mail("From: h@x.de\n"), mail_bad);
  EXPECT_EQ(messages().size(), 1u);
  EXPECT_EQ(readall(settings.maillog), maillog);
  fclose(settings.maillog);
  settings.maillog = nullptr;
  EXPECT_NE(log().find("uucpmailtozc: uplink: Bad mail\n"), std::string::npos);
}

TEST_F(newsmailtest, MailWithCompleteHeaderCopy) {
  // With fullheaders set, the header is copied again as _TARN-RFC lines. The folded Subject keeps
  // its continuation: byte 0xFF followed by the tab. LEN must still be the last key.
  settings.fullheaders = true;
  EXPECT_EQ(mail("Subject: a\n\tb\nFrom: h@x.de\n\nbody\n", "user", "h@x.de"), mail_ok);
  settings.fullheaders = false;
  auto m = messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].all("_TARN-RFC"),
            (std::vector<std::string>{"Subject: a\xff\tb", "From: h@x.de"}));
  EXPECT_EQ(m[0].keys().back(), "LEN");
  EXPECT_EQ(m[0].body, "body\r\n");
}

}  // namespace
