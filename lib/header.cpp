// Header container.
#include "header.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

void dliberror() {
  fputs("\nFehler aufgetreten!\n", stderr);
  abort();
}

namespace {

// Heap copy of text (null as empty); stops the process when memory is out.
char *heapcopy(const char *text) {
  if (!text) text = "";
  size_t n = strlen(text) + 1;
  char *p = static_cast<char *>(malloc(n));
  if (!p) dliberror();
  memcpy(p, text, n);
  return p;
}

// new T(arg), stopping the process instead of throwing when memory is out.
template <class T>
T *make(const char *arg) {
  T *p = new (std::nothrow) T(arg);
  if (!p) dliberror();
  return p;
}

}  // namespace

headert::kennungt::inhaltt::inhaltt(const char *value) : text(heapcopy(value)), next(nullptr) {}

headert::kennungt::inhaltt::~inhaltt() { free(text); }

headert::kennungt::kennungt(const char *key) : name(heapcopy(key)), values(nullptr), next(nullptr) {}

headert::kennungt::~kennungt() {
  // Iteratively, so that a long value list cannot exhaust the stack.
  while (values) {
    inhaltt *v = values;
    values = v->next;
    delete v;
  }
  free(name);
}

void headert::kennungt::add(inhaltt *value) {
  if (!value) return;
  value->next = values;
  values = value;
}

headert::headert() : casesensitive(false), keys(nullptr) {}

headert::~headert() {
  while (keys) {
    kennungt *k = keys;
    keys = k->next;
    delete k;
  }
}

void headert::add(const char *key, const char *value) { add(key, make<kennungt::inhaltt>(value)); }

void headert::add(const char *key, kennungt::inhaltt *value) {
  if (!value) return;
  kennungt *k = findkennung(key);
  if (!k) {
    k = make<kennungt>(key);
    k->next = keys;
    keys = k;
  }
  k->add(value);
}

headert::kennungt *headert::findkennung(const char *key) const {
  if (!key) key = "";
  for (kennungt *k = keys; k; k = k->next)
    if (casesensitive ? strcmp(k->name, key) == 0 : strcasecmp(k->name, key) == 0) return k;
  return nullptr;
}
