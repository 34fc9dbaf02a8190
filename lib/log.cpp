// The library log.
#include "log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "config.h"
#include "util.h"

// The macro in log.h renames this object, so the symbol defined here is tarnlogf.
logft logf;

// With port 0 and no logfile, printf writes to system/logfile under config.tarndir.
logft::logft() : port(0), logfile(nullptr) {}

// Formats the time stamp of a log line into buf (at least 32 bytes).
static void timestamp(char *buf, size_t size) {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  // Every field is zero-padded to a fixed width, so for four-digit years the stamp is always 22
  // characters long. tm_mon counts from 0 and tm_year from 1900, hence the corrections.
  snprintf(buf, size, "%02u.%02u.%04u, %02u:%02u:%02u: ", static_cast<unsigned>(tm.tm_mday),
           static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_year + 1900),
           static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min),
           static_cast<unsigned>(tm.tm_sec));
}

void logft::timefprintf(FILE *file) {
  char stamp[64];
  timestamp(stamp, sizeof stamp);
  fputs(stamp, file);
}

int logft::vfileprintf(const char *path, const char *source, const char *format, va_list args) {
  // The whole line is built first and written with one call, so lines of
  // processes appending at the same time do not mix.
  char stamp[64];
  timestamp(stamp, sizeof stamp);
  std::string line(stamp);
  line += source ? source : "";
  line += ": ";
  va_list copy;
  va_copy(copy, args);
  // A null buffer only measures the message. The copy is needed because the va_list is consumed,
  // and args must stay fresh for the real pass. A len of 0 or below (empty text or a format error)
  // adds nothing.
  int len = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (len > 0) {
    // One more byte for the terminator that vsnprintf writes; it is trimmed off again below.
    std::string message(static_cast<size_t>(len) + 1, '\0');
    vsnprintf(&message[0], message.size(), format, args);
    message.resize(static_cast<size_t>(len));
    line += message;
  }
  line += '\n';
  // Appended without following a link; a missing log is created exclusively.
  int fd = openregular(path, O_WRONLY | O_APPEND);
  // The file is created only when missing. O_EXCL and O_NOFOLLOW make a name that appears
  // meanwhile, or a link, fail the open instead of being used. The mode is subject to the umask.
  if (fd < 0 && errno == ENOENT)
    fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  FILE *file = fd >= 0 ? fdopen(fd, "ab") : nullptr;
  if (!file) {
    if (fd >= 0) close(fd);
    fprintf(stderr, "FATAL: Logfile %s konnte nicht ge\x94" "ffnet werden!\r\n", path);
    return 0;
  }
  // The whole line goes out in one fwrite; fclose flushes it.
  fwrite(line.data(), 1, line.size(), file);
  fclose(file);
  return 1;
}

int logft::fileprintf(const char *path, const char *source, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int result = vfileprintf(path, source, format, args);
  va_end(args);
  return result;
}

int logft::printf(const char *source, const char *format, ...) {
  char path[pathmax + 1];
  if (port != 0)
    textprintf(path, sizeof path - 1, "%sport/%u/logfile", config.tarndir, static_cast<unsigned>(port));
  else if (logfile)
    textcopy(path, logfile);
  else
    textprintf(path, sizeof path - 1, "%ssystem/logfile", config.tarndir);
  va_list args;
  va_start(args, format);
  int result = vfileprintf(path, source, format, args);
  va_end(args);
  return result;
}

void logft::internalerror(const char *source, const char *message) {
  fprintf(stderr, "Interner Fehler: %s: %s\r\n", source, message);
  // This is the member printf, not the stdio one, so the message also reaches the chosen log file
  // before abort ends the process.
  printf(source, "Interner Fehler: %s", message);
  abort();
}
