// Folder spooling: the buffer walker, the splitting of incoming buffers into
// a mail part and a news part for the box's two incoming spools, filing of
// one message into a board or user folder, and putting buffers aside in the
// box's "bad" directory.
#ifndef TARN_SPOOL_H
#define TARN_SPOOL_H

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "folderindex.h"
#include "message.h"
#include "pt.h"

// Walks the messages of a buffer file held in memory (mapped when it is
// larger than 60000 bytes, else read into the heap) and hands each valid
// one to spoolf3.
class spoolft {
public:
  int fd;            // the buffer file while it is walked, else -1
  long length;       // its length in bytes
  bool mapped;       // data is a read-only private mapping
  bool failed;       // a message of the buffer was invalid
  char *data;        // the buffer; an owner may supply one before spoolf2
  zcmessaget msg;    // the current message
  bool keep;         // leave the file in place even when every message was handled
  bool readerror;    // the buffer could not be read whole, mapped, or changed under the walk
  bool quiet;        // log nothing (a walk that only looks ahead)

  spoolft();
  // Frees a heap buffer read by spoolf2 (not one the owner supplied).
  virtual ~spoolft();
  spoolft(const spoolft &) = delete;
  spoolft &operator=(const spoolft &) = delete;

  // Opens path (a regular file, links not followed) and walks it with
  // spoolf2; an empty file counts as handled. When every message was
  // handled and keep is clear the file is removed. Returns 0 when every
  // message was handled, 1 otherwise (failed tells an invalid message from
  // a file that could not be read).
  virtual int spoolf(const char *path);
  // Walks the open file fd of length bytes: parse each message, hand it to
  // spoolf3, stop at the first invalid one (failed set, "FATAL: Fehler in
  // der Pufferdatei!" logged) or at the first spoolf3 that returns 1. A
  // file that cannot be read whole or mapped, or whose size changes during
  // the walk, is reported (readerror set) and left as it is. Returns 0 when
  // every message was handled, else 1.
  virtual int spoolf2();
  // Handles msg; 0 to go on, 1 to stop the walk.
  virtual int spoolf3() = 0;

private:
  bool owndata;  // data was allocated by spoolf2
};

// Longest body stored in "header"; longer ones get a file of their own.
constexpr long maxinternalbody = 4096;

// Splits a buffer: each message goes into the mail part, the news part or
// both, with the recipients of the other kind written as KOP lines.
class spool_puffert : public spoolft {
public:
  FILE *mailfile;  // the open mail part, or null
  FILE *newsfile;  // the open news part, or null
  bool hasmail;    // the current message has mail recipients
  bool hasnews;    // ... board recipients
  char spoolname[textmax + 1];
  bool writefailed;  // a part could not be written
  bool countonly;    // count the kinds of messages, write nothing
  long messages;     // messages walked
  long mailonly;     // ... with mail recipients only
  long newsonly;     // ... with board recipients only

  spool_puffert();
  // Closes a part that is still open.
  ~spool_puffert() override;

  // Writes msg into the parts it belongs to. 1 when a part write failed.
  int spoolf3() override;
  // Sets hasmail and hasnews for msg.
  void checkmailnews(zcmessaget &m);
};

// Splits the buffer file path into parts for the mail and news spools named
// after spoolname. A buffer whose messages all go to one part unchanged
// (only board or only mail recipients each) is that part already: it is
// moved into its spool instead of copied. A file of at most 9 bytes is removed ("too small" logged
// unless empty). A buffer with an invalid message goes to "bad" whole,
// after the messages before it went into the parts. The buffer is removed
// only after its parts are in the spools; a buffer that cannot be read, or
// whose parts cannot be written or handed on, stays where it is.
// Returns 0 when the buffer was split whole, 1 otherwise.
int spool_puffer(const char *path, const char *spoolname);
// Hands the finished part path on to the box's mail (mail set) or news
// spool as spoolname.<n>, n the smallest free number from 0, claimed
// atomically. A part of at most 9 bytes is removed instead. Returns 0, or
// 1 when the part could not be handed on (it stays where it is).
int spool_puffer(const char *path, const char *spoolname, bool mail);
int spool_puffer_mail(const char *path, const char *spoolname);
int spool_puffer_news(const char *path, const char *spoolname);

// Files the parsed message m into folder (a board "/A/B" or a user name)
// with the envelope line of envelope (or none when null): header and body
// appended to "header" (or the body to a file of its own when forceapart
// is set or the body is longer than 4096 bytes), then the index record,
// then nextid raised. Returns 0 when filed, 1 otherwise (logged).
int spoolinfolder(zcmessaget &m, const char *folder, bool forceapart, const char *envelope);

// Writes into dst (pathmax + 1 bytes) a path in folderdir for the body file
// of m: named after FILE or BET, made safe, never one of the folder's own
// names, suffixed "_1", "_2" ... while the name is taken. Returns 0, or 1
// when no name fits.
int makeexternfilename(char *dst, zcmessaget &m, const char *folderdir);
// Writes the body of m into a new file in folderdir, named by
// makeexternfilename and created exclusively; its path goes into path
// (pathmax + 1 bytes). Returns 0, or 1 (logged; nothing left behind).
int writebodyfile(zcmessaget &m, const char *folderdir, char *path);
// True when name equals, ignoring case, one of the folder's own file names.
bool checkreserved(const char *name);
// True when the folder directory (ending in "/") cannot be reached.
bool checkfolderdir(const char *dir);

// Moves the file path aside to dir + "bad/<n><file name>", n the smallest
// free number from 1, claimed atomically. A file that cannot be moved is
// left where it is (logged), never removed. Returns 0 when moved.
int movetobad(const char *path, const char *dir);
// The same for the spool file name in dir's mail (mail set) or news spool.
int movetobad(bool mail, const char *name, const char *dir);

// Clears the three outputs, then visits every EMP line of m: count + 1 for
// each, hasnews for a board recipient, hasmail for any other.
void checkmailnews(zcmessaget &m, bool &hasmail, bool &hasnews, int &count);

// True when the EMP value at value (running to its CR or a NUL, before
// bufend) is a board recipient: it contains "/" and no "@".
bool empisnews(const char *value, const char *bufend);

// Renames from to to unless to exists (also as a dangling link). Returns 0,
// 1 when to exists, 2 on another failure (errno set).
int renamenoreplace(const char *from, const char *to);

// Creates a temporary file in dir (dot-named, so spool scans pass it over)
// exclusively, mode 0600; its path goes into path (pathmax + 1 bytes).
// Returns the descriptor, or -1.
int createtempin(const char *dir, char *path);

// Moves the file tmp to the first free name fmt(n) for n = first, first + 1
// ... (fmt has exactly one %lu), claimed atomically; the name taken goes
// into dst (pathmax + 1 bytes). Returns 0, or 1 (tmp stays, errno set).
int claimfreename(const char *tmp, char *dst, const char *fmt, unsigned long first);

// Copy of text for a log line: at most 199 bytes, control bytes shown as
// "?", so that hostile names cannot split or forge log lines.
void logsafe(char *dst, const char *text, size_t len);

// Files a run of messages into one folder under one lock: begin takes the
// lock and opens the files, add appends a message's header (and body),
// flush appends the index records of the messages added since the last
// flush, end raises nextid and releases the lock. An index record is
// written only after its message is complete on disk, and on taking the
// lock nextid is raised above the last record's id, so that a crash at any
// point loses no filed message and reuses no id.
class folderspoolt {
public:
  folderpt store;
  char folder[textmax + 1];
  int headerfd;           // "header", appended to
  int indexfd;            // "index", appended to
  off_t headerpos;        // current length of "header"
  uint32_t nextid;        // id of the next message
  bool locked;
  bool synced;            // every body file of the pending messages is on disk
  bool wrote;             // a record was written since begin
  bool syncindex;         // flush syncs the index (clear when the caller syncs the file system itself)
  off_t indexstart;       // whole length of "index" when begin took the lock
  int readfd;             // "header" opened for reading by holds, -1 until needed
  std::vector<folderindext> pending;  // records not yet in the index

  explicit folderspoolt(const char *foldername);
  // Ends an open run (flush and end).
  ~folderspoolt();
  folderspoolt(const folderspoolt &) = delete;
  folderspoolt &operator=(const folderspoolt &) = delete;

  // Checks the folder directory, takes the lock, reads the profile, cuts a
  // partial last index record and opens the files. 0, or 1 (logged).
  int begin();
  // Appends m with its envelope line; on failure the header file is cut
  // back to where it was. 0 when the message waits for flush, 1 (logged).
  // The caller flushes now and then (pending records take memory). A body
  // stored apart goes into a new file, unless bodyfile names one that the
  // caller wrote with writebodyfile and synced already.
  int add(zcmessaget &m, bool forceapart, const char *envelope, const char *bodyfile = nullptr);
  // Syncs the stored messages, then appends their records. 0 when every
  // pending record is in the index; 1 when none is (the index is cut back).
  int flush();
  // flush, nextid written through the profile's temporary file, lock
  // released. Returns the result of the flush.
  int end();
  // True when the index record r (read from this folder) holds m exactly
  // as add would store it with envelope: the same stored header block,
  // envelope line included, the same body length and place, and a body
  // kept in "header" the same bytes. Only while the lock is held.
  bool holds(const folderindext &r, zcmessaget &m, bool forceapart, const char *envelope);
  // The records from byte position from of "index" up to indexstart, into
  // out. 0, or 1 (logged).
  int readrecords(off_t from, std::vector<folderindext> &out);

private:
  // After a failed flush: gives the pending ids back and cuts "header" back
  // to the first pending message.
  void droppending();
};

#endif
