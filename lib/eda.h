// ZConnect dates (EDA): fourteen digits of date and time, a zone letter and a
// signed zone offset, e.g. "20000121143000W+1" or "19990704100000S+2:30".
#ifndef TARN_EDA_H
#define TARN_EDA_H

// Room makeeda needs for its text and the terminator.
constexpr int edasize = 24;

// Writes the date text of time value t into buf (edasize bytes): t moved by
// the configured zone offset, broken down as local time, then "S" or "W",
// "+" or "-" and the zone hours, ":" and two digits of minutes when the zone
// minutes are not 0. buf is empty when t cannot be broken down.
void makeeda(long t, char* buf);

// Time value of the date text at text, which ends at a null byte or at a CR
// (inside a message buffer) and is never read beyond that end. The digits
// are read as local time with the signed zone hours added to the hour;
// missing or non-numeric pieces count as 0. Returns -1 when the platform
// cannot represent the date.
long parseeda(const char* text);

#endif
