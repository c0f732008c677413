// The real program in a window on a virtual X server, seen as a player sees it: screenshots
// of the whole display, keys typed through X, and how it meets a missing audio device, a
// removed one, a hidden window and fullscreen.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "host/headless_host.h"
#include "host/sdl/sdl_host.h"
#include "host/settings.h"
#include "platform/machine.h"
#include "platform/render.h"
#include "test_files.h"
#include "virtual_display.h"

namespace {

constexpr int kScreenW = 320, kScreenH = 200;
// The game's white, colour 3 of its palette: light grey at the adapter's normal intensity,
// as is the text page's ink.
constexpr std::uint32_t kWhite = 0xaaaaaa;
constexpr std::uint32_t kBlue = 0x0000aa, kBlack = 0;

std::uint32_t bigEndian32(const std::string& d, size_t at) {
  std::uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(d[at + i]);
  return v;
}

// One channel of a pixel value under `mask`, at 8 bits.
std::uint32_t channel(std::uint32_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  std::uint32_t bits = (value & mask) >> std::countr_zero(mask);
  int width = std::popcount(mask);
  return width >= 8 ? bits >> (width - 8) : bits * 255 / ((1u << width) - 1);
}

// The picture of an XWD dump: a big-endian header of 25 words, the window name, the colour
// map (12 bytes an entry), then the pixels. Only true-colour ZPixmaps of 24 or 32 bits.
std::optional<pc::RgbImage> parseXwd(const std::string& d) {
  if (d.size() < 100) return std::nullopt;
  auto word = [&](int i) { return bigEndian32(d, static_cast<size_t>(i) * 4); };
  std::uint32_t headerSize = word(0), format = word(2), width = word(4), height = word(5);
  std::uint32_t lsbFirst = word(7) == 0, bitsPerPixel = word(11), bytesPerLine = word(12);
  std::uint32_t masks[3] = {word(14), word(15), word(16)};
  size_t start = headerSize + static_cast<size_t>(word(19)) * 12;
  size_t bytes = bitsPerPixel / 8;
  if (word(1) != 7 || format != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32) || width > 16384 ||
      height > 16384 || bytesPerLine < width * bytes ||
      d.size() < start + static_cast<size_t>(bytesPerLine) * height) {
    return std::nullopt;
  }
  pc::RgbImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.resize(static_cast<size_t>(width) * height);
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      size_t at = start + y * bytesPerLine + x * bytes;
      std::uint32_t v = 0;
      for (size_t i = 0; i < bytes; ++i) {
        std::uint32_t b = static_cast<unsigned char>(d[at + i]);
        v |= lsbFirst ? b << (8 * i) : b << (8 * (bytes - 1 - i));
      }
      image.pixels[y * width + x] =
          channel(v, masks[0]) << 16 | channel(v, masks[1]) << 8 | channel(v, masks[2]);
    }
  }
  return image;
}

pc::RgbImage screenshot() {
  return parseXwd(commandOutput("xwd -root -silent 2>/dev/null")).value_or(pc::RgbImage{});
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The game's window: its X id and where it lies on the display.
std::string windowId() {
  std::istringstream ids(commandOutput("xdotool search --name '^quastrell$' 2>/dev/null"));
  std::string id;
  ids >> id;
  return id;
}

std::optional<Rect> geometry(const std::string& id) {
  std::istringstream lines(
      commandOutput("xdotool getwindowgeometry --shell " + id + " 2>/dev/null"));
  Rect r;
  int found = 0;
  for (std::string line; std::getline(lines, line);) {
    for (auto [name, field] :
         {std::pair{"X=", &r.x}, {"Y=", &r.y}, {"WIDTH=", &r.w}, {"HEIGHT=", &r.h}}) {
      if (line.rfind(name, 0) == 0) {
        *field = std::atoi(line.c_str() + std::string(name).size());
        ++found;
      }
    }
  }
  if (found != 4) return std::nullopt;
  return r;
}

void xdotool(const std::string& args) {
  EXPECT_EQ(std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()), 0) << args;
}

// The screen as the window shows it: the largest 4:3 area in the middle of the window, each
// pixel of a `width` x 200 picture read at its centre.
struct View {
  const pc::RgbImage& shot;
  Rect window;
  int width = kScreenW;

  std::uint32_t at(int i, int j) const {
    int w = std::min(window.w, window.h * 4 / 3), h = w * 3 / 4;
    int x = window.x + (window.w - w) / 2 + static_cast<int>((i + 0.5) * w / width);
    int y = window.y + (window.h - h) / 2 + static_cast<int>((j + 0.5) * h / kScreenH);
    if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) return 0xff000000;
    return shot
        .pixels[static_cast<size_t>(y) * static_cast<size_t>(shot.width) + static_cast<size_t>(x)];
  }
  // How many pixels of the area [x0, x1) x [y0, y1) pass `test`.
  int count(int x0, int y0, int x1, int y1, const std::function<bool(std::uint32_t)>& test) const {
    int n = 0;
    for (int j = y0; j < y1; ++j) {
      for (int i = x0; i < x1; ++i) n += test(at(i, j)) ? 1 : 0;
    }
    return n;
  }
};

bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8) {
    int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
    if (d > 2 || d < -2) return false;
  }
  return true;
}

auto is(std::uint32_t colour) {
  return [colour](std::uint32_t p) { return near(p, colour); };
}
bool blueish(std::uint32_t p) { return (p & 0xff) > ((p >> 16) & 0xff) + 40; }
bool magentaish(std::uint32_t p) {
  std::uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
  return r > g + 64 && b > g + 64;
}

// Pixels of `ref` that the window shows in another colour. Only pixels whose eight
// neighbours share their colour are compared: there any scaling, sharp or smooth, keeps it.
int mismatches(const View& view, const pc::RgbImage& ref) {
  auto px = [&](int i, int j) {
    return ref
        .pixels[static_cast<size_t>(j) * static_cast<size_t>(ref.width) + static_cast<size_t>(i)];
  };
  int wrong = 0;
  for (int j = 1; j + 1 < ref.height; ++j) {
    for (int i = 1; i + 1 < ref.width; ++i) {
      std::uint32_t c = px(i, j);
      bool even = true;
      for (int dj = -1; dj <= 1 && even; ++dj) {
        for (int di = -1; di <= 1 && even; ++di) even = px(i + di, j + dj) == c;
      }
      if (even && !near(view.at(i, j), c)) ++wrong;
    }
  }
  return wrong;
}

// What the game shows at each of `times` on the virtual machine, given `keys`.
std::vector<pc::RgbImage> headlessPictures(const std::vector<pc::KeyEvent>& keys,
                                           const std::vector<pc::Micros>& times) {
  host::HeadlessHost host(12 * 3600, times.back() + 1);
  for (const pc::KeyEvent& k : keys) host.addKey(k);
  for (pc::Micros t : times) host.addShot(host::Shot{t, ""});
  std::vector<pc::RgbImage> pictures;
  host.onShot = [&pictures](const host::Shot&, const pc::Screen& screen) {
    pictures.emplace_back();
    pc::renderRgb(screen, pictures.back());
  };
  game::Game game(host);
  try {
    game::startUp();
  } catch (const pc::RunEnded&) {
  }
  try {
    host.waitUntil(times.back());  // the screen as the run left it, for shots still due
  } catch (const pc::RunEnded&) {
  }
  host.finish();
  return pictures;
}

using Env = std::vector<std::pair<std::string, std::string>>;

// The game program as a child process with its standard error in a file.
class Game {
 public:
  explicit Game(const Env& env, const std::vector<std::string>& args = {}) {
    pid_ = fork();
    if (pid_ == 0) {
      // The program's own leak check, when it has one, knows the libraries' leaks that are
      // not ours.
      setenv("LSAN_OPTIONS", "print_suppressions=0:suppressions=" QUASTRELL_LSAN_SUPPRESSIONS, 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      int fd = open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(QUASTRELL_EXE)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(QUASTRELL_EXE, argv.data());
      _exit(127);
    }
  }
  ~Game() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::remove(errors_.c_str());
  }
  pid_t pid() const { return pid_; }
  std::string errors() const { return readFile(errors_); }
  // The exit status once the program has ended within `ms`; -1 if it has not, or died.
  int waitExit(int ms) {
    for (int t = 0; t < ms && !exited_; t += 20) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        exited_ = true;
      } else {
        usleep(20000);
      }
    }
    return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  // The signal that ended the program (after waitExit), 0 for none.
  int signal() const { return exited_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

 private:
  std::string base_ = ::testing::TempDir() + "/quastrell_desktop_" + std::to_string(getpid());
  std::string errors_ = base_ + "_stderr.txt";
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

// Takes screenshots until `ok` holds for one (or `ms` have passed); the last one taken.
template <class F>
pc::RgbImage awaitShot(int ms, F ok) {
  pc::RgbImage shot;
  for (int t = 0; t < ms; t += 100) {
    shot = screenshot();
    if (ok(shot)) break;
    usleep(100000);
  }
  return shot;
}

// A virtual X server for the whole suite, on a display number it picks itself.
class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system(
            "{ command -v Xvfb && command -v xdotool && command -v xwd; } >/dev/null 2>&1") == 0)
      xvfb.start();
  }
  static void TearDownTestSuite() { xvfb.stop(); }
  void SetUp() override {
    if (xvfb.display().empty()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not available";
    xvfb.use();
    unsetenv("QUASTRELL_STATS");
    unsetenv("QUASTRELL_TRACE");
    // Settings of each test's own, never the user's.
    std::string pattern = ::testing::TempDir() + "/quastrell_config_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    config = pattern;
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_STATE_HOME", (config + "/state").c_str(), 1);
    // Not the first start (which tells of the fly-in's flashes first) unless a test says so.
    std::filesystem::create_directories(config + "/quastrell");
    std::ofstream(settingsFile()) << host::formatSettings(host::Settings{});
  }
  void TearDown() override {
    if (!config.empty()) std::filesystem::remove_all(config);
  }
  std::string settingsFile() const { return config + "/quastrell/settings.ini"; }
  std::string file(const std::string& name) const { return config + "/" + name; }

  std::string config;

  // Waits for the game's window to be on the display and takes the keyboard's focus to it.
  static std::string awaitWindow() {
    for (int tries = 0; tries < 100; ++tries) {
      std::string id = windowId();
      if (!id.empty() && geometry(id)) {
        xdotool("windowfocus " + id);
        return id;
      }
      usleep(50000);
    }
    return "";
  }

  static inline VirtualDisplay xvfb;
};

// The first screens of the virtual run: the instructions page, and the title screen once
// it is drawn.
struct FirstScreens {
  pc::RgbImage instructions, title;
};
const FirstScreens& firstScreens() {
  static const FirstScreens screens = [] {
    std::vector<pc::RgbImage> p =
        headlessPictures({{200000, ' ', true}, {250000, ' ', false}}, {100000, 30000000});
    return FirstScreens{p.at(0), p.at(1)};
  }();
  return screens;
}

TEST_F(DesktopTest, InstructionsTitleAndPlayAppearInTheWindow) {
  const FirstScreens& expected = firstScreens();
  ASSERT_EQ(expected.instructions.width, 640);
  Game game(Env{});
  std::string id = awaitWindow();
  ASSERT_FALSE(id.empty()) << "no window";
  Rect window = *geometry(id);

  // The instructions: light grey text on black, "QUASTRELL" in columns 35 to 43 of row 2.
  pc::RgbImage shot = awaitShot(5000, [&](const pc::RgbImage& s) {
    return mismatches(View{s, window, 640}, expected.instructions) == 0;
  });
  View page{shot, window, 640};
  EXPECT_EQ(mismatches(page, expected.instructions), 0);
  EXPECT_GT(page.count(34 * 8, 8, 43 * 8, 16, is(kWhite)), 100);
  EXPECT_EQ(page.count(0, 0, 640, 8, is(kBlack)), 640 * 8);
  EXPECT_EQ(page.count(0, 0, 640, 200, blueish), 0);

  // Any key: the intro line, then the title screen on blue with the white title word.
  xdotool("key space");
  shot = awaitShot(12000, [&](const pc::RgbImage& s) {
    return mismatches(View{s, window}, expected.title) == 0;
  });
  View title{shot, window};
  EXPECT_EQ(mismatches(title, expected.title), 0);
  EXPECT_GT(title.count(0, 0, kScreenW, kScreenH, is(kBlue)), kScreenW * kScreenH / 2);
  EXPECT_GT(title.count(88, 10, 224, 34, is(kWhite)), 500);

  // P: the level's banners and the fly-in (whose flashes colour the background), then the
  // playfield: black, the white panel frame at x 255 to 319.
  xdotool("key p");
  auto playfield = [&](const pc::RgbImage& s) {
    View v{s, window};
    return v.count(255, 0, 256, kScreenH, is(kWhite)) == kScreenH &&
           v.count(319, 0, 320, kScreenH, is(kWhite)) == kScreenH &&
           v.count(255, 0, 320, 1, is(kWhite)) == 65 &&
           v.count(0, 0, 255, kScreenH, is(kBlack)) > 255 * kScreenH * 9 / 10;
  };
  shot = awaitShot(15000, playfield);
  EXPECT_TRUE(playfield(shot));

  // The ship (magenta, x 130 to 139 of rows 190 to 199) slides left while "4" is held,
  // to the edge. A ship lost meanwhile comes back at its start: then once more.
  auto shipMiddle = [&](const pc::RgbImage& s) {
    View v{s, window};
    int n = 0, sum = 0;
    for (int i = 0; i < 255; ++i) {
      int column = v.count(i, 191, i + 1, 197, magentaish);
      n += column;
      sum += column * i;
    }
    return n > 0 ? sum / n : -1;
  };
  int before = shipMiddle(shot);
  EXPECT_GE(before, 130);
  EXPECT_LE(before, 139);
  int after = -1;
  for (int tries = 0; tries < 3 && (after < 0 || after > 12); ++tries) {
    xdotool("keydown 4");
    usleep(3000000);
    xdotool("keyup 4");
    after = shipMiddle(screenshot());
  }
  EXPECT_GE(after, 1);
  EXPECT_LE(after, 12);

  kill(game.pid(), SIGTERM);
  EXPECT_EQ(game.waitExit(3000), 0);
  EXPECT_EQ(game.errors(), "");
}

// No audio device: one line says so and the game goes on silently. A window shown again
// after it was hidden shows the still title screen again. E at the title ends the program.
TEST_F(DesktopTest, WithoutSoundHiddenAndShownAgainTheTitleEndsOnE) {
  const FirstScreens& expected = firstScreens();
  Game game(Env{{"SDL_AUDIODRIVER", "nonexistent"}});
  std::string id = awaitWindow();
  ASSERT_FALSE(id.empty()) << "no window";
  Rect window = *geometry(id);
  xdotool("key space");
  auto showsTitle = [&](const pc::RgbImage& s) {
    return mismatches(View{s, window}, expected.title) == 0;
  };
  EXPECT_TRUE(showsTitle(awaitShot(12000, showsTitle)));

  xdotool("windowunmap --sync " + id);
  pc::RgbImage hidden = screenshot();
  EXPECT_EQ((View{hidden, window}.count(0, 0, kScreenW, kScreenH, is(kBlue))), 0);
  xdotool("windowmap --sync " + id);
  xdotool("windowfocus " + id);
  xdotool("key Escape");  // hidden, the game paused: it goes on
  EXPECT_TRUE(showsTitle(awaitShot(3000, showsTitle)));

  xdotool("key e");
  EXPECT_EQ(game.waitExit(3000), 0);
  EXPECT_EQ(windowId(), "");
  std::string errors = game.errors();
  EXPECT_EQ(errors.rfind("quastrell: no audio device: ", 0), 0u) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

// The pause notice: a black box framed in white in the middle of the picture (its frame's
// top row from x 65 to 254 at y 71, the notice's four lines inside).
// A notice over the picture: the white top of its frame across the middle, black below it.
bool showsPauseNotice(const View& v) {
  for (int y = 30; y < 110; ++y) {
    int white = v.count(20, y, 300, y + 1, is(0xffffff));
    if (white >= 150 &&
        v.count(kScreenW / 2 - 40, y + 3, kScreenW / 2 + 40, y + 5, is(kBlack)) > 60)
      return true;
  }
  return false;
}

// A run played in the window, recorded, paused by losing the focus on the way; the runner
// replays its key file with the trace the window wrote, and so does the window's --replay.
TEST_F(DesktopTest, ARecordedRunPausedOnFocusLossReplaysBitForBit) {
  const FirstScreens& expected = firstScreens();
  std::string keys = file("run.keys"), windowTrace = file("window.tsv");
  {
    Game game(Env{{"QUASTRELL_TRACE", windowTrace}}, {"--record", keys});
    std::string id = awaitWindow();
    ASSERT_FALSE(id.empty()) << "no window";
    Rect window = *geometry(id);
    xdotool("key space");
    awaitShot(12000, [&](const pc::RgbImage& s) {
      return mismatches(View{s, window}, expected.title) == 0;
    });
    xdotool("key p");
    awaitShot(15000, [&](const pc::RgbImage& s) {
      View v{s, window};
      return v.count(255, 0, 256, kScreenH, is(kWhite)) == kScreenH;
    });
    xdotool("keydown 4");
    usleep(800000);
    xdotool("keyup 4");
    xdotool("key 8");

    // The keyboard goes to another window: paused, the notice shown, nothing moves.
    std::string root = commandOutput("xwininfo -root | awk '/Window id/{print $4}'");
    xdotool("windowfocus " + root);
    pc::RgbImage paused = awaitShot(3000, [&](const pc::RgbImage& s) {
      return showsPauseNotice(View{s, window});
    });
    EXPECT_TRUE(showsPauseNotice(View{paused, window}));
    usleep(1000000);
    EXPECT_EQ(screenshot().pixels, paused.pixels) << "the game moved while paused";
    xdotool("windowfocus " + id);
    xdotool("key Escape");
    EXPECT_FALSE(showsPauseNotice(View{awaitShot(3000,
                                                 [&](const pc::RgbImage& s) {
                                                   return !showsPauseNotice(View{s, window});
                                                 }),
                                       window}));
    xdotool("keydown 6");
    usleep(500000);
    xdotool("keyup 6");
    xdotool("key 8");
    usleep(500000);
    kill(game.pid(), SIGTERM);
    EXPECT_EQ(game.waitExit(3000), 0);
    EXPECT_EQ(game.errors(), "");
  }
  std::string script = readFile(keys);
  EXPECT_EQ(script.rfind("clock ", 0), 0u) << script;
  EXPECT_NE(script.find(" 4\n"), std::string::npos) << script;  // held, then let go
  EXPECT_NE(script.find("\nuntil "), std::string::npos) << script;
  std::string window = readFile(windowTrace);
  EXPECT_GT(std::count(window.begin(), window.end(), '\n'), 20);

  std::string headlessTrace = file("headless.tsv");
  EXPECT_EQ(
      std::system(("'" QUASTRELL_RUN_EXE "' --keys '" + keys + "' --trace '" + headlessTrace + "'")
                      .c_str()),
      0);
  EXPECT_TRUE(readFile(headlessTrace) == window) << "the headless replay differs";

  // --replay shows the same run in the window and ends where the recording ended.
  std::string replayTrace = file("replay.tsv");
  Game replay(Env{{"QUASTRELL_TRACE", replayTrace}}, {"--replay", keys});
  EXPECT_EQ(replay.waitExit(60000), 0);
  EXPECT_TRUE(readFile(replayTrace) == window) << "the window's replay differs";
}

// The first start (no settings file) tells of the fly-in's flashes over the picture before
// the instructions; R there turns reduced flashing on, and the choice is remembered.
TEST_F(DesktopTest, TheFirstStartTellsOfTheFlashingAndRemembersTheChoice) {
  std::filesystem::remove(settingsFile());
  const FirstScreens& expected = firstScreens();
  Game game(Env{});
  std::string id = awaitWindow();
  ASSERT_FALSE(id.empty()) << "no window";
  Rect window = *geometry(id);
  EXPECT_TRUE(showsPauseNotice(View{awaitShot(5000,
                                              [&](const pc::RgbImage& s) {
                                                return showsPauseNotice(View{s, window});
                                              }),
                                    window}));
  xdotool("key r");
  xdotool("key Return");
  pc::RgbImage shot = awaitShot(5000, [&](const pc::RgbImage& s) {
    return mismatches(View{s, window, 640}, expected.instructions) == 0;
  });
  EXPECT_EQ(mismatches(View{shot, window, 640}, expected.instructions), 0);
  kill(game.pid(), SIGTERM);
  EXPECT_EQ(game.waitExit(3000), 0);
  EXPECT_EQ(game.errors(), "");
  std::string kept = readFile(settingsFile());
  EXPECT_NE(kept.find("\nreduce_flashing = true\n"), std::string::npos) << kept;
}

// A game left in the middle is kept; the next start asks, and Y goes on with it paused where
// it was left. Rewound there, the game goes on from the moment shown. The resumed and rewound
// run's record is the whole run and replays headless to the window's trace; N at the next
// start forgets it, and a run that ends outside a game keeps nothing.
TEST_F(DesktopTest, AGameLeftInTheMiddleGoesOnRewindsAndReplaysBitForBit) {
  std::string kept = config + "/state/quastrell/run.keys";
  std::string keys = file("run.keys"), windowTrace = file("window.tsv");
  auto playfield = [](const Rect& window) {
    return [window](const pc::RgbImage& s) {
      View v{s, window};
      return v.count(255, 0, 256, kScreenH, is(kWhite)) == kScreenH;
    };
  };
  {
    Game game(Env{});
    std::string id = awaitWindow();
    ASSERT_FALSE(id.empty()) << "no window";
    Rect window = *geometry(id);
    xdotool("key space");
    usleep(2000000);
    xdotool("key p");
    ASSERT_TRUE(playfield(window)(awaitShot(20000, playfield(window))));
    xdotool("keydown 4");
    usleep(600000);
    xdotool("keyup 4");
    kill(game.pid(), SIGTERM);
    EXPECT_EQ(game.waitExit(3000), 0);
    EXPECT_EQ(game.errors(), "");
  }
  std::string left = readFile(kept);
  ASSERT_EQ(left.rfind("# quastrell: a game to go on with\nclock ", 0), 0u) << left;
  {
    Game game(Env{{"QUASTRELL_TRACE", windowTrace}}, {"--record", keys});
    std::string id = awaitWindow();
    ASSERT_FALSE(id.empty()) << "no window";
    Rect window = *geometry(id);
    auto notice = [&](const pc::RgbImage& s) { return showsPauseNotice(View{s, window}); };
    EXPECT_TRUE(notice(awaitShot(5000, notice)));
    xdotool("key y");
    usleep(500000);
    pc::RgbImage paused = awaitShot(3000, notice);  // handed over, paused
    EXPECT_TRUE(notice(paused));
    usleep(500000);
    EXPECT_EQ(screenshot().pixels, paused.pixels) << "the game moved before a key";
    xdotool("key 6");  // any key goes on
    EXPECT_FALSE(notice(awaitShot(3000, [&](const pc::RgbImage& s) { return !notice(s); })));
    xdotool("keydown 6");
    usleep(3000000);
    xdotool("keyup 6");
    xdotool("keydown BackSpace");  // about 2 s back, into what was played since the resume
    usleep(150000);
    xdotool("keyup BackSpace");
    EXPECT_TRUE(notice(awaitShot(3000, notice))) << "not paused after the rewind";
    xdotool("key space");
    xdotool("key 8");
    usleep(2000000);
    kill(game.pid(), SIGTERM);
    EXPECT_EQ(game.waitExit(3000), 0);
    EXPECT_EQ(game.errors(), "");
  }
  std::string script = readFile(keys);
  EXPECT_EQ(script.compare(0, 15, left, left.find("clock "), 15), 0) << "another clock";
  std::string headlessTrace = file("headless.tsv");
  EXPECT_EQ(
      std::system(("'" QUASTRELL_RUN_EXE "' --keys '" + keys + "' --trace '" + headlessTrace + "'")
                      .c_str()),
      0);
  std::string windowRun = readFile(windowTrace);
  EXPECT_GT(std::count(windowRun.begin(), windowRun.end(), '\n'), 50) << left << script;
  // The rewind dropped the right arrow's last part and the key that went on from the pause.
  EXPECT_NE(script.find(" 6\n"), std::string::npos) << script;
  EXPECT_NE(script.find(" 8\n"), std::string::npos) << script;
  EXPECT_TRUE(readFile(headlessTrace) == windowRun) << "the headless replay differs";
  EXPECT_TRUE(readFile(kept).find(script) != std::string::npos) << "not the run kept";

  {
    Game game(Env{});
    std::string id = awaitWindow();
    ASSERT_FALSE(id.empty()) << "no window";
    Rect window = *geometry(id);
    EXPECT_TRUE(showsPauseNotice(View{awaitShot(5000,
                                                [&](const pc::RgbImage& s) {
                                                  return showsPauseNotice(View{s, window});
                                                }),
                                      window}));
    xdotool("key n");
    const FirstScreens& expected = firstScreens();
    pc::RgbImage shot = awaitShot(5000, [&](const pc::RgbImage& s) {
      return mismatches(View{s, window, 640}, expected.instructions) == 0;
    });
    EXPECT_EQ(mismatches(View{shot, window, 640}, expected.instructions), 0);
    EXPECT_FALSE(std::filesystem::exists(kept));
    kill(game.pid(), SIGTERM);
    EXPECT_EQ(game.waitExit(3000), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(kept)) << "kept from the instructions";

  // A broken file: one line, and the game starts afresh.
  std::ofstream(kept) << "not a game\n";
  {
    Game game(Env{});
    ASSERT_FALSE(awaitWindow().empty()) << "no window";
    usleep(500000);
    kill(game.pid(), SIGTERM);
    EXPECT_EQ(game.waitExit(3000), 0);
    EXPECT_EQ(game.errors(), "quastrell: saved game '" + kept + "' is not one of ours; ignored\n");
  }
}

// Settings come from the file and what the player changes goes back to it, into the lines
// of what changed: the player's comments, lines we do not know and bad lines stay. A file
// the player changes nothing in is never written.
TEST_F(DesktopTest, SettingsAreRememberedAndNoLineIsLost) {
  std::filesystem::create_directories(config + "/quastrell");
  const std::string mine =
      "# mine\nwindow = 800x600\nvolume = 999\n  key_fire = Space\nlater = 1\nvolume = 3\n";
  std::ofstream(settingsFile()) << mine;
  const std::string reported = "quastrell: settings file '" + settingsFile() +
                               "' line 3: bad volume '999': expected 0 to 10; ignored\n"
                               "quastrell: settings file '" +
                               settingsFile() + "' line 5: unknown setting 'later'; ignored\n";
  {
    Game game(Env{});
    std::string id = awaitWindow();
    ASSERT_FALSE(id.empty()) << "no window";
    std::optional<Rect> window = geometry(id);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->w, 800);
    EXPECT_EQ(window->h, 600);
    kill(game.pid(), SIGTERM);
    EXPECT_EQ(game.waitExit(3000), 0);
    EXPECT_EQ(game.errors(), reported);
  }
  EXPECT_EQ(readFile(settingsFile()), mine);
  {
    Game game(Env{});
    ASSERT_FALSE(awaitWindow().empty()) << "no window";
    xdotool("key equal");
    xdotool("key m");
    xdotool("key F11");
    usleep(300000);
    kill(game.pid(), SIGTERM);
    EXPECT_EQ(game.waitExit(3000), 0);
    EXPECT_EQ(game.errors(), reported);
  }
  EXPECT_EQ(readFile(settingsFile()),
            "# mine\nwindow = 800x600\nvolume = 999\n  key_fire = Space\nlater = 1\nvolume = 4\n"
            "fullscreen = true\nmute = true\n");
  std::error_code e;
  for (const auto& entry : std::filesystem::directory_iterator(config + "/quastrell", e)) {
    EXPECT_EQ(entry.path().filename(), "settings.ini") << "a temporary file left behind";
  }
}

// A closed terminal (SIGHUP) or SIGTERM ends the run as closing the window does: the
// recording and the trace are written whole. SIGPIPE and SIGQUIT end the program at once,
// leaving no temporary file.
TEST_F(DesktopTest, SignalsLeaveWholeFilesOrNone) {
  struct rlimit noCores {
    0, 0
  }, saved{};
  getrlimit(RLIMIT_CORE, &saved);
  setrlimit(RLIMIT_CORE, &noCores);  // SIGQUIT's core, inherited by the game
  std::filesystem::create_directory(file("out"));
  for (int sig : {SIGHUP, SIGTERM, SIGPIPE, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    std::string keys = file("out/run.keys"), trace = file("out/run.tsv");
    Game game(Env{{"QUASTRELL_TRACE", trace}}, {"--record", keys});
    ASSERT_FALSE(awaitWindow().empty()) << "no window";
    xdotool("key space");
    usleep(500000);
    kill(game.pid(), sig);
    bool whole = sig == SIGHUP || sig == SIGTERM;
    EXPECT_EQ(game.waitExit(5000), whole ? 0 : -1);
    if (whole) {
      std::string script = readFile(keys);
      EXPECT_EQ(script.rfind("clock ", 0), 0u) << script;
      EXPECT_NE(script.find("\nuntil "), std::string::npos) << script;
      EXPECT_EQ(readFile(trace).rfind("time_s\t", 0), 0u);
      std::filesystem::remove(keys);
      std::filesystem::remove(trace);
    } else {
      EXPECT_EQ(game.signal(), sig);
    }
    EXPECT_TRUE(std::filesystem::is_empty(file("out"))) << "a file left behind";
  }
  setrlimit(RLIMIT_CORE, &saved);
}

// A settings file that is no file is left alone with one line; one that cannot be read at
// all is moved aside, and the line says where.
TEST_F(DesktopTest, SettingsThatCannotBeReadGiveOneLine) {
  std::filesystem::remove(settingsFile());
  ASSERT_EQ(mkfifo(settingsFile().c_str(), 0600), 0);
  {
    Game game(Env{});
    ASSERT_FALSE(awaitWindow().empty()) << "no window: the FIFO held the game up";
    xdotool("key m");  // a change that is not written into the FIFO
    usleep(200000);
    kill(game.pid(), SIGTERM);
    EXPECT_EQ(game.waitExit(3000), 0);
    EXPECT_EQ(game.errors(), "quastrell: cannot read settings file '" + settingsFile() +
                                 "': not a regular file (a FIFO); using the defaults for this "
                                 "run\n");
  }
  struct stat st {};
  ASSERT_EQ(lstat(settingsFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  std::filesystem::remove(settingsFile());

  std::ofstream(settingsFile()) << std::string(host::kMaxSettingsBytes + 1, '#');
  {
    Game game(Env{});
    ASSERT_FALSE(awaitWindow().empty()) << "no window";
    kill(game.pid(), SIGTERM);
    EXPECT_EQ(game.waitExit(3000), 0);
    EXPECT_EQ(game.errors(), "quastrell: cannot read settings file '" + settingsFile() +
                                 "': larger than 64 KiB; moved it to '" + settingsFile() +
                                 ".unreadable' and wrote the defaults\n");
  }
  EXPECT_EQ(readFile(settingsFile() + ".unreadable").size(), host::kMaxSettingsBytes + 1);
  EXPECT_EQ(readFile(settingsFile()), host::formatSettings(host::Settings{}));
}

// --window WxH opens the window at that size. ALSA without the device it is told to use
// has complaints of its own; none reach the terminal, only the game's one line.
TEST_F(DesktopTest, WindowSizeFromTheCommandLineAndAlsaKeptQuiet) {
  Game game(Env{{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "quastrell-no-such-device"}},
            {"--window", "800x600"});
  std::string id = awaitWindow();
  ASSERT_FALSE(id.empty()) << "no window";
  std::optional<Rect> window = geometry(id);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->w, 800);
  EXPECT_EQ(window->h, 600);
  kill(game.pid(), SIGTERM);
  EXPECT_EQ(game.waitExit(3000), 0);
  std::string errors = game.errors();
  EXPECT_EQ(errors.rfind("quastrell: no audio device: ", 0), 0u) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

// Fullscreen (F11) and then the end of the session's signal: the program ends at once, 0.
// The virtual display has no window manager: the window itself covers the display, the
// picture laid out for it; back from fullscreen it is the window it was, and its size outside
// fullscreen is what the settings keep (not the display's).
TEST_F(DesktopTest, FullscreenThenSigtermEndsAtOnce) {
  const FirstScreens& expected = firstScreens();
  Game game(Env{});
  std::string id = awaitWindow();
  ASSERT_FALSE(id.empty()) << "no window";
  Rect windowed = *geometry(id);
  auto covers = [&] {
    std::optional<Rect> r = geometry(id);
    return r && r->x == 0 && r->y == 0 && r->w == 1280 && r->h == 1024;
  };
  xdotool("key F11");
  for (int tries = 0; tries < 30 && !covers(); ++tries) usleep(100000);
  EXPECT_TRUE(covers()) << "fullscreen without a window manager left the window as it was";
  Rect whole{0, 0, 1280, 1024};
  pc::RgbImage shot = awaitShot(3000, [&](const pc::RgbImage& s) {
    return mismatches(View{s, whole, 640}, expected.instructions) == 0;
  });
  EXPECT_EQ(mismatches(View{shot, whole, 640}, expected.instructions), 0);
  xdotool("key F11");
  std::optional<Rect> back;
  for (int tries = 0; tries < 30; ++tries, usleep(100000)) {
    back = geometry(id);
    if (back && back->w == windowed.w && back->h == windowed.h) break;
  }
  ASSERT_TRUE(back);
  EXPECT_EQ(back->w, windowed.w);
  EXPECT_EQ(back->h, windowed.h);
  xdotool("key F11");
  usleep(300000);
  kill(game.pid(), SIGTERM);
  EXPECT_EQ(game.waitExit(2000), 0);
  EXPECT_EQ(game.errors(), "");
  std::string kept = readFile(settingsFile());
  EXPECT_NE(kept.find("fullscreen = true"), std::string::npos) << kept;
  EXPECT_NE(kept.find("window = 960x720"), std::string::npos) << kept;
}

// The threads of this process that SDL runs audio devices on.
int audioThreads() {
  int n = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    n += readFile(task.path().string() + "/comm").rfind("SDLAudio", 0) == 0 ? 1 : 0;
  }
  return n;
}

// The audio device goes away while playing: its thread ends, and sound sent afterwards
// opens nothing again; the game's time goes on.
TEST_F(DesktopTest, RemovedAudioDeviceLeavesPlaySilent) {
  host::SdlHost sdl;
  pc::Micros t = sdl.now();
  sdl.sound(pc::ToneSegment{t, t + 200000, 440});
  for (int tries = 0; tries < 100 && audioThreads() == 0; ++tries) sdl.waitUntil(sdl.now() + 10000);
  ASSERT_EQ(audioThreads(), 1);
  // Whichever output device it is: the host has only one open.
  for (Uint32 which = 1; which < 16; ++which) {
    SDL_Event e{};
    e.type = SDL_AUDIODEVICEREMOVED;
    e.adevice.which = which;
    e.adevice.iscapture = 0;
    SDL_PushEvent(&e);
  }
  // The device closes at the host's next look at its events; the kernel may take a moment
  // more to take its joined thread off the list.
  sdl.waitUntil(sdl.now() + 20000);
  for (int tries = 0; tries < 50 && audioThreads() != 0; ++tries) usleep(10000);
  EXPECT_EQ(audioThreads(), 0);
  t = sdl.now();
  sdl.sound(pc::ToneSegment{t, t + 200000, 880});
  sdl.waitUntil(t + 100000);
  EXPECT_GE(sdl.now(), t + 100000);
  EXPECT_EQ(audioThreads(), 0);
}

}  // namespace
