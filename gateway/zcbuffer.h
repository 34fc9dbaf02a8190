// ZConnect buffers as files: walking a buffer message by message by its
// headers alone, making an existing buffer fit for appending (the tail of a
// killed run cut back), the job journal that lets a killed job's output be
// taken back, and rewriting an outgoing buffer to the messages that did not
// become jobs.
#ifndef ZGATE_ZCBUFFER_H
#define ZGATE_ZCBUFFER_H

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

// Results of zcwalk.
enum { zcwalk_whole = 0, zcwalk_cut = 1, zcwalk_damaged = 2 };

// zcwalk (f, goodend, messages): walks the buffer f from its start, header
// by header, skipping each body by its LEN (bodies are not read). The line
// rules are those of the outgoing header reader: a header line is a name of
// printable characters, ":" and a value up to CR LF (a bare LF belongs to the
// value), the header ends with an empty line and needs exactly one numeric
// LEN. zcwalk_whole when the buffer ends with a whole message (or is empty);
// zcwalk_cut when the last message runs into the end of the file (a header
// or body cut short); zcwalk_damaged when a header breaks the rules. goodend
// gets the end of the last whole message before that, messages their count.
int zcwalk(FILE *f, off_t &goodend, unsigned long &messages);

// prepareappend (out, path): makes the existing buffer path, open for
// appending as out, fit to receive more messages. When the journal of a job
// that was killed while appending is found and that job is still waiting, the
// buffer is cut back to its length before that job; then a last message cut
// short (a killed append) is cut off. Both are logged with tag "zcpuffer"; a
// damaged buffer is only logged. The journal is removed. Remembers path as
// the name of out for the journal (see beginjob); out that is no regular file
// is left alone and gets no journal. 0; 1 when the buffer could not be cut
// back (logged).
int prepareappend(FILE *out, const char *path);

// forgetbuffer (out): out is about to be closed; its name is forgotten.
void forgetbuffer(FILE *out);

// beginjob (out, jobpath): the job jobpath starts appending to out: its
// journal beside the buffer ("<buffer>.job") records the buffer's length and
// the job, so that the output of a job killed half-way is taken back before
// the next append. Nothing for a buffer without name (see prepareappend).
// 0; 1 when the journal could not be written (logged).
int beginjob(FILE *out, const char *jobpath);

// endjob (out): the job that appended to out is settled (its files removed,
// or kept with its output cut back): the journal goes.
void endjob(FILE *out);

// cutback (out, length): cuts the buffer out back to length bytes. 0, or 1
// when that failed.
int cutback(FILE *out, off_t length);

// One message of an outgoing buffer to keep: bytes start..end, header up to
// body. The EMP lines of the parts that became jobs are left out: all board
// lines (dropnews), all address lines (dropmail), and those whose value is
// one of dropemp. raw: the bytes start..end are kept as they are.
struct zckeept {
  off_t start = 0, body = 0, end = 0;
  bool raw = false;
  bool dropnews = false, dropmail = false;
  std::vector<std::string> dropemp;
};

// keepmessages (path, in, keep): replaces the buffer path (open for reading
// as in) by the messages in keep (in their order), through a temporary file
// in the same directory that takes over owner and mode and replaces the
// buffer by rename. When there is no room for the temporary file, the
// buffer is compacted in place instead. 0 done; 1 failure (logged with tag
// "zcpuffer"; the buffer as it was).
int keepmessages(const char *path, FILE *in, const std::vector<zckeept> &keep);

// The progress journal of an outgoing buffer ("<buffer>.sent"): while a run
// turns the buffer into jobs, every part of a message that has become jobs
// is noted at once, so that the next run after a killed one knows what went
// out. Parts: 'x' the whole message, 'n' its news part, 'm' its mail part,
// 'e' the mail to one address (value: the EMP value).

// opensentlog (path, buffer): starts the journal of the buffer path (open as
// buffer), noting which file it belongs to. nullptr when it cannot be made
// (logged).
FILE *opensentlog(const char *path, FILE *buffer);

// notesent (log, message, part, value): notes that part of the message
// became jobs. Nothing when log is nullptr.
void notesent(FILE *log, const zckeept &message, char part, const char *value = nullptr);

// dropsentlog (path): the buffer path is settled (deleted, rewritten, or
// left as it was by a finished run): its journal goes.
void dropsentlog(const char *path);

// resumebuffer (path): when a run over the buffer path was killed, its
// journal is still there: the buffer is rewritten to what had not become
// jobs (keepmessages) and the journal removed, logged with tag "zcpuffer".
// A journal of another file (the buffer was replaced since) is removed
// unused. 0 ready to convert; 1 when the buffer could not be rewritten
// (logged; converting it now would send parts a second time).
int resumebuffer(const char *path);

#endif
