// Message classes: read access to one message lying in a caller's buffer
// (a mapped or loaded buffer file) without copying it. Everything handed
// out is a position inside that buffer; texts are made only by the copy
// operations, with explicit limits.
#ifndef TARN_MESSAGE_H
#define TARN_MESSAGE_H

#include <cstddef>
#include <cstdio>

class messaget {
public:
  const char *start;   // first byte of the current message; set by the owner
  const char *end;     // behind its last byte; set by parse
  const char *bufend;  // behind the last byte of the buffer; set by the owner
  long bodylen;        // -1 while not known
  unsigned headerlen;  // header bytes from start

  messaget() : start(nullptr), end(nullptr), bufend(nullptr), bodylen(-1), headerlen(0) {}

  // Copies the key at key, up to n bytes, stopping before ":" or a NUL,
  // into dst (n + 1 bytes) and terminates it.
  virtual void copyheaderid(char *dst, const char *key, size_t n);
  // Copies the value at value, up to n bytes, into dst (n + 1 bytes) and
  // terminates it; where the value ends depends on the class.
  virtual void copyheadertext(char *dst, const char *value, size_t n) = 0;
  // Parses the header line at pos: 0 with key and value positions and pos
  // moved behind the line; 0 with key and value null at the empty line;
  // 1 for a malformed line (pos unchanged).
  virtual int parseline(const char *&pos, const char *&key, const char *&value) = 0;
  // Checks the message at start and sets end, headerlen and bodylen.
  // 0 when valid, 1 otherwise.
  virtual int parse() = 0;
  // True when start has reached bufend.
  virtual bool eof();
  // From pos on, finds the next header line whose key equals key ignoring
  // case: 0 with its value position and pos behind the line; 1 when the
  // empty line or a malformed line comes first.
  virtual int findheader(const char *&pos, const char *key, const char *&value);
  // Searches the header from start for key; when found copies its value
  // (limit n) into dst and returns true; false (dst untouched) otherwise.
  virtual bool findsingleheader(char *dst, const char *key, size_t n);
  // Writes the body; true when the stream took fewer bytes.
  virtual bool copybody(FILE *out);
  // Writes header and body; true when the stream took fewer bytes.
  virtual bool copy(FILE *out);
  // Writes the header; true when the stream took fewer bytes.
  virtual bool copyheader(FILE *out);

protected:
  ~messaget() = default;
};

// A ZConnect message: header through the empty line, then LEN bytes.
class zcmessaget : public messaget {
public:
  // Value positions of the last ABS, BET, EDA, MID, ROT, WAB and TYP lines,
  // or null when the message has none.
  const char *abs, *bet, *eda, *mid, *rot, *wab, *typ;
  bool nokop;  // a STAT line whose whole value is NOKOP (any case)

  zcmessaget() : abs(nullptr), bet(nullptr), eda(nullptr), mid(nullptr), rot(nullptr), wab(nullptr),
                 typ(nullptr), nokop(false) {}
  virtual ~zcmessaget() = default;

  // Stops before CR or NUL.
  void copyheadertext(char *dst, const char *value, size_t n) override;
  // The in-memory line rules of the ZConnect reader; at the empty line pos
  // moves behind its LF.
  int parseline(const char *&pos, const char *&key, const char *&value) override;
  // Records the positions above; invalid without LEN, with a negative LEN
  // or a body running past bufend.
  int parse() override;
  // Writes the header with rewriting: marks[i] for the i-th EMP line (0 as
  // is, 1 as a KOP line, 2 or more left out), "_TARN" lines left out when
  // dropinternal, the route put in front of ROT when route is not empty.
  // 0, or 1 on a malformed line (what was written stays).
  virtual int copyheader_special(FILE *out, const unsigned char *marks, const char *route, bool dropinternal);
  // Reads the next body line into dst (size bytes) from pos: 1 when pos is
  // not inside the body or size is 0; else as getline.
  virtual int getbodyline(char *dst, const char *&pos, size_t size);
};

// An RFC 822 message that fills the whole buffer; the body starts with the
// empty line and runs to bufend.
class rfcmessaget : public messaget {
public:
  rfcmessaget() = default;
  virtual ~rfcmessaget() = default;

  // Copies through line ends and folded continuation lines, stopping before
  // the next header line or a NUL.
  void copyheadertext(char *dst, const char *value, size_t n) override;
  // A line starting with CR or LF is the empty line (pos stays on it);
  // continuation lines belong to the line.
  int parseline(const char *&pos, const char *&key, const char *&value) override;
  int parse() override;
};

// Reads the line at pos (before m.end) into dst (size bytes; longer lines
// are cut, CR dropped) and moves pos behind its LF. 1 when pos is not
// before m.end.
int getline(const messaget &m, char *dst, size_t size, const char *&pos);

// True for a board recipient: it contains "/" and no "@".
bool isnewsemp(const char *recipient);

#endif
