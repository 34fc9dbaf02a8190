// Fuzz target for the port message reader: any bytes written into the own
// pipe. receive must never block, overread or pass on a message longer than
// the bound, and when it says nothing is waiting the pipe must be empty.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config.h"
#include "ipc.h"

static int writer = -1;
static char root[] = "/tmp/tarn_ipcreceive_fuzz.XXXXXX";

static void removeroot() {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// A system root in a temporary directory (removed when the fuzzer ends) with
// port 1's pipe open for reading and for writing.
static void setup() {
  if (!mkdtemp(root)) abort();
  atexit(removeroot);
  setenv("TARNDIR", root, 1);
  config.initialize();
  if (ipc.open(1)) abort();
  char path[pathmax + 1];
  ipcpipepath(path, 1);
  writer = open(path, O_WRONLY | O_NONBLOCK);
  if (writer < 0) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (writer < 0) setup();
  // The pipe holds 64 KiB; more would not go in with one write.
  if (size > 65536) size = 65536;
  if (size && write(writer, data, size) != static_cast<ssize_t>(size)) abort();
  ipcmsgt *m = new ipcmsgt;
  size_t consumed = 0;
  while (ipc.receive(*m) == 0) {
    if (m->magic != ipcmagic || m->length > ipcmaxcontent || m->content[m->length] != 0)
      __builtin_trap();
    consumed += ipcheadersize + m->length;
    if (consumed > size) __builtin_trap();  // more taken out than was put in
  }
  delete m;
  char probe;
  if (read(ipc.fd, &probe, 1) != -1 || errno != EAGAIN) __builtin_trap();
  return 0;
}
