// The board table "system/newsgrps" and the outgoing address rewriting.
#ifndef ZGATE_BOARDS_H
#define ZGATE_BOARDS_H

#include <cstddef>

constexpr int maxboards = 495;

// One line of the table: newsgroup side (with an optional moderator after
// blanks or ","; one "*" on wildcard entries) and board side (a board name or
// a prefix ending in "*"). Each text has its own allocation, <= 400 chars.
struct boardentryt {
  char *newsgroup;
  char *board;
};

extern boardentryt boardtable[maxboards];
extern int boardcount;

// Loads "system/newsgrps" under homedir; problems are reported on stderr and
// the table keeps what was read.
void loadboardtable();

// Board name -> newsgroup into out (size outsize). Cuts board in place to 79
// characters when it is longer than 80.
void zcnewsgrouptouucp(char *board, char *out, size_t outsize);
// ZConnect address -> RFC recipient address.
void zcrcpttouucp(const char *address, char *out, size_t outsize);
// ZConnect address with optional display name -> RFC address text.
void zcaddrtouucp(const char *address, char *out, size_t outsize);
// ZConnect address -> UUCP path "host!user", "user" or "".
void zcpathtouucp(const char *address, char *out, size_t outsize);
bool isownsite(const char *host);

#endif
