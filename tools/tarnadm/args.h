// Turning command-line arguments of tarnadm into the library's objects:
// users with their group, keyed stores by kind, numbers.
#ifndef TARNADM_ARGS_H
#define TARNADM_ARGS_H

#include <memory>

#include "profiles.h"
#include "pt.h"
#include "userprofile.h"

// Reads the profile of the user named by arg (lower-cased, as user
// directories are named) into user and the profile of the user's group
// into group (left empty for a user without group). 0 = read; 1 = no such
// user or a name that is no user name (message "tarnadm: <command>: ..."
// on standard error).
int loaduser(const char *command, const char *arg, userprofilet &user, gruppent &group);

// The keyed store of kind ("user", "group", "folder", "bank", "chargeinfo"
// with name "<group>/<menu>" ("/<menu>" for users without group), "client",
// "device", "ticket", "nls") for name, its paths derived. nullptr with a
// message on standard error for an unknown kind (*usage 1) or a name that
// gives no file of the store (*usage 0).
std::unique_ptr<pt> makestore(const char *command, const char *kind, const char *name, int *usage);

// The decimal number of text (digits only, within long) into *value.
// 0 = read; 1 = no such number.
int parsenumber(const char *text, long *value);

// Creates the lock directory of the current box when it is missing, so that
// taking a lock does not fail for want of it.
void makelockdir();

#endif
