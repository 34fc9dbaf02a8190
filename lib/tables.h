// Name tables: profiles store names, memory holds positions in these tables.
// All of them live in the global config and are filled by configt::read.
#ifndef TARN_TABLES_H
#define TARN_TABLES_H

#include <cstddef>

// Compares two names without regard to ASCII case (strcasecmp order); the
// sort order of the group table. <0, 0 or >0.
int cmpstring(const char *a, const char *b);

// Ordered list of at most 1999 names, ended by a null pointer (an empty
// table has a null first slot). A name's index is its position from 0.
class stringarrayt {
public:
  static constexpr int maxentries = 2000;  // slots including the final null
  const char *names[maxentries];

  stringarrayt();
  stringarrayt(const stringarrayt &) = delete;
  stringarrayt &operator=(const stringarrayt &) = delete;

  // Fills the table; returns 0.
  virtual int read() = 0;
  virtual ~stringarrayt();

  // Index of the first name equal to name ignoring ASCII case; -1 when the
  // table is empty, holds no such name, or name is null.
  int index(const char *name) const;
  // The name at index i; nullptr when i is outside the table.
  const char *operator[](int i) const;
  // Number of names.
  int count() const;
  // Empties the table, freeing the names it owns.
  void clear();

protected:
  bool ownsnames;  // names were allocated by read() and are freed here
  // Appends a copy (owned tables) or the pointer itself; 0 = stored, 1 = full.
  int add(const char *name);
  // Copies a null-terminated built-in list into the table.
  int setbuiltin(const char *const *list);
};

// Groups: the directory listing of boxdir "gruppen/", without names that
// begin with "." or "_", at most 1024, sorted with cmpstring. Owns its names.
class groupdbt : public stringarrayt {
public:
  static constexpr int maxgroups = 1024;
  groupdbt();
  int read() override;
};

// User flags: the non-empty lines of boxdir "system/flags", else of root
// "system/flags", not trimmed; at most 1024 are taken. Owns its names.
class userflagdbt : public stringarrayt {
public:
  static constexpr int maxflags = 1024;
  userflagdbt();
  int read() override;
};

// Built-in tables; they point at constant names and own nothing.
class internalflagdbt : public stringarrayt {  // "DONT_SHOW_NEWSFLASH" ... "SEND_MAIL"
public:
  int read() override;
};
class nettypedbt : public stringarrayt {  // "Janus" ... "POP3/IMAP4"
public:
  int read() override;
};
class netpackerdbt : public stringarrayt {  // "ZIP" ... "Intern"
public:
  int read() override;
};
class netprotocoldbt : public stringarrayt {  // "Z-Modem" ... "Hydra"
public:
  int read() override;
};
class grouptypedbt : public stringarrayt {  // "", "ZConnect" ... "Filesystem"
public:
  int read() override;
};

#endif
