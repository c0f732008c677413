// The one reader of every input file: what it does with each kind of thing a path can name,
// and its size limit.
#include "host/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "print_case.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// Runs host::readInputFile on real files, links, a folder, a FIFO and devices, and checks its
// result, text, reason and missing flag together. Each Input row is one run with its own scratch
// folder, filled by SetUp before the path is read. Two further tests cover files that report no
// size and the wording of limits and errors. The limit is small so that files of exactly 1000 and
// 1001 bytes are cheap to make.
constexpr std::size_t kLimit = 1000;

struct Input {
  std::string path;    // "@" stands for the scratch folder
  std::string reason;  // "" when it is read
  // True only when nothing is there. A path that goes on below a regular file fails too, but does
  // not count as missing.
  bool missing = false;
};
// GoogleTest finds this through the argument's namespace, so it must stay in the same one as
// Input.
void PrintTo(const Input& r, std::ostream* out) { printCase(out, r.path, r.reason, r.missing); }

class InputFileTest : public ::testing::TestWithParam<Input> {
 protected:
  void SetUp() override {
    std::ofstream(scratch.file("small.txt")) << "small\n";
    std::ofstream(scratch.file("empty.txt"));
    std::ofstream(scratch.file("limit.txt")) << std::string(kLimit, 'x');
    std::ofstream(scratch.file("over.txt")) << std::string(kLimit + 1, 'x');
    fs::create_directory(scratch.dir / "folder");
    // Opening a FIFO for reading normally blocks until a writer opens it, so a reader that did so
    // would hang here.
    ASSERT_EQ(mkfifo(scratch.file("fifo").c_str(), 0600), 0);  // no writer ever comes
    // A relative target is resolved from the link's own folder, so this leads to the small.txt
    // beside it.
    fs::create_symlink("small.txt", scratch.dir / "link.txt");
    fs::create_symlink("/dev/zero", scratch.dir / "zero.txt");
    fs::create_symlink("fifo", scratch.dir / "fifo_link.txt");
  }
  ScratchDir scratch;
};

TEST_P(InputFileTest, ReadsRegularFilesWithinTheLimitOnly) {
  std::string path = GetParam().path;
  // Indexing an empty string at 0 gives the null character, so the empty path passes through
  // unchanged. "@/small.txt" becomes the scratch folder followed by "/small.txt".
  if (path[0] == '@') path = scratch.dir.string() + path.substr(1);
  // Both text and missing start with wrong values, so the checks pass only if the call sets them
  // itself.
  std::string text = "stale", reason;
  bool missing = true;
  auto start = std::chrono::steady_clock::now();
  bool read = host::readInputFile(path, kLimit, text, reason, &missing);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "it waited";
  EXPECT_EQ(missing, GetParam().missing);
  if (GetParam().reason.empty()) {
    EXPECT_TRUE(read) << reason;
    EXPECT_EQ(text, readFile(path));
  } else {
    EXPECT_FALSE(read);
    EXPECT_EQ(text, "");
    EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
  }
}

// The limit is inclusive: 1000 bytes are read, 1001 refused. An empty file is a success with empty
// text.
INSTANTIATE_TEST_SUITE_P(Paths, InputFileTest,
                         ::testing::Values(Input{"@/small.txt", ""}, Input{"@/empty.txt", ""},
                                           Input{"@/limit.txt", ""}, Input{"@/link.txt", ""},
                                           Input{"@/over.txt", "larger than 1000 bytes"},
                                           Input{"@/folder", "a folder, not a file"},
                                           Input{"@/fifo", "not a regular file (a FIFO)"},
                                           Input{"@/fifo_link.txt", "not a regular file (a FIFO)"},
                                           Input{"@/zero.txt", "not a regular file (a device)"},
                                           Input{"/dev/zero", "not a regular file (a device)"},
                                           Input{"@/missing.txt", "No such file", true},
                                           Input{"@/small.txt/x", "Not a directory"},
                                           Input{"", "No such file", true}));

// A file the kernel gives no size for (/proc's) is read to its end, and still cut at the
// limit: it may grow while it is read.
TEST(InputFile, FilesWithoutASizeAreHeldToTheLimit) {
  std::string text, reason;
  ASSERT_TRUE(host::readInputFile("/proc/self/status", 1 << 20, text, reason)) << reason;
  EXPECT_NE(text.find("Name:"), std::string::npos);
  // text still holds the first read here, so the check below shows that a refused read empties it.
  EXPECT_FALSE(host::readInputFile("/proc/self/status", 10, text, reason));
  EXPECT_EQ(reason, "larger than 10 bytes");
  EXPECT_EQ(text, "");
}

// A unit is used only for a whole number of it: 16 << 20 is 16 MiB, but one byte over 1 MiB is
// given in bytes. The escape byte in the file name comes out as the four characters \x1b.
TEST(InputFile, LimitsAndErrorsAsTheirLinesSayThem) {
  EXPECT_EQ(host::sizeText(16 << 20), "16 MiB");
  EXPECT_EQ(host::sizeText(64 << 10), "64 KiB");
  EXPECT_EQ(host::sizeText(1000), "1000 bytes");
  EXPECT_EQ(host::sizeText((1 << 20) + 1), "1048577 bytes");
  EXPECT_EQ(host::readError("key file", "a\x1b.keys", "larger than 16 MiB"),
            "cannot read key file 'a\\x1b.keys': larger than 16 MiB");
}

}  // namespace
