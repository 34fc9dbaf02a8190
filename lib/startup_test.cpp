/*
 * Checks that start-up with the library's own date and version returns 0 and resets the global
 * objects (log, configuration, message channel, bank-code table, port status), and that any
 * difference, even a trailing space or a shorter version, makes both start-up calls return 1. The
 * exact standard-error text of both error messages is compared.
 */
#include "startup.h"

#include <gtest/gtest.h>

#include <string>

#include "blzdb.h"
#include "ipc.h"
#include "portinfo.h"
#include "testroot.h"

namespace {

TEST(startup, matchingVersionStartsAndResets) {
  testroot root;
  // The log, the VAT rate and the configured root are set to other values first, so that the
  // checks below show they were reset.
  logf.port = 4;
  logf.logfile = "x";
  config.mwstsatz = 16;
  EXPECT_EQ(init_tarnlib("21.01.2000", "1.99p2"), 0);
  EXPECT_EQ(logf.port, 0);
  EXPECT_EQ(logf.logfile, nullptr);
  EXPECT_EQ(config.mwstsatz, 0);
  EXPECT_EQ(std::string(config.tarndir), root.dir);
  // A second start-up after the first also succeeds.
  EXPECT_EQ(init_libtarn(TARNLIB_DATE, TARNLIB_VERSION), 0);
}

TEST(startup, resetsChannelBankCodesAndPortStatus) {
  testroot root;
  ipc.fd = 99;  // not a descriptor of ours: the reset only forgets it
  blzdb.loaded = 1;
  portinfo.open();
  ASSERT_TRUE(portinfo.opened);
  EXPECT_EQ(init_tarnlib(TARNLIB_DATE, TARNLIB_VERSION), 0);
  EXPECT_EQ(ipc.fd, -1);
  EXPECT_EQ(blzdb.loaded, 0);
  EXPECT_EQ(blzdb.count, 0u);
  EXPECT_EQ(portinfo.opened, 0);
  EXPECT_EQ(portinfo.fd, -1);
  EXPECT_STREQ(portinfo.path, "");
}

// Standard error is captured around each call so that the messages can be compared and do not
// reach the test output.
TEST(startup, wrongVersionOrDate) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(init_tarnlib("21.01.2000", "1.99p1"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Fatal: TARN-Lib Version falsch!\n\nTARN-Lib Version: 1.99p2 vom 21.01.2000\n"
            "Programm Version: 1.99p1 vom 21.01.2000\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(init_libtarn("22.01.2000", "1.99p2"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Fatal: wrong libtarn version!\n\nlibtarn version: 1.99p2/21.01.2000\n"
            "programm version: 1.99p2/22.01.2000\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(init_tarnlib("21.01.2000", "1.99p2 "), 1);  // exact comparison
  // A version that is a prefix of the library's also differs.
  EXPECT_EQ(init_tarnlib("21.01.2000", "1.99p"), 1);
  // Discards the captured output of the last two calls unchecked.
  testing::internal::GetCapturedStderr();
}

}  // namespace
