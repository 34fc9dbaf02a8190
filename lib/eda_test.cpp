#include "eda.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "config.h"

namespace {

// Zones as POSIX rules, so the tests need no zone database.
const char* const utc = "UTC0";
const char* const berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
const char* const newyork = "EST5EDT,M3.2.0,M11.1.0";
const char* const kolkata = "IST-5:30";

// Sets TZ and the zone members of config for one test, and restores both.
class edazone : public ::testing::Test {
protected:
  std::string oldtz;
  bool hadtz = false;
  uint8_t saved[4];
  void SetUp() override {
    const char* tz = getenv("TZ");
    hadtz = tz != nullptr;
    if (tz) oldtz = tz;
    saved[0] = config.tzhours, saved[1] = config.tzminutes, saved[2] = config.tzeast, saved[3] = config.sommerzeit;
  }
  void TearDown() override {
    if (hadtz)
      setenv("TZ", oldtz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    config.tzhours = saved[0], config.tzminutes = saved[1], config.tzeast = saved[2], config.sommerzeit = saved[3];
  }
  void settz(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  void setzone(uint8_t hours, uint8_t minutes, uint8_t east, uint8_t summer) {
    config.tzhours = hours, config.tzminutes = minutes, config.tzeast = east, config.sommerzeit = summer;
  }
  std::string eda(long t) {
    char buf[edasize];
    makeeda(t, buf);
    return buf;
  }
};

// parseeda over a heap copy that ends exactly at the text's end, so a read
// beyond it shows under the address sanitizer.
long parse(const std::string& text, bool terminate = true) {
  char* buf = new char[text.size() + (terminate ? 1 : 0)];
  memcpy(buf, text.data(), text.size());
  if (terminate) buf[text.size()] = 0;
  long t = parseeda(buf);
  delete[] buf;
  return t;
}

TEST_F(edazone, makeedaForms) {
  struct row {
    const char* tz;
    uint8_t hours, minutes, east, summer;
    long t;
    const char* text;
  } rows[] = {
      {berlin, 1, 0, 1, 0, 0, "19700101000000W+1"},              // the zone hour taken off, local time one east
      {utc, 0, 0, 1, 1, 948465000, "20000121143000S+0"},         // defaults: local time, S+0
      {berlin, 0, 0, 1, 1, 948465000, "20000121153000S+0"},      // ... in Berlin winter
      {berlin, 0, 0, 1, 0, 962704800, "20000704120000W+0"},      // ... in Berlin summer
      {newyork, 0, 0, 1, 1, 948465000, "20000121093000S+0"},     // ... west of UTC
      {utc, 2, 0, 0, 0, 948465000, "20000121163000W-2"},         // west: the offset is added
      {utc, 1, 30, 1, 0, 948465000, "20000121130000W+1:30"},     // minutes appended with ":"
      {utc, 0, 5, 0, 0, 948465000, "20000121143500W-0:05"},      // two digits of minutes
      {utc, 255, 255, 1, 1, 948465000, "20000110191500S+255:255"},  // the widest zone fits
  };
  for (const row& r : rows) {
    settz(r.tz);
    setzone(r.hours, r.minutes, r.east, r.summer);
    EXPECT_EQ(eda(r.t), r.text) << r.tz << " " << r.t;
  }
}

TEST_F(edazone, parseedaTexts) {
  struct row {
    const char* tz;
    std::string text;
    long t;
  } rows[] = {
      {utc, "20000121143000W+1", 948468600},           // zone hours added to the hour
      {utc, "20000121143000W+1\r\nMID: x", 948468600},  // ends at the CR inside a message buffer
      {utc, "20000121143000W+1:30", 948468600},        // the zone minutes are ignored
      {utc, "20000121030000W-5", 948405600},           // a negative hour rolls into the day before
      {utc, "20000121143000", 948465000},              // no zone part: +0
      {utc, "20000121143000W", 948465000},             // zone letter only
      {utc, "20000121143000W+", 948465000},            // sign without hours
      {berlin, "20000121153000W+0", 948465000},        // digits read as local time
      {berlin, "20000704100000S+2", 962704800},        // summer time decided by the zone rules
      {newyork, "20000121093000W+0", 948465000},
      {kolkata, "20000121200000W+0", 948465000},       // a zone with half an hour
  };
  for (const row& r : rows) {
    settz(r.tz);
    EXPECT_EQ(parse(r.text), r.t) << r.tz << " " << r.text;
  }
}

TEST_F(edazone, parseedaReadsNoFurtherThanTheValue) {
  settz(utc);
  // Short and broken texts, terminated by NUL or by a CR that is the buffer's
  // last byte: the result is not fixed, but nothing behind the end is read.
  const char* texts[] = {"", "2", "2000", "200001", "2000012114300", "20000121143000", "20000121143000W",
                         "20000121143000W-", "20000121143000W+1234567890123456789", "abcdefghijklmnopq"};
  for (const char* text : texts) {
    parse(text);
    parse(std::string(text) + "\r", false);
  }
  EXPECT_EQ(parse("20000121143000W+1\r", false), 948468600);
}

TEST_F(edazone, roundTrips) {
  // makeeda and parseeda agree for every zone setting without minutes, away
  // from the hour in which local time is set back.
  const char* zones[] = {utc, berlin, newyork, kolkata};
  long times[] = {0, 948465000, 962704800, 1700000000, 2000000000};
  for (const char* tz : zones) {
    settz(tz);
    for (uint8_t east = 0; east <= 1; east++)
      for (uint8_t hours : {0, 1, 2, 11}) {
        setzone(hours, 0, east, 0);
        for (long t : times) EXPECT_EQ(parse(eda(t)), t) << tz << " " << eda(t);
      }
  }
}

}  // namespace
