// The one writer of the headless side's files: what it does to each kind of thing a path can
// name, what it leaves when writing fails, and the PNG and text files written through it.
#include "host/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/png_file.h"
#include "host/quoted.h"
#include "print_case.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

struct stat statOf(const std::string& path, bool follow = true) {
  struct stat st {};
  EXPECT_EQ(follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st), 0) << path;
  return st;
}

// For its scope, temporary files are named ones, as on a file system without unnamed files.
class NamedTemporaries {
 public:
  explicit NamedTemporaries(bool named) {
    if (named) setenv("QUASTRELL_NAMED_TEMPORARY_FILES", "1", 1);
  }
  ~NamedTemporaries() { unsetenv("QUASTRELL_NAMED_TEMPORARY_FILES"); }
  NamedTemporaries(const NamedTemporaries&) = delete;
  NamedTemporaries& operator=(const NamedTemporaries&) = delete;
};

class OutputFileTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return scratch.file(name); }
  std::vector<std::string> names() const { return scratch.names(); }
  ScratchDir scratch;
};

TEST_F(OutputFileTest, NewFileGetsTheModeTheUmaskLeaves) {
  mode_t old = umask(027);
  std::string reason;
  EXPECT_TRUE(host::writeWholeFile(file("new.txt"), "text\n", reason)) << reason;
  umask(old);
  EXPECT_EQ(readFile(file("new.txt")), "text\n");
  EXPECT_EQ(statOf(file("new.txt")).st_mode & 07777, 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"new.txt"});
}

TEST_F(OutputFileTest, ReplacedFileKeepsItsModeAndIsANewFileWhole) {
  std::ofstream(file("old.txt")) << "old contents, longer than the new\n";
  chmod(file("old.txt").c_str(), 0600);
  // A reader that opened the old file keeps reading the old file whole.
  std::ifstream reader(file("old.txt"));
  std::string reason;
  ASSERT_TRUE(host::writeWholeFile(file("old.txt"), "new\n", reason)) << reason;
  EXPECT_EQ(readFile(file("old.txt")), "new\n");
  EXPECT_EQ(statOf(file("old.txt")).st_mode & 07777, 0600u);
  std::string line;
  std::getline(reader, line);
  EXPECT_EQ(line, "old contents, longer than the new");
  EXPECT_EQ(names(), std::vector<std::string>{"old.txt"});
}

TEST_F(OutputFileTest, SymbolicLinkIsFollowedAndItsTargetReplaced) {
  fs::create_directory(scratch.dir / "real");
  std::ofstream(file("real/target.txt")) << "old\n";
  chmod(file("real/target.txt").c_str(), 0604);
  fs::create_symlink("real/target.txt", scratch.dir / "link.txt");
  fs::create_symlink("link.txt", scratch.dir / "link2.txt");  // a link to a link
  fs::create_symlink("real/missing.txt", scratch.dir / "dangling.txt");
  std::string reason;
  ASSERT_TRUE(host::writeWholeFile(file("link2.txt"), "new\n", reason)) << reason;
  ASSERT_TRUE(host::writeWholeFile(file("dangling.txt"), "made\n", reason)) << reason;
  EXPECT_TRUE(fs::is_symlink(scratch.dir / "link.txt"));
  EXPECT_TRUE(fs::is_symlink(scratch.dir / "link2.txt"));
  EXPECT_TRUE(fs::is_symlink(scratch.dir / "dangling.txt"));
  EXPECT_EQ(readFile(file("real/target.txt")), "new\n");
  EXPECT_EQ(statOf(file("real/target.txt")).st_mode & 07777, 0604u);
  EXPECT_EQ(readFile(file("real/missing.txt")), "made\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"dangling.txt", "link.txt", "link2.txt", "real"}));
}

TEST_F(OutputFileTest, FifoIsWrittenAsItStands) {
  ASSERT_EQ(mkfifo(file("pipe").c_str(), 0600), 0);
  struct stat before = statOf(file("pipe"));
  FifoReader reader(file("pipe"));
  std::string reason;
  host::OutputFile out;
  ASSERT_TRUE(out.open(file("pipe"), reason)) << reason;
  EXPECT_FALSE(out.seekable());
  std::string big(200000, 'x');  // more than the pipe and the buffer hold
  EXPECT_TRUE(out.write("begin "));
  EXPECT_TRUE(out.write(big));
  ASSERT_TRUE(out.commit(reason)) << reason;
  EXPECT_EQ(reader.finish(), "begin " + big);
  struct stat after = statOf(file("pipe"));
  EXPECT_TRUE(S_ISFIFO(after.st_mode));
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
}

// A device node is written in place, never replaced: one made here when we may (root), and
// /dev/null itself.
TEST_F(OutputFileTest, CharacterDeviceIsWrittenAsItStands) {
  std::vector<std::string> devices = {"/dev/null"};
  if (mknod(file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    devices.push_back(file("null"));
  for (const std::string& device : devices) {
    SCOPED_TRACE(device);
    struct stat before = statOf(device);
    host::OutputTarget target;
    std::string reason;
    ASSERT_TRUE(host::resolveOutput(device, target, reason)) << reason;
    EXPECT_TRUE(target.direct);
    host::OutputFile out;
    ASSERT_TRUE(out.open(device, reason)) << reason;
    EXPECT_FALSE(out.seekable());
    EXPECT_TRUE(out.write("gone"));
    EXPECT_TRUE(out.commit(reason)) << reason;
    EXPECT_TRUE(host::writeWholeFile(device, "gone too", reason)) << reason;
    EXPECT_TRUE(host::checkOutput(device, reason)) << reason;
    struct stat after = statOf(device);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
  }
  if (devices.size() == 1) std::printf("mknod not permitted: only /dev/null checked\n");
}

// Standard output through /dev/stdout and /proc: written to the descriptor as it stands,
// even when it is a regular file, which is added to and never replaced.
TEST_F(OutputFileTest, OpenDescriptorIsWrittenAsItStands) {
  int fd = open(file("redirected.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "before\n", 7), 7);
  struct stat before = statOf(file("redirected.txt"));
  std::string reason;
  for (std::string path :
       {"/dev/fd/" + std::to_string(fd), "/proc/self/fd/" + std::to_string(fd)}) {
    host::OutputTarget target;
    ASSERT_TRUE(host::resolveOutput(path, target, reason)) << reason;
    EXPECT_TRUE(target.direct) << path;
    EXPECT_EQ(target.inode, before.st_ino) << path;
    EXPECT_TRUE(host::writeWholeFile(path, path + "\n", reason)) << reason;
  }
  close(fd);
  EXPECT_EQ(readFile(file("redirected.txt")), "before\n/dev/fd/" + std::to_string(fd) +
                                                  "\n/proc/self/fd/" + std::to_string(fd) + "\n");
  EXPECT_EQ(statOf(file("redirected.txt")).st_ino, before.st_ino);
  EXPECT_EQ(names(), std::vector<std::string>{"redirected.txt"});
  // A descriptor that is not open.
  EXPECT_FALSE(host::writeWholeFile("/proc/self/fd/999", "x", reason));
}

// Another name in /proc of a regular file is added to, never written over from its start;
// a descriptor open only for reading is no output.
TEST_F(OutputFileTest, ProcPathsAppendAndReadOnlyDescriptorsAreRefused) {
  std::ofstream(file("log.txt")) << "before\n";
  int fd = open(file("log.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string reason;
  std::string own = "/dev/fd/" + std::to_string(fd);
  EXPECT_FALSE(host::checkOutput(own, reason));  // refused before anything runs
  EXPECT_EQ(reason, std::strerror(EBADF));
  host::OutputFile out;
  EXPECT_FALSE(out.open(own, reason));
  EXPECT_EQ(reason, std::strerror(EBADF));
  std::string task = "/proc/self/task/" + std::to_string(gettid()) + "/fd/" + std::to_string(fd);
  ASSERT_TRUE(host::writeWholeFile(task, "after\n", reason)) << reason;
  close(fd);
  EXPECT_EQ(readFile(file("log.txt")), "before\nafter\n");
  EXPECT_EQ(names(), std::vector<std::string>{"log.txt"});
}

TEST_F(OutputFileTest, UnfinishedOrFailedOutputsLeaveNothing) {
  std::ofstream(file("kept.txt")) << "kept\n";
  for (bool named : {true, false}) {
    NamedTemporaries scheme(named);
    {
      host::OutputFile out;
      std::string reason;
      ASSERT_TRUE(out.open(file("kept.txt"), reason)) << reason;
      ASSERT_TRUE(out.open(file("dropped.txt"), reason)) << reason;  // the first is dropped
      EXPECT_TRUE(out.write("never finished"));
      // The kept file and the temporary file, when it has a name.
      EXPECT_EQ(names().size(), named ? 2u : 1u);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(readFile(file("kept.txt")), "kept\n");
    host::OutputFile out;
    std::string reason;
    ASSERT_TRUE(out.open(file("abandoned.txt"), reason)) << reason;
    out.write("x");
    out.abandon();
    EXPECT_EQ(names(), std::vector<std::string>{"kept.txt"});
  }
  host::OutputFile out;
  std::string reason;
  // /dev/full takes nothing: the error comes at the latest with commit.
  ASSERT_TRUE(out.open("/dev/full", reason)) << reason;
  out.write("lost");
  EXPECT_FALSE(out.commit(reason));
  EXPECT_EQ(reason, std::strerror(ENOSPC));
}

struct Unwritable {
  std::string name;  // in the scratch folder
  std::function<void(const ScratchDir&)> setUp;
};
void PrintTo(const Unwritable& r, std::ostream* out) { printCase(out, r.name); }

class UnwritablePaths : public OutputFileTest, public ::testing::WithParamInterface<Unwritable> {};

TEST_P(UnwritablePaths, AreRefusedAndLeaveNothing) {
  fs::create_directory(scratch.dir / "folder");
  if (GetParam().setUp) GetParam().setUp(scratch);
  std::vector<std::string> before = names();
  std::string path = file(GetParam().name), reason;
  EXPECT_FALSE(host::checkOutput(path, reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(host::writeWholeFile(path, "x", reason));
  EXPECT_FALSE(host::writePng(path, pc::RgbImage{1, 1, {0}}, reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(reason.find('\n'), std::string::npos);
  EXPECT_EQ(names(), before);
  EXPECT_TRUE(fs::is_directory(scratch.dir / "folder"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnwritablePaths,
    ::testing::Values(
        Unwritable{"missing/x.txt", nullptr}, Unwritable{"folder", nullptr},
        Unwritable{"folder/", nullptr},
        Unwritable{"file.txt/x.txt",
                   [](const ScratchDir& s) { std::ofstream(s.file("file.txt")) << "x"; }},
        Unwritable{"loop.txt",
                   [](const ScratchDir& s) { fs::create_symlink("loop.txt", s.dir / "loop.txt"); }},
        Unwritable{
            "to_folder.txt",
            [](const ScratchDir& s) { fs::create_symlink("folder", s.dir / "to_folder.txt"); }},
        Unwritable{std::string(300, 'n') + ".txt", nullptr}));

// An ordinary user's permissions, whoever runs the tests: as root, the checks run as the
// user nobody, on a file and a folder of nobody's that nobody may not write. The scratch
// folder is open to all: the read-only file could be replaced by a rename there, and must
// not be.
TEST_F(OutputFileTest, PermissionsAreHonoured) {
  chmod(scratch.dir.c_str(), 0777);
  std::ofstream(file("read_only.txt")) << "mine\n";
  chmod(file("read_only.txt").c_str(), 0444);
  fs::create_directory(scratch.dir / "closed");
  chmod(file("closed").c_str(), 0555);
  uid_t user = geteuid() == 0 ? kNobody : geteuid();
  gid_t group = geteuid() == 0 ? kNobody : getegid();
  for (const char* name : {"read_only.txt", "closed"}) {
    ASSERT_EQ(chown(file(name).c_str(), user, group), 0);
  }
  std::string said = asUser(user, group, [this] {
    std::string reason, wrong;
    for (const char* path : {"read_only.txt", "closed/new.txt"}) {
      if (host::checkOutput(file(path), reason)) wrong += std::string(path) + " passed the check; ";
      if (host::writeWholeFile(file(path), "x", reason)) wrong += std::string(path) + " written; ";
      if (reason.find("Permission denied") == std::string::npos) wrong += reason + "; ";
    }
    return wrong;
  });
  EXPECT_EQ(said, "");
  EXPECT_EQ(readFile(file("read_only.txt")), "mine\n");
  chmod(file("closed").c_str(), 0755);
  EXPECT_TRUE(fs::is_empty(scratch.dir / "closed"));
}

// In a sticky folder that anyone may write to, as /tmp is: another user's symbolic link is
// not followed, as the kernel's fs.protected_symlinks would not, and another user's file is
// refused at the check, since the rename would be refused. Making files of other users
// needs root.
TEST_F(OutputFileTest, StickyFoldersAreMetAsTheKernelMeetsThem) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users need root";
  chmod(scratch.dir.c_str(), 0755);
  fs::create_directory(scratch.dir / "shared");
  chmod(file("shared").c_str(), 01777);
  std::ofstream(file("roots.txt")) << "root's\n";
  // Links that nobody planted, and one of root's own.
  fs::create_symlink(file("roots.txt"), scratch.dir / "shared/planted.png");
  fs::create_symlink(file("shared/missing.png"), scratch.dir / "shared/planted_new.png");
  ASSERT_EQ(lchown(file("shared/planted.png").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(lchown(file("shared/planted_new.png").c_str(), kNobody, kNobody), 0);
  fs::create_symlink(file("roots.txt"), scratch.dir / "shared/own.txt");
  std::string reason;
  for (const char* planted : {"shared/planted.png", "shared/planted_new.png"}) {
    SCOPED_TRACE(planted);
    EXPECT_FALSE(host::checkOutput(file(planted), reason));
    EXPECT_NE(reason.find("symbolic link"), std::string::npos) << reason;
    EXPECT_FALSE(host::writeWholeFile(file(planted), "replaced", reason));
  }
  EXPECT_EQ(readFile(file("roots.txt")), "root's\n");
  EXPECT_FALSE(fs::exists(file("shared/missing.png")));
  // nobody follows its own link.
  EXPECT_EQ(asUser(kNobody, kNobody,
                   [this] {
                     std::string why;
                     return host::checkOutput(file("shared/planted_new.png"), why) ? "" : why;
                   }),
            "");
  ASSERT_TRUE(host::writeWholeFile(file("shared/own.txt"), "root's own\n", reason)) << reason;
  EXPECT_EQ(readFile(file("roots.txt")), "root's own\n");

  // nobody's file that anyone may write: someone else may not replace it, nobody may.
  std::ofstream(file("shared/theirs.txt")) << "nobody's\n";
  chmod(file("shared/theirs.txt").c_str(), 0666);
  ASSERT_EQ(chown(file("shared/theirs.txt").c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(asUser(kSomeoneElse, kSomeoneElse,
                   [this] {
                     std::string why, wrong;
                     if (host::checkOutput(file("shared/theirs.txt"), why)) wrong += "passed; ";
                     if (why.find("sticky") == std::string::npos) wrong += why + "; ";
                     if (host::writeWholeFile(file("shared/theirs.txt"), "x", why))
                       wrong += "written; ";
                     return wrong;
                   }),
            "");
  EXPECT_EQ(readFile(file("shared/theirs.txt")), "nobody's\n");
  EXPECT_EQ(asUser(kNobody, kNobody,
                   [this] {
                     std::string why;
                     return host::writeWholeFile(file("shared/theirs.txt"), "new\n", why) ? ""
                                                                                          : why;
                   }),
            "");
  EXPECT_EQ(readFile(file("shared/theirs.txt")), "new\n");
}

// A replaced file is a new file: another hard link to it keeps the old contents; its
// extended attributes come along where they can be set.
TEST_F(OutputFileTest, HardLinksKeepTheOldFileAndAttributesCome) {
  std::ofstream(file("a.txt")) << "old\n";
  fs::create_hard_link(file("a.txt"), file("b.txt"));
  bool tagged = setxattr(file("a.txt").c_str(), "user.quastrell", "tag", 3, 0) == 0;
  std::string reason;
  ASSERT_TRUE(host::writeWholeFile(file("a.txt"), "new\n", reason)) << reason;
  EXPECT_EQ(readFile(file("a.txt")), "new\n");
  EXPECT_EQ(readFile(file("b.txt")), "old\n");
  EXPECT_EQ(statOf(file("a.txt")).st_nlink, 1u);
  if (!tagged) GTEST_SKIP() << "no user attributes on this file system";
  char value[8] = {};
  EXPECT_EQ(getxattr(file("a.txt").c_str(), "user.quastrell", value, sizeof value), 3);
  EXPECT_STREQ(value, "tag");
}

TEST_F(OutputFileTest, TemporaryFileIsBesideTheTargetAndNeverAFileOfTheUsers) {
  // Names that an earlier writer used for its temporary files are the user's own.
  std::ofstream(file("out.wav.tmp")) << "the user's\n";
  std::ofstream(file(".out.wav.XXXXXX")) << "the user's too\n";
  for (bool named : {true, false}) {
    NamedTemporaries scheme(named);
    host::OutputFile out;
    std::string reason;
    ASSERT_TRUE(out.open(file("out.wav"), reason)) << reason;
    EXPECT_TRUE(out.seekable());
    std::vector<std::string> during = names();
    ASSERT_EQ(during.size(), named ? 3u : 2u);
    EXPECT_TRUE(fs::exists(file("out.wav.tmp")));
    out.write("abcdef");
    EXPECT_TRUE(out.writeAt(2, "XY"));
    ASSERT_TRUE(out.commit(reason)) << reason;
    EXPECT_EQ(readFile(file("out.wav")), "abXYef");
    EXPECT_EQ(readFile(file("out.wav.tmp")), "the user's\n");
    EXPECT_EQ(readFile(file(".out.wav.XXXXXX")), "the user's too\n");
    EXPECT_EQ(names().size(), 3u);
    fs::remove(file("out.wav"));
  }
}

TEST_F(OutputFileTest, ErrorsQuoteThePath) {
  EXPECT_EQ(host::writeError("trace", "a\nb.tsv", "No such file or directory"),
            "cannot write trace 'a\\x0ab.tsv': No such file or directory");
  EXPECT_EQ(host::writeError("", "x", "y"), "cannot write 'x': y");
}

TEST(Quoted, SpellsOutControlBytesAndCutsLongInput) {
  EXPECT_EQ(host::quoted("plain"), "'plain'");
  EXPECT_EQ(host::quoted(std::string("\x1b[2J\0\xff", 6)), "'\\x1b[2J\\x00\\xff'");
  std::string exactly(host::kQuotedLength, 'a');
  EXPECT_EQ(host::quoted(exactly), "'" + exactly + "'");
  EXPECT_EQ(host::quoted(exactly + "b"), "'" + exactly + "...'");
  // An escape is never cut in two.
  std::string kept(host::kQuotedLength - 2, 'a');
  std::string quoted = host::quoted(kept + "\x01");
  EXPECT_EQ(quoted, "'" + kept + "...'");
  EXPECT_LE(host::quoted(std::string(10'000'000, '\x07')).size(), host::kQuotedLength + 5);
}

TEST_F(OutputFileTest, PngRoundTrip) {
  pc::RgbImage img{3, 2, {0x000000, 0x123456, 0xFFFFFF, 0xAA5500, 0x55FFFF, 0x010203}};
  std::string path = file("shot.png"), reason;
  ASSERT_TRUE(host::writePng(path, img, reason)) << reason;
  EXPECT_EQ(names(), std::vector<std::string>{"shot.png"});
  png_image back{};
  back.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&back, path.c_str())) << back.message;
  back.format = PNG_FORMAT_RGB;
  ASSERT_EQ(back.width, 3u);
  ASSERT_EQ(back.height, 2u);
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(back));
  ASSERT_TRUE(png_image_finish_read(&back, nullptr, rgb.data(), 0, nullptr)) << back.message;
  for (size_t i = 0; i < img.pixels.size(); ++i)
    EXPECT_EQ(static_cast<std::uint32_t>(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]),
              img.pixels[i])
        << i;
  EXPECT_FALSE(host::writePng(file("empty.png"), pc::RgbImage{}, reason));
  EXPECT_FALSE(fs::exists(file("empty.png")));
}

}  // namespace
