// Port message pipes: every port process owns the FIFO "<root>chat/r<port>";
// any process can drop a short message into another port's pipe.
//
// A message in the pipe is a 20-byte header followed by its content:
//   offset 0  4 bytes  magic 0x12345678, little-endian
//   offset 4  4 bytes  free for the message's user (the library leaves it)
//   offset 8  2 bytes  port of the sender
//   offset 10 2 bytes  zero
//   offset 12 4 bytes  process id of the sender
//   offset 16 4 bytes  length: the number of content bytes that follow the
//                      header (the header itself is not counted)
//   offset 20 ...      content
// Both send and receive use this length convention. A message is written
// with one write call, so a whole message (header and content) is at most
// ipcmaxmessage bytes, the pipe's atomic write size; it then arrives whole
// and unmixed even when several processes write into one pipe at once.
#ifndef TARN_IPC_H
#define TARN_IPC_H

#include <climits>
#include <cstddef>
#include <cstdint>

#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the message header is laid out in the host's byte order, which must be little-endian"
#endif

constexpr uint32_t ipcmagic = 0x12345678;
constexpr size_t ipcheadersize = 20;
constexpr size_t ipcmaxmessage = PIPE_BUF;
constexpr size_t ipcmaxcontent = ipcmaxmessage - ipcheadersize;

// One message; the first ipcheadersize bytes are the header as it stands in
// the pipe. content has one byte more than a message can carry: receive puts
// a null byte behind the content so that text messages can be used as such.
struct ipcmsgt {
  uint32_t magic;
  uint32_t user;    // free for the message's user
  uint16_t port;    // sender's port
  uint16_t zero;
  uint32_t pid;     // sender's process id
  uint32_t length;  // content bytes behind the header
  char content[ipcmaxcontent + 1];
};
static_assert(offsetof(ipcmsgt, port) == 8 && offsetof(ipcmsgt, pid) == 12 &&
                  offsetof(ipcmsgt, length) == 16 && offsetof(ipcmsgt, content) == ipcheadersize,
              "message header layout");

class ipct {
public:
  int fd;         // own pipe, -1 when closed
  uint16_t port;  // own port

  ipct();
  ~ipct();
  ipct(const ipct &) = delete;
  ipct &operator=(const ipct &) = delete;

  // Marks the channel closed (descriptor -1) without touching a descriptor
  // it may hold. Run at start-up.
  void initialize();
  // Makes port this process's own: creates "chat/" (0700) and the FIFO
  // "chat/r<port>" (0600) under the system root when missing, and opens it
  // for reading and writing without blocking. An existing FIFO is used only
  // when it is a FIFO owned by this user (a symbolic link or anything else
  // planted there is refused, never followed); its mode is set to 0600.
  // A pipe open before is closed first. 0 = open, 1 = it could not be opened.
  int open(uint16_t port);
  // Sends message into the pipe of port: sets magic, sender port (the own
  // port), zero and sender process id, and writes the header and
  // message.length content bytes with one write. kind is not used.
  // 1 = not written, errno saying why: EMSGSIZE message.length exceeds
  // ipcmaxcontent, ENOENT no pipe, ENXIO no process reads it (the port is
  // not served), EAGAIN it is full, others as the system gave them;
  // 0 = written.
  int send(uint16_t port, int kind, ipcmsgt &message);
  // Takes the next message out of the own pipe without blocking. A header
  // without the magic, with a length beyond ipcmaxcontent or with fewer
  // content bytes behind it than it states is broken: it is dropped and the
  // reader skips to the next header that begins with the magic. The content
  // is followed by a null byte. 0 = a message was received; 1 = none waiting
  // (only broken ones), or the pipe is not open.
  int receive(ipcmsgt &message);
  // Closes the own pipe when open. Run at process end.
  void close();
};

// The own port's message channel.
extern ipct ipc;

// Writes the path of port's pipe, root + "chat/r<port>", into dst
// (pathmax + 1 bytes).
void ipcpipepath(char *dst, unsigned port);

#endif
