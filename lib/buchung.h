// Booking records of the user accounts: one booking per line in the user's
// journal "konto" and statement file "auszug", and the statement formatter.
#ifndef TARN_BUCHUNG_H
#define TARN_BUCHUNG_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "util.h"

// Longest booking line that is read (characters, without the line end).
constexpr size_t buchunglinemax = 9998;

// Room of a booking text (characters).
constexpr size_t buchungtextmax = 199;

// All bits set: no booking number, no VAT rate.
constexpr uint32_t buchungnone = 0xFFFFFFFFu;

class buchungt {
public:
  char counterpart[textmax + 1];  // S: the other party, such as "sysop"
  char text[buchungtextmax + 1];  // Z: booking text
  char category[textmax + 1];     // T: category, such as "MENU.chat"
  uint32_t number;                // N: booking number
  uint32_t vat;                   // M: VAT rate in tenths of a percent
  uint8_t credit;                 // H: 1 = credit, 0 = debit
  uint32_t time;                  // D: time of booking, seconds since 1970
  int32_t amount;                 // B: amount in units of 10^-scale
  uint8_t scale;                  // A: decimal places of amount

  // Builds an empty record (as clear()).
  buchungt();
  virtual ~buchungt();

  // Parses one tagged element "X:value" at *cursor up to the next ";" or the
  // end of the text and stores it; value is scratch room of valuesize bytes.
  // Advances *cursor past the element and its ";". Returns 0, or 1 for a
  // malformed element or an unknown tag.
  virtual int parsebuchung(const char **cursor, char *value, size_t valuesize);
  // Clears the record and parses one line of the tagged or the old
  // positional form (cut at its first CR and LF). Returns 0, or 1 when the
  // line is empty or cannot be parsed.
  virtual int parsebuchung(const char *line);
  // Texts empty, scale 2, every other number 0.
  virtual void clear();
  // Reads the next line of file and parses it. Returns 0 when a booking was
  // read; 1 at end of file, for an empty line or one that cannot be parsed.
  virtual int read(FILE *file);

  // Appends the tagged line to file. Returns 0, or 1 when the stream reports
  // a write error.
  int write(FILE *file) const;
  // Prints the booking as statement lines in style "e" (tab-separated), "a"
  // (code page 437 table, text wrapped) or "l" (LaTeX table row); crlf 1
  // ends lines with CR LF; charset 1 converts the columns to ISO 8859-1, and
  // the text too in styles "e" and "l" (style "a" prints its text lines and
  // continuation columns in code page 437). Other styles print nothing.
  void format(FILE *file, const char *style, int crlf, charsett charset) const;
};

// Reads bookings from in until read() fails and formats each to out.
// Returns the last read() result (1 once the input is used up).
int formatkonto(FILE *in, FILE *out, const char *style, int crlf,
                charsett charset);

// Code page 437 to ISO 8859-1, one byte.
unsigned char ibm2iso(unsigned char c);
// Converts the text s in place from code page 437 to ISO 8859-1; returns s.
char *ibm2iso(char *s);

#endif
