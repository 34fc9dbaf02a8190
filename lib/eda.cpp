// ZConnect dates.
#include "eda.h"

#include <cstdio>
#include <ctime>

#include "config.h"

void makeeda(long t, char* buf) {
  long offset = config.tzhours * 3600L + config.tzminutes * 60L;
  time_t when = static_cast<time_t>(config.tzeast ? t - offset : t + offset);
  struct tm tm;
  buf[0] = 0;
  if (!localtime_r(&when, &tm)) return;
  int n = snprintf(buf, edasize, "%04u%02u%02u%02u%02u%02u%c%c%u", static_cast<unsigned>(tm.tm_year + 1900),
                   static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday),
                   static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min),
                   static_cast<unsigned>(tm.tm_sec), config.sommerzeit ? 'S' : 'W', config.tzeast ? '+' : '-',
                   static_cast<unsigned>(config.tzhours));
  if (config.tzminutes != 0 && n > 0 && n < edasize)
    snprintf(buf + n, static_cast<size_t>(edasize - n), ":%02u", static_cast<unsigned>(config.tzminutes));
}

namespace {

// Value of the leading digits of text[from, from + width) cut at len; 0 when
// the piece does not start with a digit.
int piece(const char* text, int len, int from, int width) {
  int value = 0;
  for (int i = from; i < from + width && i < len && text[i] >= '0' && text[i] <= '9'; i++)
    value = value * 10 + (text[i] - '0');
  return value;
}

}  // namespace

long parseeda(const char* text) {
  int len = 0;
  while (len < 64 && text[len] != 0 && text[len] != '\r') len++;

  struct tm tm = {};
  tm.tm_year = piece(text, len, 0, 4) - 1900;
  tm.tm_mon = piece(text, len, 4, 2) - 1;
  tm.tm_mday = piece(text, len, 6, 2);
  tm.tm_min = piece(text, len, 10, 2);
  tm.tm_sec = piece(text, len, 12, 2);

  // Signed zone hours from position 15 on; ":" and the minutes are ignored.
  int i = 15;
  int sign = 1;
  if (i < len && (text[i] == '+' || text[i] == '-')) sign = text[i++] == '-' ? -1 : 1;
  int zone = 0;
  for (; i < len && text[i] >= '0' && text[i] <= '9'; i++)
    if (zone < 100000) zone = zone * 10 + (text[i] - '0');
  tm.tm_hour = piece(text, len, 8, 2) + sign * zone;
  tm.tm_isdst = -1;  // daylight saving as the platform's zone rules say
  return static_cast<long>(mktime(&tm));
}
