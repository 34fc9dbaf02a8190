/*
 * cmdlinet::parse first rebuilds the option table from the option string, then walks the arguments
 * once, marking the options it meets, storing pointers to their values and collecting every other
 * argument as a plain argument. isset and getval find an option by letter or long name through
 * getoptnr. Long names are heap copies freed by clear, which parse and the destructor both call,
 * so one object can be parsed again. Values and arguments point into argv, which must outlive the
 * object.
 */
#include "cmdline.h"

#include <cstdio>
#include <cstring>

#include "log.h"

cmdlinet::cmdlinet() : args{}, nargs(0), options{}, nopts(0) {}

cmdlinet::~cmdlinet() { clear(); }

void cmdlinet::clear() {
  // Only the first nopts entries were filled; the zeroing below leaves longname nullptr in short
  // entries, so delete[] is harmless for them.
  for (int i = 0; i < nopts; i++) delete[] options[i].longname;
  memset(options, 0, sizeof options);
  memset(args, 0, sizeof args);
  nopts = 0;
  nargs = 0;
}

int cmdlinet::parse(int argc, char **argv, const char *optstring) {
  clear();
  // "vb:(port):" declares v, then b taking a value, then the long option port taking a value.
  for (const char *p = optstring ? optstring : ""; *p;) {
    if (*p == ':') logf.internalerror("cmdlinet::parse", "Invalid option string");
    if (nopts >= maxopts) {
      fprintf(stderr, "cmdlinet::parse: more than %d options declared, the list is full\n", maxopts);
      return 1;
    }
    optiont &o = options[nopts];
    if (*p == '(') {
      const char *start = ++p;
      while (*p && *p != ')') p++;
      size_t len = static_cast<size_t>(p - start);
      // Long names are cut to textmax characters; a missing ")" makes the rest of the string the
      // name, as in "(unterminated".
      if (len > textmax) len = textmax;
      o.longname = new char[len + 1];
      memcpy(o.longname, start, len);
      o.longname[len] = '\0';
      o.islong = 1;
      if (*p == ')') p++;
    } else {
      o.shortname = *p++;
    }
    if (*p == ':') {
      o.hasvalue = 1;
      p++;
    }
    nopts++;
  }
  if (argc <= 1) return 0;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (a[0] != '-') {
      if (nargs >= maxargs) {
        fprintf(stderr, "cmdlinet::parse: more than %d arguments, the list is full\n", maxargs);
        return 1;
      }
      args[nargs++] = a;
      continue;
    }
    // "--name" looks up the whole text after the dashes, so "--port=3" searches for "port=3"; a
    // lone "-" passes '\0', which never matches.
    int nr = a[1] == '-' ? getoptnr(a + 2) : getoptnr(a[1]);
    if (nr < 0) return 1;
    optiont &o = options[nr];
    // Marked as given even when its value then turns out to be missing and 1 is returned.
    o.isset = 1;
    if (!o.hasvalue) continue;
    // Only a short option takes a value glued to its letter, as in "-bmain"; otherwise the value
    // is the next argument, which must not begin with '-'.
    if (!o.islong && a[1] != '-' && a[2] != '\0') {
      o.value = a + 2;
    } else {
      if (i + 1 >= argc || argv[i + 1][0] == '-') return 1;
      o.value = argv[++i];
    }
  }
  return 0;
}

int cmdlinet::getoptnr(char c) const {
  if (c == '\0') return -1;
  for (int i = 0; i < nopts; i++)
    if (!options[i].islong && options[i].shortname == c) return i;
  return -1;
}

int cmdlinet::getoptnr(const char *name) const {
  if (!name) return -1;
  for (int i = 0; i < nopts; i++)
    if (options[i].islong && strcmp(options[i].longname, name) == 0) return i;
  return -1;
}

int cmdlinet::isset(char c) const {
  int nr = getoptnr(c);
  return nr >= 0 && options[nr].isset ? 1 : 0;
}

int cmdlinet::isset(const char *name) const {
  int nr = getoptnr(name);
  return nr >= 0 && options[nr].isset ? 1 : 0;
}

const char *cmdlinet::getval(char c) const {
  int nr = getoptnr(c);
  return nr >= 0 ? options[nr].value : nullptr;
}

const char *cmdlinet::getval(const char *name) const {
  int nr = getoptnr(name);
  return nr >= 0 ? options[nr].value : nullptr;
}
