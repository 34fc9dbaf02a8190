// Charging for menus and connections: charge profiles per group and menu,
// connection rules per group, free time per user, and the booking of what
// is left on the user's account.
#ifndef TARN_CHARGING_H
#define TARN_CHARGING_H

#include "buchung.h"
#include "profiles.h"
#include "userprofile.h"

// The smallest multiple of unit that is not less than value (value 0 or
// more; a negative value gives 0). A unit below 1 counts as 1. A result
// beyond the range of long gives LONG_MAX.
long unit_round(long value, long unit);

// Charging units for a connection of seconds to host by the rules of box
// "gruppen/<group>/ch_host" of the group at groupindex in config.groupdb:
// the first line whose pattern (wildcards "*", "?", case ignored) matches
// host applies; with its n seconds per unit: n < 0 gives -1, n = 0 gives 0
// (free), else seconds / n rounded up, at least 1. -1 when the group or the
// file does not exist, no rule applies, or a line without blank or number
// is met first.
long gethostchargeinfo(int groupindex, const char *host, long seconds);

// The alias under which the free time of menu is counted into dst (textmax
// + 1 bytes): the value of the first entry for menu (case ignored) in box
// "system/freealias", or root "system/freealias" when the box has none;
// else menu itself. kind takes no part.
void getfreealias(const char *kind, const char *menu, char *dst);

// The user's remaining free seconds for menu: the number of the entry
// "<kind>.<alias>" in the user's file "free". 0 when there is no file, no
// entry, or the file has a malformed line.
long getfreedata(userprofilet &user, const char *kind, const char *menu);

// Uses up to seconds of the user's free time for menu and returns the
// seconds that free time does not cover. The file "free" is read and
// rewritten under the user's lock (kind "userprofile", as the bookings)
// through the temporary file "<kind>.lck" in the user's directory, fsync
// and a rename. When the lock is not obtained, the file has a malformed
// line or cannot be rewritten, "free" stays unchanged and the whole time is
// returned (logged). seconds below 1 give 0.
long chargefreedata(userprofilet &user, const char *kind, const char *menu, long seconds);

// Gives seconds of free time for menu back to the user (a charge that
// could not be booked), under the user's lock like chargefreedata; the
// entry is made when it is missing. 0 = given back (or seconds below 1);
// 1 = not (logged with the seconds, for the sysop to reconcile).
int givebackfreedata(userprofilet &user, const char *kind, const char *menu, long seconds);

// May the user enter menu. 0 = yes; 1 = no with the reason in msg (textmax
// + 1 bytes): "Access denied!" without a charge profile for the user's
// group, "Konto leer!" for a priced menu without free time when the account
// is overdrawn.
int checkchargemenu(userprofilet &user, gruppent &group, const char *menu, char *msg);

// Charges the use of menu from start to end (seconds since 1970): the
// duration rounded to the shown unit, free time used first, the rest
// rounded to the charging unit and priced, then booked as a debit on the
// user's account ("sysop", "MENU.<menu>", VAT config.mwstsatz) with the
// text "hh:mm-hh:mm <text> (<usage>)". 0 = booked, the booking (with its
// number and time) copied into *booking when given; 1 = not charged: no
// charge profile, a price beyond 32 bits, or the booking failed (logged;
// the free time it would have used is given back);
// 2 = nothing to book (no time charged, or no price and nothing free).
int chargemenu(userprofilet &user, const char *menu, const char *text, long start, long end,
               buchungt *booking = nullptr);

#endif
