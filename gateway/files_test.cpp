#include "files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "testing.h"

namespace {

using gwtest::readfile;
using gwtest::tempdirt;
using gwtest::writefile;

// What a spool may hold under a name the gateway opens.
enum kindt { regular, symlinked, fifo, directory, hardlinked, absent };

// Puts a thing of that kind under name in dir; "target" is the file a link
// points at.
void plant(const tempdirt &dir, const std::string &name, kindt kind) {
  std::string path = dir.path + name;
  writefile(dir.path + "target", "target");
  switch (kind) {
    case regular: writefile(path, "plain"); break;
    case symlinked: ASSERT_EQ(symlink((dir.path + "target").c_str(), path.c_str()), 0); break;
    case fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    case directory: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); break;
    case hardlinked: ASSERT_EQ(link((dir.path + "target").c_str(), path.c_str()), 0); break;
    case absent: break;
  }
}

TEST(files, foreignFilesAreOpenedOnlyWhenRegular) {
  // Nothing blocks on a FIFO, nothing follows a link.
  struct rowt {
    kindt kind;
    bool reads;     // openforeign succeeds
    bool appends;   // openappend succeeds
  } rows[] = {
      {regular, true, true},
      {symlinked, false, false},
      {fifo, false, false},
      {directory, false, false},
      {hardlinked, true, false},  // read, but never appended to or given away
      {absent, false, true},      // appending creates it
  };
  for (const rowt &r : rows) {
    tempdirt dir;
    plant(dir, "name", r.kind);
    std::string path = dir.path + "name";
    int fd = openforeign(path.c_str());
    EXPECT_EQ(fd >= 0, r.reads) << r.kind;
    if (fd >= 0) close(fd);
    fd = openappend(path.c_str(), (unsigned)geteuid());
    EXPECT_EQ(fd >= 0, r.appends) << r.kind;
    if (fd >= 0) {
      EXPECT_EQ(write(fd, "+", 1), 1);
      close(fd);
    }
    EXPECT_EQ(readfile(dir.path + "target"), "target") << r.kind;
  }
}

TEST(files, exclusiveCreationReplacesWhatStandsUnderTheName) {
  for (kindt kind : {regular, symlinked, fifo, hardlinked, absent}) {
    tempdirt dir;
    plant(dir, "name", kind);
    std::string path = dir.path + "name";
    FILE *f = fcreateexclusive(path.c_str(), true);
    ASSERT_NE(f, nullptr) << kind;
    fputs("new", f);
    fclose(f);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << kind;
    EXPECT_EQ(st.st_nlink, 1u) << kind;
    EXPECT_EQ(readfile(path), "new") << kind;
    EXPECT_EQ(readfile(dir.path + "target"), "target") << kind;
  }
  // A directory under the name is not removed: creation fails.
  tempdirt dir;
  plant(dir, "name", directory);
  EXPECT_LT(createexclusive((dir.path + "name").c_str(), 0600), 0);
}

}  // namespace
