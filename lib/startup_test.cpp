#include "startup.h"

#include <gtest/gtest.h>

#include <string>

#include "testroot.h"

namespace {

TEST(startup, matchingVersionStartsAndResets) {
  testroot root;
  logf.port = 4;
  logf.logfile = "x";
  config.mwstsatz = 16;
  EXPECT_EQ(init_tarnlib("21.01.2000", "1.99p2"), 0);
  EXPECT_EQ(logf.port, 0);
  EXPECT_EQ(logf.logfile, nullptr);
  EXPECT_EQ(config.mwstsatz, 0);
  EXPECT_EQ(std::string(config.tarndir), root.dir);
  EXPECT_EQ(init_libtarn(TARNLIB_DATE, TARNLIB_VERSION), 0);
}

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
  EXPECT_EQ(init_tarnlib("21.01.2000", "1.99p"), 1);
  testing::internal::GetCapturedStderr();
}

}  // namespace
