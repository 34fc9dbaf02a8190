// tarnadm send and receive: messages through the ports' pipes.
#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "ipc.h"
#include "textout.h"

// The port number of text into port; 0 = read, else a message is printed.
static int portargument(const char *text, uint16_t &port) {
  unsigned long v;
  if (readnumber(text, 65535, v)) {
    fprintf(stderr, "tarnadm: \"%s\" is no port number (0 to 65535)\n", text);
    return 1;
  }
  port = static_cast<uint16_t>(v);
  return 0;
}

// tarnadm [-p port] send <port> <text>: sends text (without a terminating
// null) from port -p (default 0) into the pipe of <port>. 0 = sent, 1 = the
// port is not served, its pipe is full or the text too long, 2 = bad port.
int cmd_send(cmdlinet &cl, int argc, char **argv) {
  (void)argc;
  uint16_t target, own = 0;
  if (portargument(argv[0], target)) return 2;
  if (cl.isset('p') && portargument(cl.getval('p'), own)) return 2;
  static ipcmsgt message;
  memset(&message, 0, ipcheadersize);
  size_t len = strlen(argv[1]);
  if (len > ipcmaxcontent) {
    fprintf(stderr, "tarnadm: the text is %zu bytes long; a message holds at most %zu\n", len,
            ipcmaxcontent);
    return 1;
  }
  memcpy(message.content, argv[1], len);
  message.length = static_cast<uint32_t>(len);
  ipc.port = own;
  if (ipc.send(target, 0, message) == 0) return 0;
  if (errno == EAGAIN)
    fprintf(stderr, "tarnadm: the pipe of port %u is full\n", target);
  else if (errno == ENOENT || errno == ENXIO)
    fprintf(stderr, "tarnadm: port %u is not served\n", target);
  else
    fprintf(stderr, "tarnadm: the message to port %u could not be written: %s\n", target,
            strerror(errno));
  return 1;
}

// Milliseconds of the monotonic clock.
static long long nowms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// tarnadm receive <port> [-w seconds]: opens the pipe of <port> as this
// process's own and prints every waiting message as "<sender port>\t<sender
// pid>\t<text>" (the text up to its first null byte); with -w it keeps
// waiting that long for more. 0 = done, 1 = the pipe cannot be opened,
// 2 = bad port or time.
int cmd_receive(cmdlinet &cl, int argc, char **argv) {
  (void)argc;
  uint16_t port;
  if (portargument(argv[0], port)) return 2;
  unsigned long seconds = 0;
  if (cl.isset('w') && readnumber(cl.getval('w'), 86400, seconds)) {
    fprintf(stderr, "tarnadm: \"%s\" is no number of seconds (0 to 86400)\n", cl.getval('w'));
    return 2;
  }
  if (ipc.open(port)) {
    fprintf(stderr, "tarnadm: the pipe of port %u cannot be opened\n", port);
    return 1;
  }
  static ipcmsgt message;
  long long end = nowms() + static_cast<long long>(seconds) * 1000;
  for (;;) {
    while (ipc.receive(message) == 0) {
      printf("%u\t%u\t", message.port, message.pid);
      printfield(stdout, message.content);
      putchar('\n');
      fflush(stdout);
    }
    long long left = end - nowms();
    if (left <= 0) break;
    struct pollfd p = {ipc.fd, POLLIN, 0};
    poll(&p, 1, left > 1000 ? 1000 : static_cast<int>(left));
  }
  ipc.close();
  return 0;
}
