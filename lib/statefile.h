// Small state files (counters, allowances) that several processes change:
// read without following links, rewritten whole through a temporary file.
#ifndef TARN_STATEFILE_H
#define TARN_STATEFILE_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>

// Opens path for reading without following a link and only when it is a
// regular file (a FIFO in its place does not block); *st gets its status.
// Returns the stream, or nullptr with *missing 1 when the file does not
// exist and 0 for any other failure.
FILE *openstatefile(const char *path, struct stat *st, int *missing);

// Replaces path by len bytes of data: written into tmp (a name in the same
// directory, created exclusively without following links), forced to disk,
// renamed over path, and the directory forced to disk too, so that after a
// crash path holds the old or the new content whole. The caller holds the
// lock that guards path, so a temporary file a crashed holder left behind is
// removed first. With old (the status of the file replaced) the new file
// keeps its owner (where the process may give it) and its permissions, else
// it gets mode. 0 = replaced; 1 = not (path unchanged, tmp removed).
int writestatefile(const char *path, const char *tmp, const void *data, size_t len,
                   const struct stat *old, mode_t mode);

#endif
