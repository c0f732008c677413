// The writer flushes every replaced file to the disk before it is renamed into place, so that
// a crash leaves the old file or the new one, never an empty one: seen through fsync itself,
// which this test program takes over (and passes on to the C library).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/output_file.h"
#include "test_files.h"

namespace {

struct Synced {
  ino_t inode;
  bool atTarget;  // the file was already in place when it was synced
};

bool gWatching = false;
std::string gTarget;
std::vector<Synced> gSynced;

}  // namespace

extern "C" int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  if (gWatching) {
    struct stat st {}, at {};
    if (fstat(fd, &st) == 0) {
      bool there = stat(gTarget.c_str(), &at) == 0 && at.st_ino == st.st_ino;
      gSynced.push_back({st.st_ino, there});
    }
  }
  return real(fd);
}

namespace {

TEST(OutputSync, EveryReplacedFileIsSyncedBeforeItIsInPlace) {
  ScratchDir scratch;
  gTarget = scratch.file("out.txt");
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary files" : "unnamed temporary files");
    if (named) setenv("QUASTRELL_NAMED_TEMPORARY_FILES", "1", 1);
    for (const char* contents : {"made\n", "replaced\n"}) {
      gSynced.clear();
      gWatching = true;
      std::string reason;
      bool written = host::writeWholeFile(gTarget, contents, reason);
      gWatching = false;
      ASSERT_TRUE(written) << reason;
      struct stat st {};
      ASSERT_EQ(stat(gTarget.c_str(), &st), 0);
      ASSERT_EQ(gSynced.size(), 1u) << contents;
      EXPECT_EQ(gSynced[0].inode, st.st_ino) << contents;
      EXPECT_FALSE(gSynced[0].atTarget) << contents;
    }
    unsetenv("QUASTRELL_NAMED_TEMPORARY_FILES");
  }
  // A device is written as it stands: nothing to sync before a rename.
  gSynced.clear();
  gWatching = true;
  std::string reason;
  EXPECT_TRUE(host::writeWholeFile("/dev/null", "x", reason)) << reason;
  gWatching = false;
  EXPECT_TRUE(gSynced.empty());
}

}  // namespace
