// Character-set conversion of screen output and key input between code page
// 437, ISO 8859-1 and plain ASCII (the charsett numbers 0, 1 and 2).
#ifndef TARN_CHARSET_H
#define TARN_CHARSET_H

#include <cstddef>

#include "util.h"

// ISO 8859-1 to code page 437, one byte. Characters code page 437 lacks
// become their letter without accent, or "?".
unsigned char iso2ibm(unsigned char c);

// Longest output convert_out_str makes of one input byte.
constexpr size_t convertmaxgrowth = 3;

// Converts len bytes of src, written in the character set from, for a line
// that displays the set to: code page 437 to ISO 8859-1 (ibm2iso), ISO
// 8859-1 to code page 437 (iso2ibm), either to plain ASCII (umlauts become
// "ae", "oe", "ue", "ss"; a capital umlaut gets "e" before a lower-case
// letter and "E" otherwise; other letters lose their accents). Equal or
// other pairs copy unchanged. dst holds dstsize bytes; the output is cut at
// a whole character so that it fits with a terminating null. Returns the
// number of bytes written to dst (without the null).
size_t convert_out_str(charsett from, charsett to, const char *src, size_t len,
                       char *dst, size_t dstsize);

// Converts one key byte from the line's set hw_in to the application's set
// app_in: ISO 8859-1 to code page 437 or back; other pairs leave it.
unsigned char convert_in_char(charsett hw_in, charsett app_in, unsigned char c);

#endif
