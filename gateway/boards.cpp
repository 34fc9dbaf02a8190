// The board table "system/newsgrps" and the rewriting of board names and
// addresses for the outgoing direction.
#include "boards.h"

#include "files.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "settings.h"

#ifndef NETDOMAINSUFFIX
#define NETDOMAINSUFFIX ".tarn.de"
#endif

boardentryt boardtable[maxboards];
int boardcount = 0;

namespace {

constexpr size_t boardtextlimit = 400;

// True when a and b are equal under the code page 437 case mapping.
bool sametext(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if (upcase((unsigned char)*a) != upcase((unsigned char)*b)) return false;
  return *a == *b;
}

// True when text begins with the first n characters of prefix, ignoring case.
bool beginswith(const char *text, const char *prefix, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!text[i] || upcase((unsigned char)text[i]) != upcase((unsigned char)prefix[i]))
      return false;
  }
  return true;
}

// umlauttoascii into a string of the right size.
std::string toascii(const char *in) {
  std::string out(2 * strlen(in) + 1, '\0');
  umlauttoascii(in, &out[0]);
  out.resize(strlen(out.c_str()));
  return out;
}

// Lower-cases text in place with dncase and turns every "/" into ".".
void tonewsgroupform(std::string &text) {
  for (char &c : text) c = c == '/' ? '.' : (char)dncase((unsigned char)c);
}

// Frees the entries of the table and empties it.
void clearboardtable() {
  for (int i = 0; i < boardcount; ++i) {
    free(boardtable[i].newsgroup);
    free(boardtable[i].board);
    boardtable[i] = boardentryt{nullptr, nullptr};
  }
  boardcount = 0;
}

}  // namespace

// Reads "system/newsgrps" under homedir into boardtable (replacing what it
// held). Problems go to stderr; the entries read before a stop stay.
void loadboardtable() {
  clearboardtable();
  std::string path = std::string(settings.homedir) + "system/newsgrps";
  FILE *f = fopenforeign(path.c_str());
  if (!f) {
    fprintf(stderr, "FEHLER: %s konnte nicht geoeffnet werden!\n", path.c_str());
    return;
  }
  char key[boardtextlimit + 1], value[boardtextlimit + 1];
  for (;;) {
    if (boardcount >= maxboards) {
      fprintf(stderr, "Zu viele Bretter!\n");
      break;
    }
    int r = readconfigline(f, key, value, boardtextlimit);
    if (r == 1) break;
    if (r != 0) {
      fprintf(stderr, "Die Brettinformationsdatei ist ungueltig!\n");
      break;
    }
    char *newsgroup = strdup(key);
    char *board = strdup(value);
    if (!newsgroup || !board) {
      free(newsgroup);
      free(board);
      fprintf(stderr, "Nicht genug Arbeitsspeicher!\n");
      break;
    }
    boardtable[boardcount++] = boardentryt{newsgroup, board};
  }
  fclose(f);
}

// Board name -> newsgroup (first matching table entry in file order, else the
// name itself in newsgroup form). Cuts board to 79 characters when it is
// longer than 80. Logs the moderator of a moderated plain entry.
void zcnewsgrouptouucp(char *board, char *out, size_t outsize) {
  if (strlen(board) > 80) board[79] = '\0';
  for (int i = 0; i < boardcount; ++i) {
    const boardentryt &e = boardtable[i];
    const char *star = strchr(e.board, '*');
    if (star) {
      size_t n = (size_t)(star - e.board);
      if (!beginswith(board, e.board, n)) continue;
      std::string result = e.newsgroup;
      size_t pos = result.find('*');
      if (pos != std::string::npos) {
        std::string rest = board + n;
        tonewsgroupform(rest);
        result.replace(pos, std::string::npos, rest);
      }
      copytext(out, outsize, result.c_str());
      return;
    }
    if (!sametext(e.board, board)) continue;
    const char *ng = e.newsgroup;
    size_t len = strcspn(ng, " \t,");
    std::string group(ng, len);
    const char *p = ng + len;
    p += strspn(p, " \t");
    if (*p == ',') {
      ++p;
      p += strspn(p, " \t");
      writelog("zcnewsgrouptouucp",
               "Warnung: Moderierung der Newsgruppe \"%s\" durch \"%s\" wurde ignoriert!",
               group.c_str(), p);
    }
    copytext(out, outsize, group.c_str());
    return;
  }
  std::string result = board[0] == '/' ? board + 1 : board;
  tonewsgroupform(result);
  copytext(out, outsize, result.c_str());
}

// ZConnect address -> RFC recipient: transliterated, display name dropped,
// "user%host@<z38gate>.domain" unwrapped to "user@host", lower case.
void zcrcpttouucp(const char *address, char *out, size_t outsize) {
  std::string a = toascii(address);
  a.resize(a.find(' ') == std::string::npos ? a.size() : a.find(' '));
  size_t at = a.rfind('@');
  if (at != std::string::npos) {
    std::string label = a.substr(at + 1, 9);
    label.resize(label.find('.') == std::string::npos ? label.size() : label.find('.'));
    if (sametext(label.c_str(), settings.z38gate)) {
      a.resize(at);
      size_t percent = a.rfind('%');
      if (percent != std::string::npos) a[percent] = '@';
    }
  }
  for (char &c : a) c = (char)dncase((unsigned char)c);
  copytext(out, outsize, a.c_str());
}

// ZConnect address with optional display name -> RFC address: transliterated,
// the address part lower-cased (except MAILER-DAEMON@...), and the network's
// domain suffix appended to addresses without "." or ending in ".zer".
void zcaddrtouucp(const char *address, char *out, size_t outsize) {
  std::string a = toascii(address);
  if (!beginswith(a.c_str(), "mailer-daemon@", 14)) {
    size_t end = a.find(' ');
    if (end == std::string::npos) end = a.size();
    for (size_t i = 0; i < end; ++i) a[i] = (char)dncase((unsigned char)a[i]);
  }
  size_t dot = a.rfind('.');
  if (dot == std::string::npos || sametext(a.c_str() + dot, ".zer")) a += NETDOMAINSUFFIX;
  copytext(out, outsize, a.c_str());
}

// ZConnect address -> UUCP path of the envelope sender: "user" for the own
// site, "host!user" otherwise, "" without "@".
void zcpathtouucp(const char *address, char *out, size_t outsize) {
  std::string a(2 * strlen(address) + sizeof NETDOMAINSUFFIX + 1, '\0');
  zcaddrtouucp(address, &a[0], a.size());
  a.resize(strcspn(a.c_str(), " "));
  size_t at = a.find('@');
  if (at == std::string::npos) {
    copytext(out, outsize, "");
    return;
  }
  std::string user = a.substr(0, at), host = a.substr(at + 1);
  copytext(out, outsize, isownsite(host.c_str()) ? user.c_str() : (host + "!" + user).c_str());
}

// True when host names the own site: the site name itself, or the site name
// followed by "." and a domain (case ignored).
bool isownsite(const char *host) {
  size_t n = strlen(settings.site);
  if (!strchr(host, '.')) return sametext(host, settings.site);
  return beginswith(host, settings.site, n) && host[n] == '.';
}
