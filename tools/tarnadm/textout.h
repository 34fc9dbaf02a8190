// Printing texts from files and pipes as one tab-separated field of an
// output line.
#ifndef TARNADM_TEXTOUT_H
#define TARNADM_TEXTOUT_H

#include <cstddef>
#include <cstdio>

// Writes the n bytes of text to out so that they stay one field of one line:
// backslash, tab, line feed and carriage return as "\\", "\t", "\n", "\r",
// other control characters as "\xNN"; everything else (code page 437
// letters included) as it is.
void printfield(FILE *out, const char *text, size_t n);
// The same for a null-terminated text.
void printfield(FILE *out, const char *text);

// Reads a decimal number of 0 to max from text (digits only). 0 = read.
int readnumber(const char *text, unsigned long max, unsigned long &value);

#endif
