// ZConnect -> RFC conversion of one message: header reading, the RFC header
// lines of news and mail, text bodies and MIME multipart bodies with a
// uuencoded file part.
#include "zc2rfc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "boards.h"
#include "commands.h"

namespace {

constexpr size_t blocksize = 16384;
constexpr size_t maxheadervalue = 500;  // longer values are cut to 499
constexpr size_t addresssize = 2 * zcvaluesize + 64;

// The time stamp of the MIME boundary: seconds since 1970.
long systemclock() { return (long)time(nullptr); }

// --- output -------------------------------------------------------------

// Writes n bytes to the output (or its memory sink) and counts them.
void out(zcmessaget &m, const char *s, size_t n) {
  if (n == 0) return;
  m.written += n;
  if (m.sink) {
    if (n <= m.sinksize - m.sinkused) {
      memcpy(m.sink + m.sinkused, s, n);
      m.sinkused += n;
      return;
    }
    fwrite(m.sink, 1, m.sinkused, m.output);
    m.sink = nullptr;
  }
  fwrite(s, 1, n, m.output);
}

// Writes a text to the output.
void outs(zcmessaget &m, const char *s) { out(m, s, strlen(s)); }
void outs(zcmessaget &m, const std::string &s) { out(m, s.data(), s.size()); }

// Formatted output; any length.
__attribute__((format(printf, 2, 3))) void outf(zcmessaget &m, const char *format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if ((size_t)n < sizeof buffer) {
    out(m, buffer, (size_t)n);
  } else {
    std::string big((size_t)n + 1, '\0');
    vsnprintf(&big[0], big.size(), format, again);
    out(m, big.data(), (size_t)n);
  }
  va_end(again);
}

// --- text helpers ---------------------------------------------------------

// umlauttoascii into a string of the right size.
std::string ascii(const char *in) {
  std::string s(2 * strlen(in) + 1, '\0');
  umlauttoascii(in, &s[0]);
  s.resize(strlen(s.c_str()));
  return s;
}

// A value written "raw" into an RFC header: its bytes as they are, except
// control bytes (LF in a stored value), which would start a new header line.
std::string raw(const char *in) {
  std::string s;
  for (; *in; ++in)
    if ((unsigned char)*in >= 0x20 || *in == '\t') s += *in;
  return s;
}

// A raw value for a mail log field (record text of 200 bytes): at most 199
// characters, control bytes (TAB and LF included) dropped, so that one mail
// stays one line of tab-separated fields.
void recordtext(char (&field)[200], const char *in) {
  size_t n = 0;
  for (; *in && n < sizeof field - 1; ++in)
    if ((unsigned char)*in >= 0x20) field[n++] = *in;
  field[n] = '\0';
}

// zcaddrtouucp as a string.
std::string addr(const char *in) {
  char buffer[addresssize];
  zcaddrtouucp(in, buffer, sizeof buffer);
  return buffer;
}

// safefilename (name): the FILE name as the neighbour may see it: its base
// name (after the last "/" or "\\"), transliterated, every character other
// than letters, digits, ".", "_", "+" and "-" made "_", and a leading "."
// or "-" made "_", so that it names no hidden file and no option and needs
// no escape inside a quoted MIME parameter. "" when nothing is left.
std::string safefilename(const char *name) {
  const char *base = name;
  for (const char *p = name; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  std::string s = ascii(base);
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = (unsigned char)s[i];
    bool safe = isalnum(c) || c == '_' || c == '+' || ((c == '.' || c == '-') && i > 0);
    if (!safe) s[i] = '_';
  }
  return s;
}

// zcrcpttouucp as a string.
std::string recipient(const char *in) {
  char buffer[addresssize];
  zcrcpttouucp(in, buffer, sizeof buffer);
  return buffer;
}

// zcdatetouucp as a string.
std::string date(const char *in) {
  char buffer[64];
  zcdatetouucp(in, buffer, sizeof buffer);
  return buffer;
}

// zcnewsgrouptouucp as a string, fit for a header line; cuts board as it does.
std::string newsgroup(char *board) {
  char buffer[1024];
  zcnewsgrouptouucp(board, buffer, sizeof buffer);
  return raw(buffer);
}

// Cuts s at the first occurrence of c.
std::string cutat(std::string s, char c) {
  size_t p = s.find(c);
  if (p != std::string::npos) s.resize(p);
  return s;
}

// True when name begins with prefix, ignoring case.
bool namestarts(const char *name, const char *prefix) {
  return strncasecmp(name, prefix, strlen(prefix)) == 0;
}

// Cuts every stored value longer than 500 characters to 499.
void cutvalues(zcmessaget &m) {
  for (unsigned i = 0; i < m.itemcount; ++i)
    if (strlen(m.items[i].value) > maxheadervalue) m.items[i].value[maxheadervalue - 1] = '\0';
}

// True when any of the next count input bytes is 0x80 or above; the input
// returns to where it was. false in *ok when the input ends before.
bool haseightbit(FILE *in, int64_t count, bool &ok) {
  ok = true;
  off_t start = ftello(in);
  unsigned char buffer[blocksize];
  bool found = false;
  while (count > 0 && !found) {
    size_t want = count < (int64_t)blocksize ? (size_t)count : blocksize;
    size_t got = fread(buffer, 1, want, in);
    size_t i = 0;
    for (; i + 8 <= got; i += 8) {
      uint64_t word;
      memcpy(&word, buffer + i, 8);
      if (word & 0x8080808080808080ull) break;
    }
    for (; i < got; ++i)
      if (buffer[i] & 0x80) {
        found = true;
        break;
      }
    if (got < want) {
      ok = found;
      break;
    }
    count -= (int64_t)got;
  }
  if (fseeko(in, start, SEEK_SET) != 0) ok = false;
  return found;
}

}  // namespace

long (*zcboundaryclock)() = systemclock;

const mimetypet mimetypetable[mimetypecount] = {
    {"Z", "application/x-compressed", "x-compress", "binary"},
    {"ai", "application/postscript", "8bit", "text"},
    {"aif", "audio/x-aiff", "binary", "sound"},
    {"aifc", "audio/x-aiff", "binary", "sound"},
    {"aiff", "audio/x-aiff", "binary", "sound"},
    {"arj", "application/x-arj-compressed", "binary", "binary"},
    {"au", "audio/basic", "binary", "sound"},
    {"avi", "video/x-msvideo", "binary", "movie"},
    {"bcpio", "application/x-bcpio", "binary", "binary"},
    {"bin", "application/macbinary", "macbinary", "binary"},
    {"c", "text/plain", "7bit", "text"},
    {"cc", "text/plain", "7bit", "text"},
    {"cdf", "application/x-netcdf", "binary", "binary"},
    {"cpio", "application/x-cpio", "binary", "binary"},
    {"csh", "application/x-csh", "7bit", "text"},
    {"doc", "application/msword", "binary", "binary"},
    {"dvi", "application/x-dvi", "binary", "binary"},
    {"eps", "application/postscript", "8bit", "text"},
    {"etx", "text/x-setext", "7bit", "text"},
    {"exe", "application/octet-stream", "binary", "binary"},
    {"f90", "text/plain", "7bit", "text"},
    {"gif", "image/gif", "binary", "image"},
    {"gtar", "application/x-gtar", "binary", "binary"},
    {"gz", "application/x-compressed", "x-gzip", "binary"},
    {"h", "text/plain", "7bit", "text"},
    {"hdf", "application/x-hdf", "binary", "binary"},
    {"hh", "text/plain", "7bit", "text"},
    {"hqx", "application/mac-binhex40", "mac-binhex40", "binary"},
    {"htm", "text/html", "8bit", "text"},
    {"html", "text/html", "8bit", "text"},
    {"ief", "image/ief", "binary", "image"},
    {"jpe", "image/jpeg", "binary", "image"},
    {"jpeg", "image/jpeg", "binary", "image"},
    {"jpg", "image/jpeg", "binary", "image"},
    {"latex", "application/x-latex", "8bit", "text"},
    {"lha", "application/x-lha-compressed", "binary", "binary"},
    {"lzh", "application/x-lha-compressed", "binary", "binary"},
    {"m", "text/plain", "7bit", "text"},
    {"man", "application/x-troff-man", "7bit", "text"},
    {"me", "application/x-troff-me", "7bit", "text"},
    {"mid", "audio/midi", "binary", "sound"},
    {"mif", "application/x-mif", "binary", "binary"},
    {"mime", "www/mime", "8bit", "text"},
    {"mov", "video/quicktime", "binary", "movie"},
    {"movie", "video/x-sgi-movie", "binary", "movie"},
    {"mpe", "video/mpeg", "binary", "movie"},
    {"mpeg", "video/mpeg", "binary", "movie"},
    {"mpg", "video/mpeg", "binary", "movie"},
    {"ms", "application/x-troff-ms", "7bit", "text"},
    {"msw", "application/msword", "binary", "binary"},
    {"mwrt", "application/macwriteii", "binary", "binary"},
    {"nc", "application/x-netcdf", "binary", "binary"},
    {"oda", "application/oda", "binary", "binary"},
    {"pac", "application/x-ns-proxy-autoconfig", "7bit", "text"},
    {"pbm", "image/x-portable-bitmap", "binary", "image"},
    {"pdf", "application/pdf", "binary", "binary"},
    {"pgm", "image/x-portable-graymap", "binary", "image"},
    {"pic", "application/pict", "binary", "image"},
    {"pict", "application/pict", "binary", "image"},
    {"pnm", "image/x-portable-anymap", "binary", "image"},
    {"ppm", "image/x-portable-pixmap", "binary", "image"},
    {"ps", "application/postscript", "8bit", "text"},
    {"qt", "video/quicktime", "binary", "movie"},
    {"ra", "audio/x-pn-realaudio", "binary", "sound"},
    {"ram", "audio/x-pn-realaudio", "binary", "sound"},
    {"rar", "application/x-rar-compressed", "binary", "binary"},
    {"ras", "image/cmu-raster", "binary", "image"},
    {"rgb", "image/x-rgb", "binary", "image"},
    {"roff", "application/x-troff", "7bit", "text"},
    {"rtf", "application/x-rtf", "7bit", "text"},
    {"rtx", "text/richtext", "7bit", "text"},
    {"sh", "application/x-sh", "7bit", "text"},
    {"shar", "application/x-shar", "8bit", "text"},
    {"sit", "application/stuffit", "binary", "binary"},
    {"snd", "audio/basic", "binary", "sound"},
    {"src", "application/x-wais-source", "7bit", "text"},
    {"sv4cpio", "application/x-sv4cpio", "binary", "binary"},
    {"sv4crc", "application/x-sv4crc", "binary", "binary"},
    {"t", "application/x-troff", "7bit", "text"},
    {"tar", "application/x-tar", "binary", "binary"},
    {"tar.gz", "application/x-tar", "x-gzip", "binary"},
    {"tcl", "application/x-tcl", "7bit", "text"},
    {"tex", "application/x-tex", "8bit", "text"},
    {"texi", "application/x-texinfo", "7bit", "text"},
    {"texinfo", "application/x-texinfo", "7bit", "text"},
    {"tgz", "application/x-tar", "x-gzip", "binary"},
    {"tif", "image/tiff", "binary", "image"},
    {"tiff", "image/tiff", "binary", "image"},
    {"tr", "application/x-troff", "7bit", "text"},
    {"tsv", "text/tab-separated-values", "7bit", "text"},
    {"txt", "text/plain", "7bit", "text"},
    {"ustar", "application/x-ustar", "binary", "binary"},
    {"wav", "audio/x-wav", "binary", "sound"},
    {"xbm", "image/x-xbitmap", "7bit", "image"},
    {"xpm", "image/x-xpixmap", "7bit", "image"},
    {"xwd", "image/x-xwindowdump", "binary", "image"},
    {"zip", "application/x-zip-compressed", "zip", "binary"},
};

// Allocates the item table (items stays nullptr when memory is short).
zcmessaget::zcmessaget() : items(new (std::nothrow) zcitemt[zcmaxitems]) {}

// Frees the item table.
zcmessaget::~zcmessaget() { delete[] items; }

// Sets m.input and measures the input's size; leaves the input where it was.
void zcsetinput(zcmessaget &m, FILE *input) {
  m.input = input;
  m.inputsize = -1;
  off_t here = ftello(input);
  if (here < 0) return;
  if (fseeko(input, 0, SEEK_END) == 0) m.inputsize = ftello(input);
  if (fseeko(input, here, SEEK_SET) != 0) m.inputsize = -1;
}

int readzcline(FILE *in, char *name, char *value) {
  int c = getc_unlocked(in);
  if (c == EOF) return zcline_eof;
  if (c == '\r') {
    c = getc_unlocked(in);
    if (c == EOF) return zcline_cut;
    return c == '\n' ? zcline_empty : zcline_damaged;
  }
  size_t n = 0;
  for (;;) {
    if (c == EOF) return zcline_cut;
    if (c == ':') {
      if (n == 0) return zcline_damaged;
      break;
    }
    if (c < 0x21 || c > 0x7e || n == zcnamesize - 1) return zcline_damaged;
    name[n++] = (char)c;
    c = getc_unlocked(in);
  }
  name[n] = '\0';
  size_t v = 0;
  bool leading = true;
  for (;;) {
    c = getc_unlocked(in);
    if (c == EOF) return zcline_cut;
    if (c == '\r') {
      c = getc_unlocked(in);
      if (c == EOF) return zcline_cut;
      if (c != '\n') return zcline_damaged;
      break;
    }
    if (leading && (c == ' ' || c == '\t')) continue;
    leading = false;
    if (v < zcvaluesize - 1) value[v++] = (char)c;
  }
  value[v] = '\0';
  return zcline_read;
}

bool zcnumber(const char *s, int64_t &value) {
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    if (v > INT32_MAX) return false;
  }
  value = negative ? -v : v;
  return true;
}

// Reads one message header into m (items, LEN, KOM, TYP, the eight-bit flag).
// Returns 0 with the input at the first body byte; 1 at the end of the
// buffer (nothing of a further message read); 2 for a damaged buffer (also a
// body that runs past the buffer's end); 3 without item table.
int readzcheader(zcmessaget &m, bool &hasmail, bool &hasnews) {
  m.length = -1;
  m.komlength = 0;
  m.filename[0] = m.boundary[0] = m.charset[0] = '\0';
  m.eightbit = m.binary = m.convert = false;
  m.itemcount = 0;
  hasmail = hasnews = false;
  if (!m.items) return 3;
  FILE *in = m.input;
  bool anyline = false, komgiven = false;
  char name[zcnamesize];
  char value[zcvaluesize];
  for (;;) {
    int r = readzcline(in, name, value);
    if (r == zcline_empty) break;
    if (r == zcline_eof) return anyline ? 2 : 1;
    if (r != zcline_read) return 2;
    anyline = true;
    int64_t number;
    if (strcasecmp(name, "LEN") == 0) {
      if (m.length >= 0) return 2;
      if (!zcnumber(value, number) || number < 0) return 2;
      m.length = (int32_t)number;
    } else if (strcasecmp(name, "KOM") == 0) {
      komgiven = true;
      if (!zcnumber(value, number)) number = INT32_MAX;
      m.komlength = number < 0 ? 0 : (int32_t)number;
    } else if (strcasecmp(name, "TYP") == 0) {
      if (strcasecmp(value, "MIME") != 0) m.binary = true;
    } else if (m.itemcount < zcmaxitems) {
      zcitemt &item = m.items[m.itemcount++];
      memcpy(item.name, name, strlen(name) + 1);
      memcpy(item.value, value, strlen(value) + 1);
    }
    // Every EMP line counts, also one beyond the stored items.
    if (strcasecmp(name, "EMP") == 0) {
      if (strchr(value, '@')) hasmail = true;
      else hasnews = true;
    }
  }
  if (m.length < 0) return 2;
  // A comment part never reaches beyond the body.
  if (m.komlength > m.length) m.komlength = m.length;
  if (m.inputsize >= 0) {
    off_t here = ftello(in);
    // The buffer may have grown since it was measured: measure once more.
    if (here >= 0 && here + (int64_t)m.length > m.inputsize) zcsetinput(m, in);
    if (here < 0 || here + (int64_t)m.length > m.inputsize) return 2;
  }
  int64_t test = m.binary ? m.komlength : (komgiven ? m.komlength : m.length);
  bool ok;
  m.eightbit = haseightbit(in, test, ok);
  if (!ok) return 2;
  return 0;
}

// Value of the first item called name, or nullptr.
const char *zcheader(const zcmessaget &m, const char *name) {
  for (unsigned i = 0; i < m.itemcount; ++i)
    if (strcasecmp(m.items[i].name, name) == 0) return m.items[i].value;
  return nullptr;
}

// Writes the header lines shared by news and mail (X-ZC lines, Reply-To,
// Message-ID, ..., MIME lines); sets file name, charset, convert flag and
// boundary of m, and the message id of m.record.
void zcheadertouucp(zcmessaget &m, bool mail) {
  cutvalues(m);
  if (const char *file = zcheader(m, "FILE")) copytext(m.filename, sizeof m.filename, file, 99);
  for (unsigned i = 0; i < m.itemcount; ++i) {
    const zcitemt &item = m.items[i];
    if (namestarts(item.name, "PGP") || strcasecmp(item.name, "CRYPT") == 0 ||
        strcasecmp(item.name, "TELEFON") == 0 || strcasecmp(item.name, "POST") == 0) {
      outf(m, "X-ZC-%s: %s\n", item.name, ascii(item.value).c_str());
    } else if (strcasecmp(item.name, "U-X-No-Archive") == 0) {
      outf(m, "X-No-Archive: %s\n", ascii(item.value).c_str());
    } else if (strcasecmp(item.name, "U-NNTP-Posting-Host") == 0) {
      outf(m, "NNTP-Posting-Host: %s\n", ascii(item.value).c_str());
    }
  }
  const char *v;
  if ((v = zcheader(m, "ANTWORT-AN"))) outf(m, "Reply-To: %s\n", addr(v).c_str());
  if ((v = zcheader(m, "MAILER"))) outf(m, "X-Mailer: %s\n", ascii(v).c_str());
  if ((v = zcheader(m, "MID"))) {
    outf(m, "Message-ID: <%s>\n", raw(v).c_str());
    recordtext(m.record.msgid, v);
  }
  if ((v = zcheader(m, "ORG"))) outf(m, "Organization: %s\n", ascii(v).c_str());
  if ((v = zcheader(m, "ZUSAMMENFASSUNG"))) outf(m, "Summary: %s\n", ascii(v).c_str());

  const char *charset = zcheader(m, "CHARSET");
  if (!charset) {
    copytext(m.charset, sizeof m.charset, "iso-8859-1");
    m.convert = true;
  } else if (strlen(charset) == 4 && upcase((unsigned char)charset[0]) == 'I' &&
             upcase((unsigned char)charset[1]) == 'S' && upcase((unsigned char)charset[2]) == 'O' &&
             charset[3] >= '0' && charset[3] <= '9') {
    snprintf(m.charset, sizeof m.charset, "iso-8859-%c", charset[3]);
    m.convert = false;
  } else {
    m.charset[0] = '\0';
    m.convert = false;
  }

  outf(m, "X-Gateway: ZCONNECT %c%c %s.%s [ZGATE BETA vom 25.09.2000]", settings.gateid[0],
       settings.gateid[1], settings.site, settings.domain);
  if ((v = zcheader(m, "GATE"))) outf(m, ", %s", ascii(v).c_str());
  outs(m, "\n");

  bool first = true;
  for (unsigned i = 0; i < m.itemcount; ++i) {
    const zcitemt &item = m.items[i];
    if (strcasecmp(item.name, "BEZ") != 0 || !item.value[0]) continue;
    outs(m, first ? (mail ? "In-Reply-To: " : "References: ") : " ");
    outf(m, "<%s>", raw(item.value).c_str());
    first = false;
  }
  if (!first) outs(m, "\n");
  first = true;
  for (unsigned i = 0; i < m.itemcount; ++i) {
    const zcitemt &item = m.items[i];
    if (strcasecmp(item.name, "STICHWORT") != 0 || !item.value[0]) continue;
    outs(m, first ? "Keywords: " : ", ");
    outs(m, ascii(item.value));
    first = false;
  }
  if (!first) outs(m, "\n");

  if ((v = zcheader(m, "U-MIME-Version"))) outf(m, "MIME-Version: %s\n", ascii(v).c_str());
  else if (m.eightbit || m.binary) outs(m, "MIME-Version: 1.0\n");

  snprintf(m.boundary, sizeof m.boundary, "============_==%lu==_============",
           (unsigned long)zcboundaryclock());

  if ((v = zcheader(m, "U-Content-Type"))) {
    outf(m, "Content-Type: %s\n", ascii(v).c_str());
    m.convert = false;
  } else if (m.binary) {
    outf(m, "Content-Type: multipart/mixed; boundary=\"%s\"\n", m.boundary);
  } else if (m.eightbit) {
    outf(m, "Content-Type: text/plain; charset=%s\n", m.charset);
  }
  if ((v = zcheader(m, "U-Content-Transfer-Encoding")))
    outf(m, "Content-Transfer-Encoding: %s\n", ascii(v).c_str());
  else if (m.eightbit)
    outs(m, "Content-Transfer-Encoding: 8bit\n");
}

// Writes the current message as an RFC 1036 article (header, body) and shows
// its progress line. m.written counts the article's bytes.
void zcnewstouucp(zcmessaget &m) {
  m.written = 0;
  zcheadertouucp(m, false);
  const char *abs = zcheader(m, "ABS"), *bet = zcheader(m, "BET"), *wab = zcheader(m, "WAB");
  const char *v;
  if (abs) outf(m, "From: %s\n", addr(abs).c_str());
  if (bet) {
    char subject[2 * zcvaluesize + 8];
    zcsubjecttouucp(bet, subject, sizeof subject);
    outf(m, "Subject: %s\n", subject);
  }
  if ((v = zcheader(m, "EDA"))) outf(m, "Date: %s\n", date(v).c_str());
  if ((v = zcheader(m, "LDA"))) outf(m, "Expires: %s\n", date(v).c_str());
  if (wab) outf(m, "Sender: %s\n", addr(wab).c_str());
  if ((v = zcheader(m, "ROT"))) {
    const char *sender = wab ? wab : abs;
    std::string user = sender ? cutat(addr(sender), '@') : "";
    outf(m, "Path: %s!%s\n", raw(v).c_str(), user.c_str());
  }
  if ((v = zcheader(m, "U-CONTROL"))) outf(m, "Control: %s\n", raw(v).c_str());
  if ((v = zcheader(m, "U-APPROVED"))) outf(m, "Approved: %s\n", raw(v).c_str());

  const char *lastboard = nullptr;
  bool first = true;
  outs(m, "Newsgroups: ");
  for (unsigned i = 0; i < m.itemcount; ++i) {
    zcitemt &item = m.items[i];
    if (strcasecmp(item.name, "EMP") != 0 || strchr(item.value, '@')) continue;
    std::string group = newsgroup(item.value);
    if (group.empty()) continue;
    if (!first) outs(m, ",");
    outs(m, group);
    first = false;
    lastboard = item.value;
  }
  outs(m, "\n");
  first = true;
  for (unsigned i = 0; i < m.itemcount; ++i) {
    zcitemt &item = m.items[i];
    if (strcasecmp(item.name, "DISKUSSION-IN") != 0) continue;
    std::string group = strchr(item.value, '@') ? std::string("poster") : newsgroup(item.value);
    if (group.empty()) continue;
    outs(m, first ? "Followup-To: " : ",");
    outs(m, group);
    first = false;
  }
  if (!first) outs(m, "\n");
  outs(m, "Distribution: world\n\n");
  zcbodytouucp(m);
  showstat(1, lastboard, abs, bet, (unsigned long)m.length);
}

// Writes the current message as an RFC 822 mail with its "From " envelope
// line, appends its RFC recipients to rcpt and logs one mail log line per
// mail recipient. Without ABS or EDA nothing is written; returns false then.
bool zcmailtouucp(zcmessaget &m, char *rcpt) {
  std::vector<zcrecipientt> list;
  if (!zcmailtouucp(m, list)) return false;
  const char *lastrcpt = nullptr;
  for (const zcrecipientt &r : list) {
    zclogrecipient(m, r.item);
    const std::string &to = r.address;
    if (to.empty()) continue;
    size_t have = strlen(rcpt);
    size_t need = to.size() + (have ? 1 : 0);
    if (have + need > zcrcptsize - 1) continue;
    if (have) rcpt[have++] = ' ';
    memcpy(rcpt + have, to.c_str(), to.size() + 1);
    lastrcpt = m.items[r.item].value;
  }
  showstat(0, lastrcpt, zcheader(m, "ABS"), zcheader(m, "BET"), (unsigned long)m.length);
  return true;
}

// Mail log line of the recipient in item.
void zclogrecipient(zcmessaget &m, unsigned item) {
  recordtext(m.record.recipient, m.items[item].value);
  writemaillog(m.record);
}

// Writes the mail and lists its recipients (see zc2rfc.h).
bool zcmailtouucp(zcmessaget &m, std::vector<zcrecipientt> &list) {
  list.clear();
  m.written = 0;
  const char *abs = zcheader(m, "ABS"), *eda = zcheader(m, "EDA");
  if (!abs || !eda) return false;
  copytext(m.record.sender, sizeof m.record.sender, "<none>");
  copytext(m.record.recipient, sizeof m.record.recipient, "<none>");
  copytext(m.record.msgid, sizeof m.record.msgid, "<none>");
  m.record.size = 0;
  cutvalues(m);
  const char *wab = zcheader(m, "WAB"), *bet = zcheader(m, "BET");
  const char *sender = wab ? wab : abs;
  recordtext(m.record.sender, sender);

  char path[addresssize];
  zcpathtouucp(sender, path, sizeof path);
  std::string when = date(eda);
  outf(m, "From %s %s remote from %s.%s\n", path, when.c_str(), settings.site, settings.domain);
  outf(m, "Received: by %s.%s (ZGATE vom 25.09.2000)\n\twith ZConnect; %s\n", settings.site,
       settings.domain, when.c_str());
  outf(m, "From: %s\n", addr(abs).c_str());
  zcheadertouucp(m, true);
  // A mail carries its subject as it is (news normalises it).
  if (bet) outf(m, "Subject: %s\n", raw(bet).c_str());
  const char *odate = zcheader(m, "O-EDA");
  outf(m, "Date: %s\n", odate ? date(odate).c_str() : when.c_str());
  if (const char *eb = zcheader(m, "EB"))
    outf(m, "Return-Receipt-To: %s\n", cutat(addr(eb[0] ? eb : sender), ' ').c_str());

  outs(m, "To: ");
  bool first = true;
  for (const char *key : {"OEM", "EMP"}) {
    for (unsigned i = 0; i < m.itemcount; ++i) {
      const zcitemt &item = m.items[i];
      if (strcasecmp(item.name, key) != 0 || !strchr(item.value, '@')) continue;
      std::string to = recipient(item.value);
      if (to.empty()) continue;
      if (!first) outs(m, ",");
      outs(m, to);
      first = false;
    }
    if (!first) break;
  }
  outs(m, "\n");
  first = true;
  for (unsigned i = 0; i < m.itemcount; ++i) {
    const zcitemt &item = m.items[i];
    if (strcasecmp(item.name, "KOP") != 0 || !strchr(item.value, '@')) continue;
    std::string cc = recipient(item.value);
    if (cc.empty()) continue;
    outs(m, first ? "cc: " : ",");
    outs(m, cc);
    first = false;
  }
  if (!first) outs(m, "\n");
  outs(m, "\n");
  zcbodytouucp(m);
  m.record.size = m.written;

  for (unsigned i = 0; i < m.itemcount; ++i) {
    const zcitemt &item = m.items[i];
    if (strcasecmp(item.name, "EMP") != 0 || !strchr(item.value, '@')) continue;
    list.push_back({recipient(item.value), i});
  }
  return true;
}

// Writes the body: plain text, or for a binary message a multipart body of
// an optional text part (the comment) and the uuencoded file part.
void zcbodytouucp(zcmessaget &m) {
  if (!m.binary) {
    zctexttouucp(m, m.length);
    return;
  }
  if (m.komlength > 0) {
    outf(m, "--%s\n", m.boundary);
    outf(m, "Content-Type: text/plain; charset=\"%s\"\n", m.charset);
    if (m.eightbit) outs(m, "Content-Transfer-Encoding: 8bit\n");
    outs(m, "\n");
    zctexttouucp(m, m.komlength);
    outs(m, "\n");
  }
  outf(m, "--%s\n", m.boundary);
  std::string file = safefilename(m.filename);
  if (!file.empty()) {
    size_t dot = file.rfind('.');
    const char *type = dot != std::string::npos ? zcmimetype(file.c_str() + dot + 1) : nullptr;
    outf(m, "Content-Type: %s; name=\"%s\"\n", type ? type : "application/octet-stream",
         file.c_str());
  } else {
    outs(m, "Content-Type: application/octet-stream\n");
  }
  outs(m, "Content-Transfer-Encoding: x-uuencode\n\n");
  zcuuencode(m, (long)m.length - m.komlength);
  outf(m, "--%s--\n", m.boundary);
}

// Copies count body bytes as text: CR LF and lone CR become LF, other
// control bytes except TAB and LF are dropped, the rest goes through
// cp437toiso when m.convert is on. The output ends with LF.
void zctexttouucp(zcmessaget &m, long count) {
  unsigned char in[blocksize];
  char outbuf[2 * blocksize];
  // Per input byte: the byte to write, or 0 to drop it.
  unsigned char map[256];
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 && c != '\t' && c != '\n') map[c] = 0;
    else map[c] = (unsigned char)(m.convert ? cp437toiso[c] : c);
  }
  bool aftercr = false;
  unsigned char last = 0;
  while (count > 0) {
    size_t want = count < (long)blocksize ? (size_t)count : blocksize;
    size_t got = fread(in, 1, want, m.input);
    size_t n = 0;
    for (size_t i = 0; i < got; ++i) {
      unsigned char c = in[i];
      if (aftercr && c != '\n') outbuf[n++] = '\n';
      aftercr = c == '\r';
      unsigned char o = map[c];
      if (o) outbuf[n++] = (char)o;
    }
    if (n) {
      last = (unsigned char)outbuf[n - 1];
      out(m, outbuf, n);
    }
    if (got < want) break;
    count -= (long)got;
  }
  if (last != '\n') out(m, "\n", 1);
}

// Uuencodes count body bytes: "begin 644 <name>", lines of up to 45 bytes,
// the empty line "`" and "end". Zero values are written as "`".
void zcuuencode(zcmessaget &m, long count) {
  std::string name = safefilename(m.filename);
  if (name.empty()) name = "binaer.zer";
  if (name.size() > 60) name.resize(59);
  outf(m, "begin 644 %s\n", name.c_str());
  auto enc = [](unsigned v) { return (char)(v ? v + 0x20 : 0x60); };
  constexpr size_t linebytes = 45, linesperblock = 364;
  unsigned char in[linebytes * linesperblock];
  char outbuf[linesperblock * 62];
  while (count > 0) {
    size_t want = count < (long)sizeof in ? (size_t)count : sizeof in;
    size_t got = fread(in, 1, want, m.input);
    size_t n = 0;
    for (size_t pos = 0; pos < got; pos += linebytes) {
      size_t len = got - pos < linebytes ? got - pos : linebytes;
      outbuf[n++] = enc((unsigned)len);
      for (size_t i = 0; i < len; i += 3) {
        unsigned b0 = in[pos + i];
        unsigned b1 = i + 1 < len ? in[pos + i + 1] : 0;
        unsigned b2 = i + 2 < len ? in[pos + i + 2] : 0;
        outbuf[n++] = enc(b0 >> 2);
        outbuf[n++] = enc(((b0 << 4) | (b1 >> 4)) & 0x3f);
        outbuf[n++] = enc(((b1 << 2) | (b2 >> 6)) & 0x3f);
        outbuf[n++] = enc(b2 & 0x3f);
      }
      outbuf[n++] = '\n';
    }
    out(m, outbuf, n);
    if (got < want) break;
    count -= (long)got;
  }
  outs(m, "`\nend\n");
}

// ZConnect date (YYYYMMDDhhmmss...) -> "DD Mon YYYY hh:mm:ss GMT", the
// characters copied as they stand; missing ones and control bytes (which
// would break the header line) count as "0".
void zcdatetouucp(const char *eda, char *out, size_t outsize) {
  static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char d[15];
  size_t i = 0;
  for (; i < 14 && eda[i]; ++i) {
    unsigned char c = (unsigned char)eda[i];
    d[i] = c < 0x20 || c == 0x7f ? '0' : (char)c;
  }
  for (; i < 14; ++i) d[i] = '0';
  d[14] = '\0';
  int month = 0;
  for (int k = 4; k < 6 && d[k] >= '0' && d[k] <= '9'; ++k) month = month * 10 + (d[k] - '0');
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  snprintf(out, outsize, "%.2s %s %.4s %.2s:%.2s:%.2s GMT", d + 6, months[month - 1], d, d + 8,
           d + 10, d + 12);
}

// ZConnect subject -> RFC subject: "Re^<n>:" in front becomes "Re: ", the
// text is transliterated.
void zcsubjecttouucp(const char *subject, char *out, size_t outsize) {
  if (strncasecmp(subject, "Re^", 3) == 0) {
    const char *p = subject + 3;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == ':') ++p;
    if (*p == ' ') ++p;
    copytext(out, outsize, ("Re: " + ascii(p)).c_str());
    return;
  }
  copytext(out, outsize, ascii(subject).c_str());
}

// MIME type of an extension: first row of mimetypetable that matches.
const char *zcmimetype(const char *extension) {
  for (const mimetypet &row : mimetypetable)
    if (strcasecmp(row.extension, extension) == 0) return row.type;
  return nullptr;
}

namespace {

// Reads one line of at most max characters from standard input (CR and LF
// removed) without stdio, so that getkey sees what follows.
std::string readmenuline(size_t max) {
  std::string line;
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
    if (c != '\r' && line.size() < max) line += c;
  }
  return line;
}

}  // namespace

// The ZC2UUCP item of the test menu: converts typed ZConnect dates.
void zc2uucpmenu() {
  for (;;) {
    fputs("\nZC2UUCP: Modul w\x84hlen:\n\n0 - Quit\n1 - zcdatetouucp\n\nWahl: ", stdout);
    fflush(stdout);
    int key;
    do {
      key = getkey();
    } while (key != '0' && key != '1' && key != 0);
    if (key != '1') {
      fputs("0\n", stdout);
      fflush(stdout);
      return;
    }
    fputs("1\n\nEDA: ", stdout);
    fflush(stdout);
    std::string eda = readmenuline(89);
    char rfc[64];
    zcdatetouucp(eda.c_str(), rfc, sizeof rfc);
    printf("Date: %s\n", rfc);
    fflush(stdout);
  }
}
