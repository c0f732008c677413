// quastrell-run as a user runs it, with the files it is given: devices, FIFOs and standard
// output written as they stand, outputs that collide or cannot be written refused before
// anything runs, inputs that are not files refused, long and odd input quoted short, and no
// temporary file left when a signal stops a run.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "print_case.h"
#include "replay/key_script.h"
#include "test_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;  // the exit status, or -1 when a signal ended it
  int signal = 0;   // the signal that ended it
  std::string out, err;
};

// quastrell-run with `args` as a child process, with the cleanup signals at their default
// actions whatever the test runner set. Standard output goes to `stdoutFile`, or to a pipe
// read into `out`; standard error to a pipe read into `err`.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& stdoutFile = "") {
    int outPipe[2], errPipe[2];
    EXPECT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFile.empty()) {
      posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigemptyset(&none);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> all = {QUASTRELL_RUN_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, QUASTRELL_RUN_EXE, &actions, &attributes, argv.data(), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(outPipe[1]);
    close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    closeOut();
    if (err_ >= 0) close(err_);
  }
  pid_t pid() const { return pid_; }
  // Waits for the first bytes on standard output.
  std::string readSomeOut() {
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    return n > 0 ? std::string(chunk, static_cast<size_t>(n)) : "";
  }
  // Stops reading standard output: a pipe without a reader.
  void closeOut() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }
  // Reads both pipes to their ends and waits for the child.
  Ran wait() {
    Ran ran;
    for (;;) {
      pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) break;
      bool open = false;
      std::string* into[2] = {&ran.out, &ran.err};
      int* fd[2] = {&out_, &err_};
      for (int i = 0; i < 2; ++i) {
        if (*fd[i] < 0) continue;
        if (fds[i].revents != 0) {
          char chunk[65536];
          ssize_t n = read(*fd[i], chunk, sizeof chunk);
          if (n > 0) {
            into[i]->append(chunk, static_cast<size_t>(n));
          } else {
            close(*fd[i]);
            *fd[i] = -1;
          }
        }
        open = open || *fd[i] >= 0;
      }
      if (!open) break;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ran.signal = WTERMSIG(status);
    return ran;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

Ran run(const std::vector<std::string>& args, const std::string& stdoutFile = "") {
  return Child(args, stdoutFile).wait();
}

// What a path is: its type, inode and device number.
struct Node {
  mode_t type;
  ino_t inode;
  dev_t rdev;
  bool operator==(const Node&) const = default;
};

Node nodeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return {st.st_mode & S_IFMT, st.st_ino, st.st_rdev};
}

// A short run in space combat: a minute of play with keys, sound and a shot.
const std::vector<std::string> kPlay = {"--start", "1",   "--until", "6",
                                        "--key",   "1 8", "--key",   "2-3 kp4"};

std::vector<std::string> with(std::vector<std::string> args) {
  args.insert(args.begin(), kPlay.begin(), kPlay.end());
  return args;
}

class RunnerFilesTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return scratch.file(name); }
  std::vector<std::string> names() const { return scratch.names(); }
  // The trace, WAV and shot of kPlay written to ordinary files, to compare with.
  void writeReference() {
    Ran r = run(with({"--trace", reference.file("t.tsv"), "--audio", reference.file("a.wav"),
                      "--shot", "4:" + reference.file("s.txt")}));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string referenceFile(const std::string& name) const {
    return readFile(reference.file(name));
  }
  ScratchDir scratch, reference;
};

TEST_F(RunnerFilesTest, DevNullTakesEveryOutputAndStaysADevice) {
  Node before = nodeOf("/dev/null");
  Ran r = run(with({"--trace", "/dev/null", "--audio", "/dev/null"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(nodeOf("/dev/null"), before);
  EXPECT_TRUE(S_ISCHR(before.type));
}

// /dev/stdout into a pipe, into a regular file the shell opened, and as the report's stream.
TEST_F(RunnerFilesTest, StandardOutputIsWrittenAsItStands) {
  writeReference();
  Ran piped = run(with({"--trace", "/dev/stdout"}));
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, referenceFile("t.tsv"));
  Ran wav = run(with({"--audio", "/dev/stdout"}));
  EXPECT_EQ(wav.status, 0) << wav.err;
  EXPECT_EQ(wav.out, referenceFile("a.wav"));  // the run reaches --until: the sizes are right

  std::string redirected = file("out.tsv");
  Ran r = run(with({"--trace", "/dev/stdout"}), redirected);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(redirected), referenceFile("t.tsv"));
  EXPECT_EQ(names(), std::vector<std::string>{"out.tsv"});

  Ran both = run(with({"--trace", "/dev/stdout", "--report"}));
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("standard output"), std::string::npos) << both.err;
}

TEST_F(RunnerFilesTest, FifoIsWrittenAsItStandsAndItsReaderGetsEverything) {
  writeReference();
  for (const char* option : {"--trace", "--audio"}) {
    SCOPED_TRACE(option);
    ASSERT_EQ(mkfifo(file("pipe").c_str(), 0644), 0);
    Node before = nodeOf(file("pipe"));
    FifoReader reader(file("pipe"));
    Ran r = run(with({option, file("pipe")}));
    std::string got = reader.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, referenceFile(option == std::string("--trace") ? "t.tsv" : "a.wav"));
    EXPECT_EQ(nodeOf(file("pipe")), before);
    EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
    fs::remove(file("pipe"));
  }
}

std::uint32_t u32(const std::string& d, size_t at) {
  std::uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) {
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + i])) << (8 * i);
  }
  return v;
}

// E at the title menu ends the program long before --until: the WAV holds the sound up to
// there. A stream's header was sent before the end was known and gives --until's length.
TEST_F(RunnerFilesTest, EarlyEndWritesWhatWasHeard) {
  const std::vector<std::string> quit = {"--key", "1 x", "--key", "8 e", "--until", "100"};
  std::vector<std::string> args = quit;
  args.insert(args.end(), {"--audio", file("a.wav")});
  Ran r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string wav = readFile(file("a.wav"));
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(u32(wav, 40), wav.size() - 44);
  EXPECT_EQ(u32(wav, 4), wav.size() - 8);
  EXPECT_LT(wav.size(), 44u + 2 * 48000 * 20);  // far short of 100 s
  args = quit;
  args.insert(args.end(), {"--audio", "/dev/stdout"});
  Ran streamed = run(args);
  ASSERT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_EQ(u32(streamed.out, 40), 2u * 48000 * 100);
  EXPECT_EQ(streamed.out.substr(44), wav.substr(44));
}

// A device node of our own, where we may make one (as root); /dev/null above otherwise.
TEST_F(RunnerFilesTest, CharacterDeviceIsNeverReplaced) {
  if (mknod(file("null.txt").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "mknod not permitted here";
  }
  Node before = nodeOf(file("null.txt"));
  Ran r = run(with({"--trace", file("null.txt"), "--audio", file("null.txt"), "--shot",
                    "2:" + file("null.txt")}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nodeOf(file("null.txt")), before);
  EXPECT_EQ(names(), std::vector<std::string>{"null.txt"});
}

TEST_F(RunnerFilesTest, ReplacedFilesKeepTheirModeAndLinksStay) {
  writeReference();
  std::ofstream(file("t.tsv")) << "old\n";
  chmod(file("t.tsv").c_str(), 0600);
  fs::create_directory(scratch.dir / "real");
  std::ofstream(file("real/a.wav")) << "old\n";
  fs::create_symlink("real/a.wav", scratch.dir / "a.wav");
  Ran r = run(with({"--trace", file("t.tsv"), "--audio", file("a.wav")}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(file("t.tsv")), referenceFile("t.tsv"));
  EXPECT_EQ(fs::status(file("t.tsv")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_symlink(file("a.wav")));
  EXPECT_EQ(readFile(file("real/a.wav")), referenceFile("a.wav"));
  EXPECT_EQ(names(), (std::vector<std::string>{"a.wav", "real", "t.tsv"}));
}

// Outputs that would collide, a WAV too long to be one, or an output that cannot be written:
// one line and status 2 before anything runs, and nothing written or changed.
struct Refused {
  std::vector<std::string> args;  // "@" stands for the scratch folder
  std::string error;              // a part of the message
};
void PrintTo(const Refused& r, std::ostream* out) { printCase(out, r.args, r.error); }

class RefusedOutputs : public RunnerFilesTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedOutputs, StopBeforeTheRunWithOneLine) {
  std::ofstream(file("k.txt")) << "1 8\n";
  fs::create_symlink("k.txt", scratch.dir / "k_link.txt");
  fs::create_hard_link(file("k.txt"), file("k_hard.txt"));
  fs::create_directory(scratch.dir / "sub");
  std::vector<std::string> before = names();
  std::vector<std::string> args = {"--start", "1", "--until", "3"};
  for (std::string a : GetParam().args) {
    for (size_t at; (at = a.find('@')) != std::string::npos;)
      a.replace(at, 1, scratch.dir.string());
    args.push_back(a);
  }
  Ran r = run(args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("quastrell-run: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find(GetParam().error), std::string::npos) << r.err;
  EXPECT_EQ(names(), before);
  EXPECT_EQ(readFile(file("k.txt")), "1 8\n");
  EXPECT_TRUE(fs::is_empty(scratch.dir / "sub"));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RefusedOutputs,
    ::testing::Values(
        Refused{{"--trace", "@/same.out", "--audio", "@/same.out"}, "is the same file as --trace"},
        Refused{{"--trace", "@/sub/../same.out", "--audio", "@/same.out"}, "the same file"},
        Refused{{"--shot", "1:@/a.png", "--shot", "2:@/a.png"}, "the same file"},
        Refused{{"--keys", "@/k.txt", "--shot", "1:@/k.txt"}, "the key file"},
        Refused{{"--keys", "@/k.txt", "--trace", "@/k_link.txt"}, "the key file"},
        Refused{{"--keys", "@/k_link.txt", "--audio", "@/k_hard.txt"}, "the key file"},
        Refused{{"--until", "44740", "--audio", "@/a.wav"}, "more sound than a WAV file holds"},
        Refused{{"--until", "1000000000", "--audio", "@/a.wav"}, "more sound than a WAV file"},
        Refused{{"--trace", "@/t.tsv", "--audio", "@/a.wav", "--shot", "1:@/missing/s.png"},
                "cannot write shot"},
        Refused{{"--trace", "@/t.tsv", "--audio", "@/sub"}, "cannot write audio"},
        Refused{{"--audio", "@/a.wav", "--trace", "@/missing/t.tsv"}, "cannot write trace"},
        // Under a file, where no one may make a file, root included, on any machine.
        Refused{{"--trace", "@/t.tsv", "--shot", "1:@/k.txt/s.png"}, "cannot write shot"}));

struct BadInput {
  std::string keys;  // the --keys path, "@" the scratch folder
  std::string error;
};
void PrintTo(const BadInput& r, std::ostream* out) { printCase(out, r.keys, r.error); }

class RefusedInputs : public RunnerFilesTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(RefusedInputs, AreNamedInOneLine) {
  fs::create_directory(scratch.dir / "folder");
  ASSERT_EQ(mkfifo(file("fifo").c_str(), 0644), 0);  // no writer: reading it would never end
  fs::create_symlink("/dev/zero", scratch.dir / "zero.keys");
  // One byte more than a key file may hold, as a sparse file: nothing is written.
  std::ofstream(file("large.keys")).close();
  fs::resize_file(file("large.keys"), replay::kMaxKeyFileBytes + 1);
  std::string keys = GetParam().keys;
  if (keys[0] == '@') keys = scratch.dir.string() + keys.substr(1);
  Ran r = run({"--keys", keys, "--until", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("cannot read key file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(GetParam().error), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Runs, RefusedInputs,
                         ::testing::Values(BadInput{"@/folder", "a folder"},
                                           BadInput{"@/fifo", "not a regular file"},
                                           BadInput{"/dev/null", "not a regular file"},
                                           BadInput{"/dev/zero", "not a regular file"},
                                           BadInput{"@/zero.keys", "not a regular file"},
                                           BadInput{"@/large.keys", "larger than 16 MiB"},
                                           BadInput{"@/missing.keys", "No such file"}));

// quastrell-run as an ordinary user, whoever runs the tests: as root, as the user nobody.
// Its exit status, or -1 when it could not be run so.
int runAsUser(const std::vector<std::string>& args, std::string& err) {
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(errPipe[1], STDERR_FILENO);
    if (geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    }
    std::vector<std::string> all = {QUASTRELL_RUN_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(QUASTRELL_RUN_EXE, argv.data());
    _exit(127);
  }
  close(errPipe[1]);
  char chunk[4096];
  for (ssize_t n; (n = read(errPipe[0], chunk, sizeof chunk)) > 0;) {
    err.append(chunk, static_cast<size_t>(n));
  }
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) >= 126) return -1;
  return WEXITSTATUS(status);
}

// A file its owner made read-only, and a folder no one else may write to: refused before
// the run, nothing changed.
TEST_F(RunnerFilesTest, PermissionsAreHonoured) {
  chmod(scratch.dir.c_str(), 0777);
  std::ofstream(file("read_only.tsv")) << "kept\n";
  chmod(file("read_only.tsv").c_str(), 0444);
  fs::create_directory(scratch.dir / "closed");
  chmod(file("closed").c_str(), 0555);
  const std::vector<std::vector<std::string>> cases = {
      {"--trace", file("read_only.tsv")},
      {"--audio", file("closed/a.wav")},
      {"--shot", "1:" + file("closed/s.txt")},
  };
  for (const auto& outputs : cases) {
    std::vector<std::string> args = {"--start", "1", "--until", "2"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    std::string err;
    int status = runAsUser(args, err);
    if (status == -1) GTEST_SKIP() << "cannot run the runner as an ordinary user here";
    EXPECT_EQ(status, 2) << outputs[0];
    EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
  }
  EXPECT_EQ(readFile(file("read_only.tsv")), "kept\n");
  EXPECT_TRUE(fs::is_empty(scratch.dir / "closed"));
  EXPECT_EQ(names(), (std::vector<std::string>{"closed", "read_only.tsv"}));
  chmod(file("closed").c_str(), 0755);
}

// Whatever the input, an error is one short line of printable characters.
TEST_F(RunnerFilesTest, ErrorsQuoteInputShortAndPlain) {
  std::string token(10'000'000, 'x');
  std::ofstream(file("long.keys")) << "1 " << token << "\n";
  std::string oddName = "odd\x1b[2J\n" + std::string(300, 'n') + ".tsv";
  const std::vector<std::vector<std::string>> cases = {
      {"--keys", file("long.keys")},
      {"--key", "1 " + std::string(5000, 'k')},
      {"--until", "1", "--trace", file("missing/" + oddName)},
      {"--until", "1", "--shot", "0.5:" + file("missing/" + oddName + ".png")},
      {"--keys", file(oddName)},
      {std::string(100000, '-')},
  };
  for (const auto& args : cases) {
    Ran r = run(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_LT(r.err.size(), 600u) << args[0];
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    for (size_t i = 0; i + 1 < r.err.size(); ++i) {
      EXPECT_TRUE(r.err[i] >= 0x20 && r.err[i] < 0x7f) << r.err;
    }
  }
}

// How many of a process's descriptors are open on files in `folder` (named or not).
size_t filesOpenIn(pid_t pid, const fs::path& folder) {
  size_t n = 0;
  std::error_code e;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", e)) {
    std::string to = fs::read_symlink(fd.path(), e).string();
    if (to.rfind(folder.string() + "/", 0) == 0) ++n;
  }
  return n;
}

// Waits until the run has its two outputs open (the realtime run is slow enough to be caught
// in the middle); false after 20 s.
bool outputsOpen(pid_t pid, const fs::path& folder) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (filesOpenIn(pid, folder) < 2) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A run stopped by a signal removes the temporary files it was writing, then ends as the
// signal says: named temporary files, as on a file system without unnamed ones, which the
// handler removes; unnamed ones, which not even SIGKILL leaves behind.
TEST_F(RunnerFilesTest, SignalsLeaveNoTemporaryFile) {
  const std::vector<std::string> args = {"--realtime",
                                         "--start",
                                         "1",
                                         "--until",
                                         "60",
                                         "--trace",
                                         file("t.tsv"),
                                         "--audio",
                                         file("a.wav"),
                                         "--shot",
                                         "50:" + file("s.png")};
  setenv("QUASTRELL_NAMED_TEMPORARY_FILES", "1", 1);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    Child child(args);
    ASSERT_TRUE(outputsOpen(child.pid(), scratch.dir));
    EXPECT_EQ(names().size(), 2u);  // both named
    kill(child.pid(), signal);
    Ran r = child.wait();
    EXPECT_EQ(r.signal, signal) << r.err;
    EXPECT_EQ(names(), std::vector<std::string>{});
  }
  unsetenv("QUASTRELL_NAMED_TEMPORARY_FILES");
  Child child(args);
  ASSERT_TRUE(outputsOpen(child.pid(), scratch.dir));
  EXPECT_EQ(names(), std::vector<std::string>{});  // unnamed: nothing to see
  kill(child.pid(), SIGKILL);
  EXPECT_EQ(child.wait().signal, SIGKILL);
  EXPECT_EQ(names(), std::vector<std::string>{});
}

// A reader that goes away ends the run by SIGPIPE, as it ends any program in a pipeline;
// the trace's temporary file goes too.
TEST_F(RunnerFilesTest, ReaderGoneLeavesNoTemporaryFile) {
  Child child(
      {"--start", "1", "--until", "2000", "--audio", "/dev/stdout", "--trace", file("t.tsv")});
  EXPECT_EQ(child.readSomeOut().substr(0, 4), "RIFF");
  child.closeOut();
  Ran r = child.wait();
  EXPECT_EQ(r.signal, SIGPIPE) << r.err;
  EXPECT_EQ(names(), std::vector<std::string>{});
}

}  // namespace
