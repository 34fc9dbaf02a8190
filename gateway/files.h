// Opening and creating files in directories that others can write: spool
// files are opened without following links and without blocking and used
// only when they are regular files; files the gateway makes are created
// exclusively, never through a link; owners change through the descriptor.
#ifndef ZGATE_FILES_H
#define ZGATE_FILES_H

#include <cstdio>
#include <sys/types.h>

// openforeign (path): opens a file someone else may have put there for
// reading: a symbolic link, FIFO, device or directory is not opened. Returns
// the descriptor (blocking, close-on-exec) or -1 with errno set (ELOOP for a
// link, EINVAL for anything that is not a regular file).
int openforeign(const char *path);

// fopenforeign (path): openforeign as a stream for binary reading; nullptr
// with errno set on failure.
FILE *fopenforeign(const char *path);

// openappend (path, owner): opens path for appending, creating it (mode
// 0666 less the umask) when missing; a link, a file that is not regular or a
// file with further hard links is refused (-1, errno ELOOP or EINVAL). The
// file is given owner `owner` through the descriptor (failure ignored).
// Returns the descriptor or -1.
int openappend(const char *path, unsigned owner);

// fopenappend (path, owner): openappend as a stream; nullptr on failure.
FILE *fopenappend(const char *path, unsigned owner);

// createexclusive (path, mode, readtoo): removes a stale file or link of
// that name, then creates path in one exclusive step without following a
// link (O_CREAT|O_EXCL|O_NOFOLLOW), for writing (and reading when readtoo).
// Returns the descriptor or -1 with errno set.
int createexclusive(const char *path, mode_t mode, bool readtoo = false);

// fcreateexclusive (path, readtoo): createexclusive with mode 0666 as a
// binary stream ("wb", or "w+b" when readtoo); nullptr on failure.
FILE *fcreateexclusive(const char *path, bool readtoo = false);

// fchownto (fd, uid): gives the open file owner uid with its group
// unchanged; failures are ignored (the running user may not give files away).
void fchownto(int fd, unsigned uid);

// isregularfd (fd): true when fd refers to a regular file.
bool isregularfd(int fd);

#endif
