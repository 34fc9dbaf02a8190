#include "ipc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testroot.h"

namespace {

// A message with the given content.
ipcmsgt textmessage(const std::string &text) {
  ipcmsgt m;
  memset(&m, 0, sizeof m);
  m.length = static_cast<uint32_t>(text.size());
  memcpy(m.content, text.data(), text.size());
  return m;
}

// The raw header bytes of a message as they stand in the pipe.
std::string rawheader(uint32_t magic, uint16_t port, uint32_t pid, uint32_t length) {
  unsigned char h[20] = {};
  memcpy(h, &magic, 4);
  memcpy(h + 8, &port, 2);
  memcpy(h + 12, &pid, 4);
  memcpy(h + 16, &length, 4);
  return std::string(reinterpret_cast<char *>(h), 20);
}

// Writes bytes into the pipe of port with one write, as a foreign process could.
void writeraw(const testroot &root, unsigned port, const std::string &bytes) {
  std::string path = root.dir + "chat/r" + std::to_string(port);
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// Waits (bounded) until receive gives a message.
int receivewait(ipct &channel, ipcmsgt &m, int seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (channel.receive(m) == 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 1;
}

TEST(ipc, openCreatesPrivateFifoAndMessagesRoundTrip) {
  testroot root;
  ipct own;
  ASSERT_EQ(own.open(7), 0);
  struct stat st;
  ASSERT_EQ(lstat((root.dir + "chat/r7").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(own.port, 7);

  ipcmsgt m = textmessage("Hallo Port 7");
  m.user = 0xCAFEBABE;
  EXPECT_EQ(own.send(7, 3, m), 0);
  ipcmsgt got;
  memset(&got, 0x55, sizeof got);
  ASSERT_EQ(own.receive(got), 0);
  EXPECT_EQ(got.magic, ipcmagic);
  EXPECT_EQ(got.user, 0xCAFEBABEu);  // left as the sender set it
  EXPECT_EQ(got.port, 7);
  EXPECT_EQ(got.zero, 0);
  EXPECT_EQ(got.pid, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(got.length, 12u);
  EXPECT_STREQ(got.content, "Hallo Port 7");
  EXPECT_EQ(own.receive(got), 1);  // nothing more waiting, no blocking
}

TEST(ipc, lengthCountsContentOnlyOnTheWire) {
  testroot root;
  ipct own;
  ASSERT_EQ(own.open(2), 0);
  ipcmsgt m = textmessage("abc");
  ASSERT_EQ(own.send(2, 0, m), 0);
  unsigned char buf[64];
  ASSERT_EQ(read(own.fd, buf, sizeof buf), 23);  // 20 header bytes + 3
  const unsigned char magic[4] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(memcmp(buf, magic, 4), 0);
  EXPECT_EQ(buf[16], 3);
  EXPECT_EQ(memcmp(buf + 20, "abc", 3), 0);
}

TEST(ipc, messageSizeBound) {
  testroot root;
  ipct own;
  ASSERT_EQ(own.open(1), 0);
  ipcmsgt m = textmessage(std::string(ipcmaxcontent, 'x'));
  EXPECT_EQ(own.send(1, 0, m), 0);
  ipcmsgt got;
  ASSERT_EQ(own.receive(got), 0);
  EXPECT_EQ(got.length, ipcmaxcontent);
  EXPECT_EQ(got.content[ipcmaxcontent], 0);
  m.length = ipcmaxcontent + 1;
  EXPECT_EQ(own.send(1, 0, m), 1);
  EXPECT_EQ(errno, EMSGSIZE);
  EXPECT_EQ(own.receive(got), 1);  // nothing was written
}

// Targets that must give 1 from send without anything being created or
// written.
TEST(ipc, sendRefusesUnservedOrForeignTargets) {
  testroot root;
  root.mkdirs("chat");
  root.put("elsewhere", "");
  ASSERT_EQ(mkfifo((root.dir + "fifo-elsewhere").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((root.dir + "chat/r4").c_str(), 0600), 0);  // nobody reads it
  root.put("chat/r5", "regular file");
  ASSERT_EQ(symlink((root.dir + "fifo-elsewhere").c_str(), (root.dir + "chat/r6").c_str()), 0);
  ASSERT_EQ(symlink((root.dir + "elsewhere").c_str(), (root.dir + "chat/r8").c_str()), 0);
  struct {
    unsigned port;
    int reason;
    const char *why;
  } cases[] = {
      {3, ENOENT, "no pipe"},
      {4, ENXIO, "pipe without reader"},
      {5, ENOENT, "regular file in place of the pipe"},
      {6, ENOENT, "symbolic link to a FIFO"},
      {8, ENOENT, "symbolic link to a file"},
  };
  ipct own;
  for (auto &c : cases) {
    ipcmsgt m = textmessage("x");
    errno = 0;
    EXPECT_EQ(own.send(static_cast<uint16_t>(c.port), 0, m), 1) << c.why;
    EXPECT_EQ(errno, c.reason) << c.why;
  }
  EXPECT_FALSE(root.exists("chat/r3"));
  EXPECT_EQ(root.get("chat/r5"), "regular file");
  EXPECT_EQ(root.get("elsewhere"), "");
}

TEST(ipc, sendToFullPipeFailsInsteadOfBlocking) {
  testroot root;
  ipct own;
  ASSERT_EQ(own.open(9), 0);
  ipcmsgt m = textmessage(std::string(ipcmaxcontent, 'f'));
  int sent = 0;
  while (own.send(9, 0, m) == 0 && sent < 10000) sent++;
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, 10000);
  ipcmsgt got;
  int received = 0;
  while (own.receive(got) == 0) {
    EXPECT_EQ(got.length, ipcmaxcontent);
    received++;
  }
  EXPECT_EQ(received, sent);
}

TEST(ipc, openRefusesPlantedNames) {
  testroot root;
  root.mkdirs("chat");
  root.put("target", "keep");
  ASSERT_EQ(symlink((root.dir + "target").c_str(), (root.dir + "chat/r1").c_str()), 0);
  ASSERT_EQ(mkfifo((root.dir + "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink((root.dir + "fifo").c_str(), (root.dir + "chat/r2").c_str()), 0);
  root.put("chat/r3", "file");
  ipct own;
  EXPECT_EQ(own.open(1), 1);
  EXPECT_EQ(own.open(2), 1);
  EXPECT_EQ(own.open(3), 1);
  EXPECT_EQ(own.fd, -1);
  EXPECT_EQ(root.get("target"), "keep");

  // A FIFO of our own with a wider mode is used and narrowed to 0600.
  ASSERT_EQ(mkfifo((root.dir + "chat/r4").c_str(), 0600), 0);
  ASSERT_EQ(chmod((root.dir + "chat/r4").c_str(), 0666), 0);
  EXPECT_EQ(own.open(4), 0);
  struct stat st;
  ASSERT_EQ(stat((root.dir + "chat/r4").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(ipc, closedChannel) {
  testroot root;
  ipct own;
  ipcmsgt m;
  EXPECT_EQ(own.receive(m), 1);
  ASSERT_EQ(own.open(1), 0);
  int fd = own.fd;
  own.initialize();  // start-up reset: closed, descriptor untouched
  EXPECT_EQ(own.fd, -1);
  EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
  close(fd);
  own.close();
  EXPECT_EQ(own.fd, -1);
}

// Garbage written into the pipe ahead of a good message: the broken part is
// dropped, never read past, and the good message behind it still arrives.
TEST(ipc, garbageIsDroppedAndTheNextMessageFound) {
  const std::string magic("\x78\x56\x34\x12", 4);
  struct {
    std::string garbage;
    const char *why;
  } cases[] = {
      {"xyz", "short rubbish"},
      {std::string(20, 'G'), "header without magic"},
      {rawheader(0x12345679, 1, 1, 3) + "abc", "wrong magic"},
      {rawheader(ipcmagic, 1, 1, 0xFFFFFFFF), "length far beyond the bound"},
      {rawheader(ipcmagic, 1, 1, ipcmaxcontent + 1), "length one beyond the bound"},
      {std::string("\x78\x56", 2), "half a magic"},
      {magic.substr(0, 3) + "zz" + magic.substr(0, 2), "magic fragments"},
      {std::string(5000, '\0'), "a long run of zero bytes"},
  };
  for (auto &c : cases) {
    testroot root;
    ipct own;
    ASSERT_EQ(own.open(5), 0);
    writeraw(root, 5, c.garbage);
    ipcmsgt m = textmessage("gut");
    ASSERT_EQ(own.send(5, 0, m), 0);
    ipcmsgt got;
    ASSERT_EQ(own.receive(got), 0) << c.why;
    EXPECT_STREQ(got.content, "gut") << c.why;
    EXPECT_EQ(own.receive(got), 1) << c.why;
  }
}

// A header that claims more content than follows: receive gives up without
// blocking, and later messages arrive normally.
TEST(ipc, shortContentIsBrokenWithoutBlocking) {
  testroot root;
  ipct own;
  ASSERT_EQ(own.open(5), 0);
  writeraw(root, 5, rawheader(ipcmagic, 1, 1, 100) + "only ten b");
  ipcmsgt got;
  EXPECT_EQ(own.receive(got), 1);
  EXPECT_EQ(own.receive(got), 1);
  ipcmsgt m = textmessage("danach");
  ASSERT_EQ(own.send(5, 0, m), 0);
  ASSERT_EQ(own.receive(got), 0);
  EXPECT_STREQ(got.content, "danach");
}

// Two processes, each on its own port, talk to each other.
TEST(ipc, twoProcessesExchangeMessages) {
  testroot root;
  ipct own;
  ASSERT_EQ(own.open(1), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ipct peer;
    if (peer.open(2) != 0) _exit(10);
    ipcmsgt m = textmessage("ready");
    if (peer.send(1, 0, m) != 0) _exit(11);
    for (int i = 0; i < 3; i++) {
      ipcmsgt in;
      if (receivewait(peer, in) != 0 || in.port != 1) _exit(12);
      ipcmsgt out = textmessage(std::string("echo:") + in.content);
      if (peer.send(in.port, 0, out) != 0) _exit(13);
    }
    _exit(0);
  }
  ipcmsgt got;
  ASSERT_EQ(receivewait(own, got), 0);
  EXPECT_STREQ(got.content, "ready");
  EXPECT_EQ(got.port, 2);
  EXPECT_EQ(got.pid, static_cast<uint32_t>(child));
  for (const char *text : {"eins", "zwei", "drei"}) {
    ipcmsgt m = textmessage(text);
    ASSERT_EQ(own.send(2, 0, m), 0);
    ASSERT_EQ(receivewait(own, got), 0);
    EXPECT_EQ(std::string(got.content), std::string("echo:") + text);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Content of message seq of sender s: its length varies up to the bound,
// its bytes name sender and number, so a mixed or cut message shows.
std::string senderpayload(int s, int seq) {
  size_t len = 1 + static_cast<size_t>((seq * 977 + s * 131) % ipcmaxcontent);
  std::string text;
  char tag[32];
  snprintf(tag, sizeof tag, "<%d:%d>", s, seq);
  while (text.size() < len) text += tag;
  return text.substr(0, len);
}

// Many processes write into one pipe at once: every message arrives whole,
// and each sender's messages in the order sent.
TEST(ipc, manySendersIntoOnePipe) {
  testroot root;
  ipct own;
  ASSERT_EQ(own.open(10), 0);
  const int senders = 8, each = 150;
  std::vector<pid_t> children;
  for (int s = 0; s < senders; s++) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ipct mine;
      mine.port = static_cast<uint16_t>(20 + s);
      for (int seq = 0; seq < each; seq++) {
        ipcmsgt m = textmessage(senderpayload(s, seq));
        m.user = static_cast<uint32_t>(seq);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (mine.send(10, 0, m) != 0) {  // full pipe: try again shortly
          if (std::chrono::steady_clock::now() > end) _exit(1);
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      }
      _exit(0);
    }
    children.push_back(child);
  }
  std::map<int, int> next;  // sender -> next expected number
  int total = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  ipcmsgt got;
  while (total < senders * each && std::chrono::steady_clock::now() < end) {
    if (own.receive(got) != 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    int s = got.port - 20;
    ASSERT_TRUE(s >= 0 && s < senders) << got.port;
    int seq = static_cast<int>(got.user);
    ASSERT_EQ(seq, next[s]) << "sender " << s;
    ASSERT_EQ(std::string(got.content, got.length), senderpayload(s, seq));
    next[s]++;
    total++;
  }
  EXPECT_EQ(total, senders * each);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(own.receive(got), 1);
}

}  // namespace
