// Fuzz target for the files that charging, tickets and the keyed stores
// read: the first byte chooses the file, the rest is its content, placed in
// a temporary system root. Results must stay in their ranges, free time
// must never grow, a ticket counter must only move forward, and a store
// must hold what was set in it.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "charging.h"
#include "config.h"
#include "log.h"
#include "rights.h"
#include "stores.h"
#include "ticket.h"

namespace {

std::string root;  // the temporary system root, ending in "/"

// Builds the root once: box "demo", group "gaeste", user "hans" in it.
void setup() {
  if (!root.empty()) return;
  char tmpl[] = "/tmp/tarn_charging_fuzz.XXXXXX";
  root = std::string(mkdtemp(tmpl)) + "/";
  for (const char *d : {"system", "demo/system", "demo/lock", "demo/gruppen/gaeste", "demo/user/hans"})
    std::filesystem::create_directories(root + d);
  std::ofstream(root + "system/profile") << "boxname=demo\n";
  std::ofstream(root + "demo/system/profile") << "";
  setenv("TARNDIR", root.c_str(), 1);
  config.initialize();
  if (config.read("demo") != 0) abort();
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  });
}

void put(const char *rel, const uint8_t *data, size_t size) {
  std::ofstream(root + rel, std::ios::binary).write(reinterpret_cast<const char *>(data),
                                                     static_cast<std::streamsize>(size));
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void freetime(userprofilet &user) {
  for (long seconds : {0L, 1L, 150L, 1L << 40}) {
    long before = getfreedata(user, "freetime", "chat");
    check(before >= 0);
    long rest = chargefreedata(user, "freetime", "chat", seconds);
    check(rest >= 0 && rest <= (seconds > 0 ? seconds : 0));
    long after = getfreedata(user, "freetime", "chat");
    // What was not charged came out of the allowance, and nothing more.
    check(after == before - ((seconds > 0 ? seconds : 0) - rest));
  }
  // What is given back is there afterwards (unless the file is refused).
  long before = getfreedata(user, "freetime", "chat");
  if (givebackfreedata(user, "freetime", "chat", 70) == 0) check(getfreedata(user, "freetime", "chat") >= 70);
  else check(getfreedata(user, "freetime", "chat") == before);
}

void menucharge(userprofilet &user, gruppent &group) {
  char msg[textmax + 1];
  int r = checkchargemenu(user, group, "chat", msg);
  check((r == 0 && !msg[0]) || (r == 1 && msg[0]));
  buchungt b;
  r = chargemenu(user, "chat", "fuzz", 0, 150, &b);
  check(r >= 0 && r <= 2);
  if (r == 0) check(strlen(b.text) <= buchungtextmax && b.credit == 0);
  unlink((root + "demo/user/hans/konto").c_str());
  unlink((root + "demo/user/hans/auszug").c_str());
}

void ticket() {
  std::string before;
  std::getline(std::ifstream(root + "demo/system/ticket.dat"), before);
  char number[textmax + 1];
  if (ticketdispenser(number) == 0) {
    std::string after;
    std::getline(std::ifstream(root + "demo/system/ticket.dat"), after);
    check(std::stoul(after) == std::stoul(number) + 1);
  } else {
    check(!number[0]);
  }
}

void store() {
  userpt u("hans");
  if (u.lock() != 0) abort();
  check(u.count <= u.capacity || u.capacity == 0);
  u.set("Fuzzkey", "wert");
  int written = u.write();
  u.unlock();
  userpt back("hans");
  back.read();
  if (written == 0) check(strcmp(back.get("fuzzkey"), "wert") == 0);
  char *p = back.get_ptr("neu");
  check(p && !p[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  setup();
  uint8_t choice = data[0] % 6;
  data++;
  size--;
  unlink((root + "system/logfile").c_str());
  std::ofstream(root + "demo/user/hans/profile") << "Gruppe=gaeste\nKonto=0\n";
  userprofilet user;
  textcopy(user.name, "hans");
  if (user.read() != 0) abort();
  gruppent group;
  textcopy(group.name, "gaeste");
  group.read();
  switch (choice) {
    case 0:
      put("demo/gruppen/gaeste/ch_host", data, size);
      for (const char *host : {"host.example.org", "", "a", "*"})
        for (long seconds : {0L, 61L, -5L, 1L << 62})
          check(gethostchargeinfo(config.groupdb.index("gaeste"), host, seconds) >= -1);
      break;
    case 1:
      put("demo/user/hans/free", data, size);
      freetime(user);
      break;
    case 2:
      put("demo/gruppen/gaeste/chat.chg", data, size);
      std::ofstream(root + "demo/user/hans/free") << "freetime.chat=100\n";
      menucharge(user, group);
      break;
    case 3:
      put("demo/system/ticket.dat", data, size);
      ticket();
      break;
    case 4: {
      put("demo/system/freealias", data, size);
      char alias[textmax + 1];
      getfreealias("freetime", "chat", alias);
      check(strlen(alias) <= textmax);
      std::ofstream(root + "demo/user/hans/free") << "freetime.chat=100\n";
      freetime(user);
      break;
    }
    default:
      put("demo/user/hans/profile", data, size);
      store();
      break;
  }
  return 0;
}
