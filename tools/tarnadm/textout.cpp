// Printing texts as output fields, reading numbers from arguments.
#include "textout.h"

#include <cstring>

void printfield(FILE *out, const char *text, size_t n) {
  for (size_t i = 0; i < n; i++) {
    // The cast keeps bytes above 0x7F from going negative, so they miss the control test and print
    // as they are.
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\': fputs("\\\\", out); break;
      case '\t': fputs("\\t", out); break;
      case '\n': fputs("\\n", out); break;
      case '\r': fputs("\\r", out); break;
      default:
        if (c < 0x20 || c == 0x7F)
          fprintf(out, "\\x%02X", c);
        else
          putc(c, out);
    }
  }
}

void printfield(FILE *out, const char *text) { printfield(out, text, strlen(text)); }

int readnumber(const char *text, unsigned long max, unsigned long &value) {
  // An empty text is rejected rather than read as 0.
  if (!text || !*text) return 1;
  unsigned long v = 0;
  for (const char *p = text; *p; p++) {
    if (*p < '0' || *p > '9') return 1;
    v = v * 10 + static_cast<unsigned long>(*p - '0');
    // Checked after each digit, so with max 99 "100" fails at its third digit; value stays
    // untouched on any failure.
    if (v > max) return 1;
  }
  value = v;
  return 0;
}
