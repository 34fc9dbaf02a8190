// The library log: one line per call, appended to the port log, an explicit
// log file or the system log under the system root.
#ifndef TARN_LOG_H
#define TARN_LOG_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
// The C library declares a function logf; the global log object takes that
// name in our code, so the maths headers are read first and the name is then
// mapped to the object's symbol.
#include <cmath>
#include <math.h>

class logft {
public:
  uint16_t port;        // port whose log is written; 0 = none
  const char *logfile;  // explicit log file used when port is 0, or nullptr

  logft();

  // Appends one log line "DD.MM.YYYY, hh:mm:ss: source: message\n" to the
  // chosen file: root port/<port>/logfile when port is set, else logfile,
  // else root system/logfile. Returns 1 when written; when the file cannot be
  // opened writes "FATAL: Logfile %s konnte nicht geöffnet werden!\r\n" to
  // standard error and returns 0.
  int printf(const char *source, const char *format, ...)
      __attribute__((format(printf, 3, 4)));
  // The same into an explicit file.
  int fileprintf(const char *path, const char *source, const char *format, ...)
      __attribute__((format(printf, 4, 5)));
  int vfileprintf(const char *path, const char *source, const char *format,
                  va_list args) __attribute__((format(printf, 4, 0)));
  // Writes the time stamp "DD.MM.YYYY, hh:mm:ss: " of local time to file.
  void timefprintf(FILE *file);
  // For conditions that must not occur: writes "Interner Fehler: %s: %s\r\n"
  // to standard error, logs "Interner Fehler: %s" under source and ends the
  // process abnormally.
  [[noreturn]] void internalerror(const char *source, const char *message);
};

#define logf tarnlogf
extern logft logf;

#endif
