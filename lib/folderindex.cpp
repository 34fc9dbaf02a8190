// Board folder index records and folder rules.
#include "folderindex.h"

#include <cstdio>
#include <cstring>

// Copies through a terminated local buffer so an unterminated source field is read for at most 99
// bytes; dst is zeroed first so every byte behind the text is zero in the raw record.
void copyindexfield(char* dst, const char* src) {
  char text[100];
  memcpy(text, src, sizeof text - 1);  // the source field may lack its terminator
  text[sizeof text - 1] = 0;
  memset(dst, 0, 100);
  textcopy(dst, text, 99);
}

void brettindext::clear() {
  // Zeroes the whole record, padding included, before the version is set.
  memset(static_cast<void*>(this), 0, sizeof *this);
  version = brettindexversion;
}

void brettindext::fromold(const oldbrettindext& in) {
  mark1 = in.mark1;
  mark2 = in.mark2;
  externbody = in.externbody;
  typed = in.typed;
  // The first layout has no fromrfc or msgid, so both start at zero.
  fromrfc = 0;
  copyindexfield(subject, in.subject);
  copyindexfield(sender, in.sender);
  copyindexfield(externname, in.externname);
  memset(msgid, 0, sizeof msgid);
  created = in.created;
  filed = in.filed;
  bodylen = in.bodylen;
  headerlen = in.headerlen;
  offset = in.offset;
}

void folderindext::clear() {
  memset(static_cast<void*>(this), 0, sizeof *this);
  version = folderindexversion;
}

// True means the record needs converting, e.g. a version of 0xDD01 or 0.
bool folderindext::check_version() const { return version != folderindexversion; }

void folderindext::fromsecond(const brettindext& in, uint32_t number) {
  mark1 = in.mark1;
  mark2 = in.mark2;
  externbody = in.externbody;
  typed = in.typed;
  fromrfc = in.fromrfc;
  copyindexfield(subject, in.subject);
  copyindexfield(sender, in.sender);
  copyindexfield(externname, in.externname);
  copyindexfield(msgid, in.msgid);
  created = in.created;
  filed = in.filed;
  bodylen = in.bodylen;
  headerlen = in.headerlen;
  offset = in.offset;
  id = number;
}

bool zcfoldercharisok(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
         c == '_' || c == '-';
}

bool foldernameisok(const char* name) {
  // Bounded at textmax + 1 so an over-long name is rejected without scanning it to its end.
  size_t len = strnlen(name, textmax + 1);
  if (len > textmax) return false;
  const char* p = name;
  // A name without a leading "/" is one user name, so any "/" in it fails.
  if (*p == '/') p++;  // a board; every component is checked below
  else if (strchr(name, '/')) return false;
  for (;;) {
    const char* c = p;
    while (*p && *p != '/') {
      if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return false;
      p++;
    }
    size_t n = static_cast<size_t>(p - c);
    // An empty component rejects "", "/", "//" and a trailing "/".
    if (n == 0 || (n == 1 && c[0] == '.') || (n == 2 && c[0] == '.' && c[1] == '.')) return false;
    if (!*p) return true;
    p++;
  }
}

int makefolderdir(char* dst, const char* name, const char* boxdir) {
  dst[0] = 0;
  if (!foldernameisok(name)) return 1;
  int n;
  if (name[0] == '/')
    n = snprintf(dst, pathmax + 1, "%sbretter/%s/", boxdir, name + 1);
  else
    n = snprintf(dst, pathmax + 1, "%suser/%s/mail/", boxdir, name);
  // snprintf reports the length it needed, so n above pathmax means the path was cut.
  if (n < 0 || n > static_cast<int>(pathmax)) {
    dst[0] = 0;
    return 1;
  }
  return 0;
}
