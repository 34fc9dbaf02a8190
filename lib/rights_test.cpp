#include "rights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config.h"
#include "testroot.h"

namespace {

// A box "demo" whose sixth user flag is "Mod"; the group gaeste has Mod,
// the internal flag 3 and its own main menu; hans (in gaeste) has Point.
class rights : public ::testing::Test {
protected:
  testroot root;
  userprofilet user;
  gruppent group;
  gruppent nogroup;
  void SetUp() override {
    root.put("system/profile", "boxname=demo\n");
    root.put("demo/system/profile", "");
    root.put("demo/system/flags", "A\nB\nC\nD\nPoint\nMod\n");
    ASSERT_EQ(config.read("demo"), 0);
    std::string internal3 = config.internalflagdb[3];
    root.put("demo/gruppen/gaeste/profile",
             "Userflag.Mod=1\nInternalflag." + internal3 + "=1\nMainmenu=gast\ncredit.amount=5\n");
    root.put("demo/user/hans/profile", "Gruppe=gaeste\nUserflag.Point=1\nInternalflag." +
                                           std::string(config.internalflagdb[1]) + "=1\nVorname=Hans\n");
    ASSERT_EQ(config.read("demo"), 0);  // again, now with the group
    textcopy(user.name, "hans");
    ASSERT_EQ(user.read(), 0);
    textcopy(group.name, usergroupname(user));
    ASSERT_EQ(group.read(), 0);
  }
};

TEST_F(rights, flagsOfUserAndGroupTogether) {
  struct row {
    int index;
    int user;     // getuserflag with the group
    int alone;    // getuserflag with an empty group (no group)
    int internal; // getinternalflag with the group
  } rows[] = {
      {-1, 0, 0, 0},  // negative index
      {0, 0, 0, 0},
      {1, 0, 0, 1},   // internal flag 1 of the user
      {3, 0, 0, 1},   // internal flag 3 through the group
      {4, 1, 1, 0},   // Point of the user
      {5, 1, 0, 0},   // Mod only through the group
      {99, 0, 0, 0},  // last internal slot
      {100, 0, 0, 0}, // beyond the internal table
      {1023, 0, 0, 0},
      {1024, 0, 0, 0},  // beyond the user flag table
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(getuserflag(user, group, r.index), r.user);
    EXPECT_EQ(getuserflag(user, nogroup, r.index), r.alone);
    EXPECT_EQ(getinternalflag(user, group, r.index), r.internal);
  }
  EXPECT_EQ(getuserflag(user, group, "mod"), 1);
  EXPECT_EQ(getuserflag(user, nogroup, "Mod"), 0);
  EXPECT_EQ(getuserflag(user, group, "Point"), 1);
  EXPECT_EQ(getuserflag(user, group, "Unbekannt"), 0);
}

TEST_F(rights, checkuserflagsStopsAtTheFirstFailedCondition) {
  struct row {
    std::vector<std::pair<int, uint8_t>> conditions;
    int result;
    const char *why;
  } rows[] = {
      {{}, 0, "no conditions"},
      {{{5, 1}}, 0, "Mod required, set through the group"},
      {{{5, 2}}, 1, "Mod forbidden, set through the group"},
      {{{4, 1}, {0, 2}}, 0, "Point required, A forbidden"},
      {{{0, 1}}, 1, "A required, not set"},
      {{{5, 3}, {0, 7}}, 0, "other values set no condition"},
      {{{1023, 2}}, 0, "the last flag, not set, forbidden"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.why);
    uint8_t required[userflagcount] = {0};
    for (auto c : r.conditions) required[c.first] = c.second;
    EXPECT_EQ(checkuserflags(user, group, required), r.result);
  }
}

TEST_F(rights, groupValuesAreDefaultsForUserValues) {
  char value[textmax + 1];
  getuser(user, group, "mainmenu", value);
  EXPECT_STREQ(value, "gast");
  getuser(user, group, "vorname", value);
  EXPECT_STREQ(value, "Hans");
  getuser(user, group, "credit.amount", value);
  EXPECT_STREQ(value, "5");
  getuser(user, group, "fehlt", value);
  EXPECT_STREQ(value, "");
  getuser(user, nogroup, "mainmenu", value);
  EXPECT_STREQ(value, "main");  // an empty group's own default
  EXPECT_STREQ(usergroupname(user), "gaeste");
  userprofilet stranger;
  EXPECT_STREQ(usergroupname(stranger), "");
}

}  // namespace
