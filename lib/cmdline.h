// The command-line parser of the library's tools: one option string
// declares short and long options and whether each takes a value; parse
// sorts a program's arguments into given options and plain arguments.
#ifndef TARN_CMDLINE_H
#define TARN_CMDLINE_H

#include <cstdint>

#include "util.h"

class cmdlinet {
public:
  static constexpr int maxargs = 1000;
  static constexpr int maxopts = 1000;

  struct optiont {
    uint8_t isset;     // 1 once the option was given
    uint8_t hasvalue;  // the option takes a value
    uint8_t islong;    // the option has a long name
    char shortname;    // 0 for long options
    char *longname;    // owned; at most textmax characters; none for short options
    const char *value; // points into the argument vector, or none
  };

  const char *args[maxargs];  // plain arguments, in command-line order
  int32_t nargs;
  optiont options[maxopts];   // declared options, in declaration order
  int32_t nopts;

  cmdlinet();
  ~cmdlinet();
  cmdlinet(const cmdlinet &) = delete;
  cmdlinet &operator=(const cmdlinet &) = delete;

  // Declares the options of optstring ("vb:(port):": -v, -b with a value,
  // --port with a value) and sorts argv[1..argc-1]. A ":" where a
  // declaration should begin ends the process as an internal error.
  // Returns 0; 1 when an argument names an undeclared option or a value is
  // missing (the arguments before it are sorted), and 1 with a message on
  // standard error when more than maxargs plain arguments or more than
  // maxopts declarations are given (nothing is written past the lists).
  int parse(int argc, char **argv, const char *optstring);
  // 1 when the option was given, else 0 (also for undeclared options).
  int isset(char c) const;
  int isset(const char *name) const;
  // The value given with the option, or nullptr.
  const char *getval(char c) const;
  const char *getval(const char *name) const;
  // Index of the option's declaration, or -1.
  int getoptnr(char c) const;
  int getoptnr(const char *name) const;
  // Frees the long names and forgets options and arguments.
  void clear();
};

#endif
