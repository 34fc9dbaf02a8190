// Profile files: key=value text files held in memory, with subclass hooks,
// written back through a temporary file and a rename; box-wide lock files.
#ifndef TARN_PROFILE_H
#define TARN_PROFILE_H

#include <cstdint>
#include <cstdio>

#include "util.h"

// One generic entry of a profile. A used entry has a non-empty key.
struct profileentryt {
  char key[textmax + 1];
  char value[textmax + 1];
  uint8_t used;
};

class profilet {
public:
  static constexpr int maxentries = 100;

  char path[pathmax + 1];      // directory of the profile, ending in "/"
  char filename[pathmax + 1];  // full file name
  char name[textmax + 1];      // object name, set by the owner before read
  char memo[textmax + 1];      // "Memo"
  char betreff[textmax + 1];   // "Betreff"
  uint8_t verified;            // 1 once read succeeded; write refuses otherwise
  profileentryt entries[maxentries];
  // 1 unless the last read stopped at a line without separator; write
  // refuses an incomplete profile, which would lose the entries after it.
  uint8_t complete;

  // Empty texts, not verified, complete, all entries free.
  profilet();
  profilet(const profilet &) = delete;
  profilet &operator=(const profilet &) = delete;

  // Empties memo, betreff and all entries; name, path, filename, verified
  // and complete stay.
  virtual void clear();
  // clear(), makepath(), makefilename(), then reads filename entry by entry
  // through set(). Entries with an empty key or refused by set are skipped
  // with "Warnung: Fehlerhafter Eintrag "%s" in "%s"". A line without
  // separator ends reading with "Warnung: Fehler in der "%s"!" and leaves the
  // profile incomplete. Sets verified. 0 = read, 1 = name empty, file
  // missing or unreadable; a link or other non-regular file in its place is
  // not opened (logged).
  virtual int read();
  // Writes the profile through dowrite into "<filename>.<pid>.lck" (created
  // exclusively; owner, group and permissions of the old file kept), fsyncs
  // it and renames it over filename. Refuses (logged, 1) when not verified or
  // incomplete; 0 without writing when name is empty; 1 on any write error
  // (the old file stays). 0 = written.
  virtual int write();
  // Nothing in the base; return 0.
  virtual int lock();
  virtual int unlock();
  // Writes "Betreff=", "Memo=" (when not empty) and every used entry with a
  // non-empty value as "%s=%s\n" in slot order. A used entry without key
  // ends the process ("FATAL: Profile %s corrupt!").
  virtual void dowrite(FILE *file);
  // Creating and deleting are not supported by the base; return 1.
  virtual int add();
  virtual int del();
  // Copies the value of key into dst (textmax + 1 bytes): "betreff", "memo",
  // "name" give those members, other keys (cut to 99 as in set) the entry's
  // value, else "".
  virtual void get(const char *key, char *dst);
  // Takes one entry: "betreff", "memo" into their members, "name" ignored,
  // others into the entry table (key cut to 99, replacing the value of an
  // equal key ignoring case, else the first free slot; a full table logs
  // "Profile voll!" and drops it). Returns 0 = accepted, 1 = empty key.
  virtual int set(const char *key, const char *value);
  // Nothing in the base (the owner sets path).
  virtual void makepath();
  // filename = path + "profile".
  virtual void makefilename();
  virtual ~profilet();

  // 1 when the profile was read to its end (and may be written back).
  int iscomplete() const { return complete; }
};

// Writes boxdir(box) + "lock/" + kind + "." + name into dst (pathmax + 1
// bytes), with name cut to 99 bytes and every "/" in it replaced by "_".
// A null or empty box means the current box.
void mklockname(char *dst, const char *kind, const char *name,
                const char *box = nullptr);
// Takes the lock by creating its file exclusively (mode 0600): up to 21
// attempts, yielding after the first failure and sleeping one second after
// each later one; the file gets "<hostname>.<pid>\n". A stale lock is never
// removed. 0 = taken, 1 = not taken (held too long, or the file cannot be
// created for another reason than existing; then without waiting).
int lock(const char *kind, const char *name, const char *box = nullptr);
// Removes the lock file; returns 0.
int unlock(const char *kind, const char *name, const char *box = nullptr);

#endif
