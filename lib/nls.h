// Language strings: texts looked up by key, first in the chosen language's
// file root "system/<language>.nls", then in root "system/default.nls".
#ifndef TARN_NLS_H
#define TARN_NLS_H

#include "stores.h"
#include "util.h"

class nlst {
public:
  char language[textmax + 1];  // chosen language; empty = none
  bool opened;                 // both files read since the last change
  nlspt *defaultstore;         // "default", made on first use
  nlspt *languagestore;        // the chosen language, made on first use

  // No language, not opened, no stores.
  nlst();
  ~nlst();
  nlst(const nlst &) = delete;
  nlst &operator=(const nlst &) = delete;

  // Back to no language, not opened, no stores (stores held are freed).
  void initialize();
  // Chooses language (cut to 99 characters); a name other than the chosen
  // one marks the object not opened, so that the next lookup reads the
  // files again.
  void setlanguage(const char *name);
  // The text for key: the language file's value when it is not empty, else
  // the default file's; "" when neither has one. Opens (reads both files)
  // first when not opened. The text stays valid until the next opening.
  const char *get(const char *key);
  const char *operator|(const char *key) { return get(key); }

private:
  // Marks opened, makes the stores that are missing, names the language
  // store after the chosen language and reads the default file and, with a
  // language chosen, the language file.
  void open();
};

extern nlst nls;

#endif
