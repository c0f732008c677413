// Files that tests write and read back: a scratch folder of their own, whole files, fields.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A shell command's standard output.
inline std::string commandOutput(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

inline std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, sep);) out.push_back(item);
  return out;
}

// A graphics text dump: 200 lines of 320 digits 0-3.
struct Dump {
  std::vector<std::string> rows;
  // The colour at (x, y); -1 off the screen.
  int at(int x, int y) const {
    if (x < 0 || x >= 320 || y < 0 || y >= 200) return -1;
    return rows[static_cast<size_t>(y)][static_cast<size_t>(x)] - '0';
  }
  bool operator==(const Dump&) const = default;
};

inline Dump readDump(const std::string& path) {
  Dump d{split(readFile(path), '\n')};
  EXPECT_EQ(d.rows.size(), 200u) << path;
  d.rows.resize(200, std::string(320, '0'));
  for (std::string& row : d.rows) row.resize(320, '0');
  return d;
}

// A run's trace: the column names and one row of fields per pass.
struct Trace {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> passes;

  size_t column(const std::string& name) const {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    ADD_FAILURE() << "no trace column " << name;
    return 0;
  }
  const std::string& field(size_t pass, const std::string& name) const {
    return passes.at(pass).at(column(name));
  }
  float number(size_t pass, const std::string& name) const { return std::stof(field(pass, name)); }
};

inline Trace readTrace(const std::string& path) {
  Trace trace;
  std::vector<std::string> lines = split(readFile(path), '\n');
  if (lines.empty()) return trace;
  trace.names = split(lines[0], '\t');
  for (size_t i = 1; i < lines.size(); ++i) {
    trace.passes.push_back(split(lines[i] + "\t", '\t'));  // the last field may be empty
  }
  return trace;
}

// A fresh empty folder under the system's temporary folder, removed with all it holds when
// the test is over.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quastrell-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a scratch folder";
    dir = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string file(const std::string& name) const { return (dir / name).string(); }
  // The names in the folder, temporary files included, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::filesystem::path dir;
};

// Runs `check` in a child process as the user `uid` and the group `gid` (with no other
// groups), so that permissions stop it as they stop an ordinary user even when the tests run
// as root. What `check` returns ("" when all held), or why it could not be run so.
inline std::string asUser(uid_t uid, gid_t gid, const std::function<std::string()>& check) {
  if (geteuid() != 0 && uid != geteuid()) return "cannot switch users here";
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    std::string said = "cannot become the user";
    if (geteuid() != 0 ||
        (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0)) {
      said = check();
    }
    ssize_t ignored = ::write(out[1], said.data(), said.size());
    (void)ignored;
    _exit(0);
  }
  close(out[1]);
  std::string said;
  char chunk[4096];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
    said.append(chunk, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "the check died";
  return said;
}

// The user nobody, whom the tests play as an ordinary user (and another one beside it).
inline constexpr uid_t kNobody = 65534;
inline constexpr uid_t kSomeoneElse = 65533;

// Reads a FIFO on a thread of its own, as a program at its other end would: from the first
// writer's bytes to that writer's end. Never hangs a test: a FIFO that no one writes to within
// 30 s (the program replaced it instead, say) reads as "" and fails the test.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) : thread_([this, path] { read(path); }) {}
  ~FifoReader() {
    if (thread_.joinable()) thread_.join();
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  // What was read, once the writer has gone.
  std::string finish() {
    thread_.join();
    return got_;
  }

 private:
  void read(const std::string& path) {
    // Opened without waiting for a writer; a read gives 0 while there is none.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      ADD_FAILURE() << "cannot open the FIFO " << path;
      return;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool written = false;
    while (std::chrono::steady_clock::now() < deadline) {
      char chunk[65536];
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n > 0) {
        got_.append(chunk, static_cast<size_t>(n));
        written = true;
      } else if (n == 0 && written) {
        break;  // the writer has closed its end
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    close(fd);
    if (!written) ADD_FAILURE() << "no one wrote to the FIFO " << path;
  }

  std::string got_;
  std::thread thread_;
};
