// A user's rights from user and group profile.
#include "rights.h"

#include "config.h"

// The conditional binds looser than ||, so this is (user || group) ? 1 : 0, and any nonzero stored
// value counts as set.
int getinternalflag(const userprofilet &user, const gruppent &group, int index) {
  if (index < 0 || index >= internalflagcount) return 0;
  return user.internalflags[index] || group.internalflags[index] ? 1 : 0;
}

int getuserflag(const userprofilet &user, const gruppent &group, int index) {
  if (index < 0 || index >= userflagcount) return 0;
  return user.userflags[index] || group.userflags[index] ? 1 : 0;
}

int getuserflag(const userprofilet &user, const gruppent &group, const char *name) {
  int index = config.userflagdb.index(name);
  // A negative index from the lookup stands for an unknown name and gives 0 here, before the index
  // overload is reached.
  return index < 0 ? 0 : getuserflag(user, group, index);
}

int checkuserflags(const userprofilet &user, const gruppent &group, const uint8_t *required) {
  for (int i = 0; i < userflagcount; i++) {
    int set = getuserflag(user, group, i);
    if (required[i] == 1 && !set) return 1;
    if (required[i] == 2 && set) return 1;
  }
  return 0;
}

void getuser(userprofilet &user, gruppent &group, const char *key, char *dst) {
  user.get(key, dst);
  // Only the first byte of dst is tested, so an empty user value and an absent one both fall back
  // to the group's value.
  if (!dst[0]) group.get(key, dst);
}

const char *usergroupname(const userprofilet &user) {
  const char *name = config.groupdb[user.gruppe];
  return name ? name : "";
}
