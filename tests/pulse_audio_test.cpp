// The window program with its sound going to a PulseAudio server of its own, on a null sink:
// the device opens for the title screen, closes in the silence at the menu and opens again
// for play with the buffer it asks of the server, closes while paused and opens again after,
// and the program then ends cleanly. Under the sanitizers the leak check runs at
// its end, with tests/lsan.supp for what the sound server's library keeps (not ours).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "test_files.h"
#include "virtual_display.h"

namespace {

namespace fs = std::filesystem;

bool waitFor(int ms, const std::function<bool()>& ok) {
  for (int t = 0; t < ms; t += 50) {
    if (ok()) return true;
    usleep(50000);
  }
  return ok();
}

// A PulseAudio daemon for the suite: one null sink, clients on a socket in a folder of its
// own, nothing read from or written to the user's home.
class PulseServer {
 public:
  void start() {
    char pattern[] = "/tmp/quastrell-pulse-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    std::string socket = dir_ + "/native";
    server_ = fork();
    if (server_ == 0) {
      setenv("HOME", dir_.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
      setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
      int log = open((dir_ + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(log, STDERR_FILENO);
      dup2(log, STDOUT_FILENO);
      std::string protocol = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
      execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
             "--disallow-exit", "--use-pid-file=no", "--disable-shm", "-L",
             "module-null-sink sink_name=quastrell_null", "-L", protocol.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    if (waitFor(10000, [&] {
          return fs::exists(socket) && list("sinks").find("quastrell_null") != std::string::npos;
        })) {
      server_name_ = "unix:" + socket;
    }
  }
  void stop() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
      server_ = -1;
    }
    if (!dir_.empty()) {
      std::error_code ignored;
      fs::remove_all(dir_, ignored);
    }
    server_name_.clear();
  }
  // What clients are told to reach: "" when the server could not be started.
  const std::string& name() const { return server_name_; }
  // `pactl list short` of `what` on this server.
  std::string list(const std::string& what) const {
    return commandOutput("PULSE_SERVER=unix:" + dir_ + "/native pactl list short " + what +
                         " 2>/dev/null");
  }
  // Whether a client is playing to the sink: the program's audio device is open.
  bool playing() const { return !list("sink-inputs").empty(); }
  // The buffer the server keeps of the first client's sound, in milliseconds (-1: none).
  double bufferMs() const {
    std::string all =
        commandOutput("PULSE_SERVER=unix:" + dir_ + "/native pactl list sink-inputs 2>/dev/null");
    std::size_t at = all.find("Buffer Latency:");
    return at == std::string::npos ? -1 : std::stod(all.substr(at + 15)) / 1000;
  }

 private:
  pid_t server_ = -1;
  std::string dir_, server_name_;
};

class PulseAudioTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("{ command -v pulseaudio && command -v pactl && command -v Xvfb && "
                    "command -v xdotool; } >/dev/null 2>&1") != 0) {
      return;
    }
    xvfb.start();
    pulse.start();
  }
  static void TearDownTestSuite() {
    pulse.stop();
    xvfb.stop();
  }
  void SetUp() override {
    if (xvfb.display().empty() || pulse.name().empty()) {
      GTEST_SKIP() << "PulseAudio, Xvfb or xdotool is not available";
    }
  }

  static inline VirtualDisplay xvfb;
  static inline PulseServer pulse;
};

void xdotool(const std::string& args) {
  EXPECT_EQ(std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()), 0) << args;
}

TEST_F(PulseAudioTest, SoundComesAndGoesAndTheProgramEndsCleanly) {
  std::string errors = ::testing::TempDir() + "/quastrell_pulse_" + std::to_string(getpid());
  // Settings and the kept game of the test's own, and not the first start.
  std::string home = errors + "_home";
  fs::create_directories(home + "/quastrell");
  std::ofstream(home + "/quastrell/settings.ini") << "volume = 10\n";
  pid_t game = fork();
  if (game == 0) {
    xvfb.use();
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    setenv("XDG_STATE_HOME", home.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    setenv("PULSE_SERVER", pulse.name().c_str(), 1);
    setenv("LSAN_OPTIONS", "print_suppressions=0:suppressions=" QUASTRELL_LSAN_SUPPRESSIONS, 1);
    int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDERR_FILENO);
    execl(QUASTRELL_EXE, QUASTRELL_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(game, 0);
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  std::string window;
  ASSERT_TRUE(waitFor(10000, [&] {
    std::istringstream ids(commandOutput("xdotool search --name '^quastrell$' 2>/dev/null"));
    ids >> window;
    return !window.empty();
  })) << "no window";
  xdotool("windowfocus " + window);
  // The instructions page is silent; from the title screen on its banner and tune sound.
  xdotool("key space");
  EXPECT_TRUE(waitFor(20000, [] { return pulse.playing(); })) << "no sound from the title";
  // At the menu, after two seconds without sound, the device is closed.
  EXPECT_TRUE(waitFor(30000, [] { return !pulse.playing(); })) << "the device stays open";
  xdotool("key p");
  EXPECT_TRUE(waitFor(20000, [] { return pulse.playing(); })) << "no sound from play";
  usleep(1000000);
  // The server was asked for a buffer that wakes it rarely: it keeps some 20-30 ms of sound
  // (for the game's small blocks it would keep under 3 ms of its own accord).
  EXPECT_GE(pulse.bufferMs(), 12) << "the buffer the server keeps";
  // Paused, the device closes (no stream of silence); going on opens it again.
  xdotool("key Escape");
  EXPECT_TRUE(waitFor(5000, [] { return !pulse.playing(); })) << "the device plays on paused";
  xdotool("key Escape");
  EXPECT_TRUE(waitFor(5000, [] { return pulse.playing(); })) << "no sound after the pause";
  usleep(500000);
  kill(game, SIGTERM);
  int status = 0;
  waitpid(game, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(errors);
  EXPECT_EQ(readFile(errors), "");
  std::remove(errors.c_str());
  fs::remove_all(home);
}

}  // namespace
