// A user's rights: the flags of the user profile and of the user's group
// together, and group values as defaults for user values.
#ifndef TARN_RIGHTS_H
#define TARN_RIGHTS_H

#include <cstdint>

#include "profiles.h"
#include "userprofile.h"

// 1 when internal flag index is set in the user's or the group's profile;
// 0 otherwise and for an index outside the table (negative included). An
// empty group profile stands for a user without group.
int getinternalflag(const userprofilet &user, const gruppent &group, int index);
// The same for user flag index.
int getuserflag(const userprofilet &user, const gruppent &group, int index);
// The same for the user flag called name in config.userflagdb; an unknown
// name gives 0.
int getuserflag(const userprofilet &user, const gruppent &group, const char *name);
// required holds userflagcount values, one per user flag: 1 = the flag must
// be set, 2 = it must not be set, anything else = no condition (flags as in
// getuserflag). 0 when every condition holds, 1 at the first that fails.
int checkuserflags(const userprofilet &user, const gruppent &group, const uint8_t *required);
// The user's value of key into dst (textmax + 1 bytes), or the group's when
// the user's is empty.
void getuser(userprofilet &user, gruppent &group, const char *key, char *dst);

// The name of the user's group in config.groupdb, or "" without group.
const char *usergroupname(const userprofilet &user);

#endif
