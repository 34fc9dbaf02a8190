// The mailbox import: splits incoming buffers into the box's mail and news
// spools and files every finished part there into its board and user
// folders. Recipients come from other systems and are treated as hostile.
#ifndef TARN_MAILIMPORT_H
#define TARN_MAILIMPORT_H

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "message.h"

// What became of the messages of one part.
struct importcountt {
  long messages;       // messages in the part
  long filed;          // filed into every folder they go to
  long undeliverable;  // filed into an unzustellbar board at least once, or put aside in "bad"
  long left;           // waiting in a part of their own for the next run
};

class importt {
public:
  importt();
  importt(const importt &) = delete;
  importt &operator=(const importt &) = delete;

  // Creates the box directories the import works in when missing (spools,
  // "bad", "lock", the system's "tmp"). Returns 0, or 1 (logged).
  int preparebox();
  // Splits the buffer file path into parts of the two spools, named after
  // its file name. Returns 0 when it was split whole, else 1.
  int importbuffer(const char *path);
  // Files every part waiting in the two spools, one line per part to out
  // ("<part>\t<messages>\t<filed>\t<undeliverable>\t<left>"). Returns 0 when
  // nothing is left waiting, else 1.
  int importspool(FILE *out);
  // Files the part dir + name (a spool directory ending in "/"). A part that
  // another import holds is passed over (result 2). A message refused for
  // its own content (no ABS, BET or EDA, no recipient) is put aside in
  // "bad" as a buffer of its own; a damaged rest of the part goes there
  // too. Messages that could not be filed into every folder stay, with the
  // folders already done recorded in front of them, in a part that takes
  // this one's place in one rename; a part done with is removed. A journal
  // beside the part names the folders filed into and their index lengths
  // before, so that a run ending half-way (killed, a failed write) files
  // nothing twice when the part is filed again. Returns 0 when nothing is
  // left waiting, 1 otherwise.
  int importpart(const char *dir, const char *name, importcountt &count);

  // Messages held in memory at once while a part is filed.
  size_t window;

private:
  struct foldert {
    std::string name;
    bool undeliverable;  // one of the two unzustellbar boards
  };
  struct destt {
    int folder;
    std::string envelope;  // envelope recipient, empty for none
    bool hasenvelope;
    unsigned char state;   // 0 waiting, 1 filed, 2 failed
    std::string bodyfile;  // body written apart ahead of the filing
  };
  struct entryt {
    zcmessaget msg;        // the message as it is stored (without done marks)
    const char *start;     // the message in the part, done marks included
    size_t firstdone, ndone;  // folders done in an earlier run
    size_t firstdest, ndest;
    int setaside;          // 0, or 1 when refused for its own content
  };

  std::unordered_map<std::string, int> folderids;
  std::vector<foldert> folders;
  std::unordered_map<std::string, int> usercache;  // 1 user with a mail folder, 0 not a user
  bool unzumade[2];

  // Folder id of name (created in the table when new).
  int folderid(const std::string &name, bool undeliverable);
  // Folder of the recipient at value (len bytes); board for a board
  // recipient. Sets undeliverable when it goes to an unzustellbar board.
  // -1 when even that board is unusable.
  int destination(const char *value, size_t len, bool board, bool &undeliverable);
  // Makes the unzustellbar board (kind 0 boards, 1 mail) when missing.
  int makeunzustellbar(int kind);
  // Writes bytes to a new buffer in "bad" named after name. 0, or 1.
  int setaside(const char *p, size_t len, const char *name, const char *why);
};

#endif
