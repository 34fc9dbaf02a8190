// Language strings.
#include "nls.h"

#include <cstring>

nlst nls;

nlst::nlst() : opened(false), defaultstore(nullptr), languagestore(nullptr) { language[0] = 0; }

// Frees both stores through initialize.
nlst::~nlst() { initialize(); }

void nlst::initialize() {
  language[0] = 0;
  opened = false;
  delete defaultstore;
  delete languagestore;
  defaultstore = nullptr;
  languagestore = nullptr;
}

void nlst::setlanguage(const char *name) {
  textt chosen;
  // Copying first lets the comparison see the name as it will be stored; the same name leaves
  // opened set, so nothing is read again.
  textcopy(chosen, name);
  if (strcmp(chosen, language) == 0) return;
  textcopy(language, chosen);
  opened = false;
}

void nlst::open() {
  opened = true;
  if (!defaultstore) defaultstore = new nlspt("default");
  if (!languagestore) languagestore = new nlspt(language);
  else textcopy(languagestore->name, language);
  defaultstore->read();
  // Without a name the store reads nothing and keeps no old texts.
  languagestore->read();
}

const char *nlst::get(const char *key) {
  if (!opened) open();
  const char *text = languagestore->get(key);
  // An empty language text counts as missing, so the default file fills that gap too.
  if (text[0]) return text;
  return defaultstore->get(key);
}
