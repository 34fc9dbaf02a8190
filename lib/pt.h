// Keyed profile stores: a key=value file held in memory as a growing list of
// entries, written only under the store's lock. Each kind of store fixes
// where its file lies and which lock kind guards it.
#ifndef TARN_PT_H
#define TARN_PT_H

#include <sys/types.h>

#include <cstdint>

#include "util.h"

class configt;

// One entry of a store: key and value of at most 99 characters each.
struct ptentryt {
  char key[textmax + 1];
  char value[textmax + 1];
};

class pt {
public:
  char name[textmax + 1];  // user, group, folder ... name
  configt* cfg;            // system root, box directory and box name
  int32_t count;           // entries in use
  ptentryt* entries;       // heap array of capacity entries
  uint8_t locked;          // the store's lock is held
  char path[pathmax + 1];  // the profile file
  char dir[pathmax + 1];   // the store's directory
  char lockkind[textmax + 1];
  int32_t capacity;  // entries allocated; 0 until the first set
  // 0 when the last read stopped early (a malformed line, or a file that
  // exists but cannot be read); write then refuses, since writing back would
  // lose the entries that were not read.
  uint8_t complete;

  // initialize() only.
  pt();
  // initialize(), then name (cut to 99 characters).
  explicit pt(const char* storename);
  pt(const pt&) = delete;
  pt& operator=(const pt&) = delete;
  virtual ~pt();

  // clear(), then name and cfg of other, setfilename(), and every entry of
  // other set in order; a store copied from an incompletely read one cannot
  // be written either.
  virtual void copy_from(const pt& other);
  // Derives dir and path from name; called before every file access.
  virtual void setfilename() = 0;
  // Drops all entries and reads the profile file, one entry per line. A
  // malformed line logs "Warning: error in "%s"!" (pt::read) and ends
  // reading. Returns 1 when name is empty or the file cannot be opened,
  // else 0.
  virtual int read();
  // Writes every entry with a non-empty value as "%s=%s\n" into path +
  // ".tmp" (created exclusively, a stale one or link of that name removed
  // first; owner and permissions of the old file kept), fsyncs it and
  // renames it over path. Writing without the lock, or
  // a failed rename, ends the process. Returns 0, or 1 when name is empty,
  // the store was not read completely, or the file cannot be written (the
  // old file stays); 1 too when setfilename gave no path (a name that
  // would lead out of the store's directory).
  virtual int write();
  // Takes the lock of kind lockkind for name, then reads the file. Locking
  // twice or without lock kind or name ends the process. Returns 0, or 1
  // when the lock is held by someone else.
  virtual int lock();
  // Releases the lock. Unlocking a store that is not locked ends the
  // process. Returns 0.
  virtual int unlock();
  // Creating and deleting the store; every kind supplies them.
  virtual int add() = 0;
  virtual int del() = 0;
  // Back to the state of a new store: cfg = config, not locked, texts empty,
  // no entries (the array is freed), capacity 0.
  virtual void initialize();
  // The store's directory.
  virtual const char* getpath();
  // Value of the first entry whose key equals key ignoring case, or "".
  virtual const char* get(const char* key);
  // Value buffer of the entry for key (textmax + 1 bytes), created empty
  // when missing.
  virtual char* get_ptr(const char* key);
  // Copies get(key) into dst (textmax + 1 bytes).
  virtual void get(const char* key, char* dst);
  // Overwrites the value of the entry whose key equals key ignoring case, or
  // appends an entry; key and value are cut to 99 characters. The array
  // starts with 10 entries and doubles when full.
  virtual void set(const char* key, const char* value);
  // The number in decimal, then set(key, text).
  virtual void set(const char* key, unsigned long value);
  virtual void set(const char* key, long value);
  virtual void set(const char* key, int value);
  virtual void set(const char* key, unsigned char value);
  // An unsigned int (a record's 32-bit number, say) is written as with
  // "%lu"; without this form such a call would be ambiguous.
  void set(const char* key, unsigned int value) { set(key, static_cast<unsigned long>(value)); }
  // No entries; the array is kept.
  virtual void clear();

  // get(key).
  const char* operator|(const char* key) { return get(key); }

  // Permissions of a file that write creates anew (less the umask); a file
  // that is replaced keeps its own. 0666 here; stores of private data
  // (passwords, bank data) give 0600.
  virtual mode_t createmode() const;

protected:
  // Index of the entry for key, or -1.
  int find(const char* key) const;
};

// The profile store of a folder: a board ("/A/B") or a user's mail folder.
// Its file is "profile" in the folder directory, its lock kind "folder" and
// its lock name the folder name.
// A name that foldernameisok rejects (or that is longer than 99 characters)
// gets no directory and no path: read and lock refuse it with 1 (so it is
// never locked, and write is never reached for it).
class folderpt : public pt {
public:
  uint8_t toolong;  // the name given was longer than 99 characters

  // Folder name; directory, path and lock kind derived.
  explicit folderpt(const char* foldername);
  // dir = folder directory below the box directory, path = dir + "profile";
  // both empty for a rejected name.
  void setfilename() override;
  // 1 for a rejected name, else as for every store.
  int read() override;
  int lock() override;
  // Not supported for folders; return 1.
  int add() override;
  int del() override;
};

#endif
