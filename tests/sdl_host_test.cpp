// The real machine's host: the program without a display, and under a virtual X server the
// window's picture, the keys and the ways the program ends.
#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/window_options.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "replay/key_script.h"
#include "test_files.h"
#include "virtual_display.h"

// Last: Xlib's macros (None, Status, Bool...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// SDL talks to the session's message bus when its video starts; the bus library keeps a
// buffer of its own past SDL's shutdown, which is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

struct Outcome {
  int status = -1;
  std::string out, errors;
};

// Runs the game program with `args` and no display: its exit status, standard output and
// standard error.
Outcome runWithoutDisplay(const std::string& args) {
  std::string base = ::testing::TempDir() + "/quastrell_" + std::to_string(getpid());
  std::string out = base + "_stdout.txt", errors = base + "_stderr.txt";
  std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy '" QUASTRELL_EXE
      "' " +
      args + " </dev/null >'" + out + "' 2>'" + errors + "'";
  int status = std::system(command.c_str());
  Outcome o{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(errors)};
  std::remove(out.c_str());
  std::remove(errors.c_str());
  return o;
}

bool oneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

TEST(SdlHostTest, WithoutDisplayTheProgramSaysSoInOneLine) {
  Outcome o = runWithoutDisplay("");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.errors.rfind("quastrell: cannot open a window: ", 0), 0u) << o.errors;
  EXPECT_TRUE(oneLine(o.errors)) << o.errors;
}

// A command line and a part of the one line it gives.
struct Refused {
  const char* args;
  const char* says;
};

TEST(SdlHostTest, BadCommandLinesAreRefusedInOneLine) {
  const Refused cases[] = {
      {"--level 3", "unknown option '--level' (see --help)"},
      {"level", "unexpected argument 'level'"},
      {"--window", "--window needs a value"},
      {"--window 319x240", "bad --window '319x240'"},
      {"--window=640x", "bad --window '640x'"},
      {"--fullscreen=yes", "--fullscreen takes no value"},
      {"--help --bogus", "unknown option '--bogus'"},  // nothing runs with a bad option
  };
  for (const Refused& c : cases) {
    Outcome o = runWithoutDisplay(c.args);
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_EQ(o.errors.rfind("quastrell: ", 0), 0u) << o.errors;
    EXPECT_NE(o.errors.find(c.says), std::string::npos) << o.errors;
    EXPECT_TRUE(oneLine(o.errors)) << o.errors;
    EXPECT_EQ(o.out, "") << c.args;
  }
}

// A replay is read as the runner reads its key files, before any window opens: only a
// regular file, never waiting, never more than a key file may hold.
TEST(SdlHostTest, ReplayFilesThatAreNoKeyFilesAreRefusedInOneLine) {
  ScratchDir scratch;
  ASSERT_EQ(mkfifo(scratch.file("fifo").c_str(), 0600), 0);
  std::ofstream(scratch.file("large.keys")).close();
  std::filesystem::resize_file(scratch.file("large.keys"), replay::kMaxKeyFileBytes + 1);
  std::ofstream(scratch.file("bad.keys")) << "1 8\n2 nokey\n";
  const Refused cases[] = {
      {"/dev/zero", "cannot read replay file '/dev/zero': not a regular file (a device)"},
      {"fifo", "not a regular file (a FIFO)"},
      {".", "a folder, not a file"},
      {"large.keys", "larger than 16 MiB"},
      {"missing.keys", "No such file or directory"},
      {"bad.keys", "line 2: unknown key 'nokey'"},
  };
  for (const Refused& c : cases) {
    std::string path = c.args[0] == '/' ? c.args : scratch.file(c.args);
    Outcome o = runWithoutDisplay("--replay '" + path + "'");
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_NE(o.errors.find(c.says), std::string::npos) << o.errors;
    EXPECT_TRUE(oneLine(o.errors)) << o.errors;
  }
}

// The window's outputs are checked as the runner's are, before any window opens: never one
// file, never the replay or the settings file, by any name or link.
TEST(SdlHostTest, OutputsThatAreEachOtherOrAnInputAreRefused) {
  ScratchDir scratch;
  std::string settings = scratch.file("quastrell/settings.ini");
  std::filesystem::create_directories(scratch.dir / "quastrell");
  std::ofstream(settings) << "# mine\nvolume = 3\n";
  std::ofstream(scratch.file("r.keys")) << "1 8\n";
  std::filesystem::create_symlink("r.keys", scratch.dir / "r_link.keys");
  const std::string x = scratch.dir.string();
  const Refused cases[] = {
      {"--record @/quastrell/settings.ini",
       "--record '@/quastrell/settings.ini' is the same file "
       "as the settings file '@/quastrell/settings.ini'"},
      {"--record @/quastrell/../quastrell/settings.ini", "the settings file"},
      {"--record @/quastrell/run.keys",
       "is the same file as the saved game '@/quastrell/run.keys'"},
      {"QUASTRELL_TRACE=@/r_link.keys --replay @/r.keys", "is the same file as the replay file"},
      {"QUASTRELL_TRACE=@/quastrell/settings.ini",
       "QUASTRELL_TRACE '@/quastrell/settings.ini' "
       "is the same file as the settings file"},
      {"QUASTRELL_TRACE=@/t.tsv --record @/t.tsv", "is the same file as --record"},
      {"--record @/missing/r.keys", "cannot write recording '@/missing/r.keys'"},
      {"QUASTRELL_TRACE=@/missing/t.tsv", "cannot write trace '@/missing/t.tsv'"},
  };
  auto expand = [&x](std::string s) {
    for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, x);
    return s;
  };
  for (const Refused& c : cases) {
    std::string args = expand(c.args), trace;
    if (args.rfind("QUASTRELL_TRACE=", 0) == 0) {
      size_t space = args.find(' ');
      trace = args.substr(16, space == std::string::npos ? std::string::npos : space - 16);
      args = space == std::string::npos ? "" : args.substr(space + 1);
      setenv("QUASTRELL_TRACE", trace.c_str(), 1);
    }
    setenv("XDG_CONFIG_HOME", x.c_str(), 1);
    setenv("XDG_STATE_HOME", x.c_str(), 1);
    Outcome o = runWithoutDisplay(args);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
    unsetenv("QUASTRELL_TRACE");
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_NE(o.errors.find(expand(c.says)), std::string::npos) << o.errors;
    EXPECT_TRUE(oneLine(o.errors)) << o.errors;
  }
  EXPECT_EQ(readFile(settings), "# mine\nvolume = 3\n");
  EXPECT_EQ(scratch.names(), (std::vector<std::string>{"quastrell", "r.keys", "r_link.keys"}));
}

TEST(SdlHostTest, HelpAndVersionNeedNoDisplay) {
  Outcome help = runWithoutDisplay("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.errors, "");
  EXPECT_EQ(help.out.rfind("usage: quastrell [options]\n", 0), 0u) << help.out;
  // The keys of play, of the title and of the window, and where the headless runner is.
  for (const char* says :
       {"4 or the left arrow", "6 or the right arrow", "8 or the\nup arrow", "P plays", "E exits",
        "F11", "--fullscreen", "--window WxH", "quastrell-run"}) {
    EXPECT_NE(help.out.find(says), std::string::npos) << says;
  }
  Outcome version = runWithoutDisplay("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quastrell " QUASTRELL_VERSION "\n");
  EXPECT_EQ(version.errors, "");
}

// A virtual X server for the whole suite, on a display number it picks itself.
class XvfbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("command -v Xvfb >/dev/null 2>&1") == 0) xvfb.start();
  }
  static void TearDownTestSuite() { xvfb.stop(); }
  void SetUp() override {
    if (xvfb.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    xvfb.use();
  }

  static inline VirtualDisplay xvfb;
};

// Waits (sleeping in the host) until the window shows at `w` x `h`: a window just resized
// may show one more frame drawn at its old size, so the size must hold for two frames.
pc::RgbImage shownAt(host::SdlHost& sdl, int w, int h) {
  pc::RgbImage shot;
  for (int tries = 0, matches = 0; tries < 200 && matches < 2; ++tries) {
    sdl.waitUntil(sdl.now() + 20000);
    shot = sdl.readBack();
    matches = shot.width == w && shot.height == h ? matches + 1 : 0;
  }
  return shot;
}

int channelGap(std::uint32_t a, std::uint32_t b) {
  int gap = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    gap = std::max(gap, std::abs(static_cast<int>((a >> shift) & 0xff) -
                                 static_cast<int>((b >> shift) & 0xff)));
  }
  return gap;
}

// The screen at 4:3 in the middle of the window, black around it, each of its pixels a
// block of one colour at its place.
void expectWindowShows(const pc::RgbImage& shot, const pc::Screen& screen) {
  pc::RgbImage ref;
  pc::renderRgb(screen, ref);
  int w = std::min(shot.width, shot.height * 4 / 3), h = w * 3 / 4;
  int left = (shot.width - w) / 2, top = (shot.height - h) / 2;
  auto at = [&](int x, int y) { return shot.pixels[static_cast<size_t>(y * shot.width + x)]; };
  int outside = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      bool inPicture = x >= left && x < left + w && y >= top && y < top + h;
      if (!inPicture && at(x, y) != 0) ++outside;
    }
  }
  EXPECT_EQ(outside, 0) << "letterbox not black";
  double bw = static_cast<double>(w) / ref.width, bh = static_cast<double>(h) / ref.height;
  int wrong = 0;
  int kx = w / ref.width;
  bool wholeColumns = kx * ref.width == w;
  for (int j = 0; j < ref.height; ++j) {
    int y = top + static_cast<int>((j + 0.5) * bh);
    for (int i = 0; i < ref.width; ++i) {
      std::uint32_t want = ref.pixels[static_cast<size_t>(j * ref.width + i)];
      int x = left + static_cast<int>((i + 0.5) * bw);
      if (channelGap(at(x, y), want) > 2) ++wrong;
      // Scaled by a whole number across, the pixel's every column is its colour.
      for (int c = 0; wholeColumns && c < kx; ++c) {
        if (channelGap(at(left + i * kx + c, y), want) > 2) ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels off their colour";
}

void drawPattern(pc::Screen& screen) {
  screen.setGraphicsMode();
  screen.setPalette(1, 0);  // blue background, so the picture stands out from the letterbox
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    for (int x = 0; x < pc::kScreenWidth; ++x)
      screen.setPixel(x, y, (x + 2 * y + x / 7 + y / 5) % 4);
  }
}

TEST_F(XvfbTest, WindowShowsTheGraphicsScreenAtFourByThree) {
  host::SdlHost sdl;
  pc::Screen screen;
  drawPattern(screen);
  sdl.attachScreen(screen);
  // The default window, a wide one with bars at the sides, and a tall one.
  for (auto [w, h] : std::vector<std::pair<int, int>>{{960, 720}, {1000, 600}, {800, 900}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    sdl.setWindowSize(w, h);
    pc::RgbImage shot = shownAt(sdl, w, h);
    ASSERT_EQ(shot.width, w);
    ASSERT_EQ(shot.height, h);
    expectWindowShows(shot, screen);
  }
}

// The window that SDL has open in this process.
SDL_Window* openWindow() {
  for (Uint32 id = 1; id < 64; ++id) {
    if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
  }
  return nullptr;
}

TEST_F(XvfbTest, WindowStartsAtTheSizeOrFullscreenAsSetUp) {
  {
    host::WindowSetup windowed;
    windowed.width = 800;
    windowed.height = 600;
    host::SdlHost sdl(windowed);
    pc::RgbImage shot = shownAt(sdl, 800, 600);
    EXPECT_EQ(shot.width, 800);
    EXPECT_EQ(shot.height, 600);
    ASSERT_NE(openWindow(), nullptr);
    EXPECT_EQ(SDL_GetWindowFlags(openWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
  }
  {
    // No larger than the largest display (the virtual one is 1280 x 1024).
    host::WindowSetup huge;
    huge.width = huge.height = host::kMaxWindowSide;
    host::SdlHost sdl(huge);
    host::WindowSetup opened = sdl.state();
    EXPECT_EQ(opened.width, 1280);
    EXPECT_EQ(opened.height, 1024);
    int w = 0, h = 0;
    SDL_GetWindowSize(openWindow(), &w, &h);
    EXPECT_LE(w, 1280);
    EXPECT_LE(h, 1024);
  }
  // Fullscreen: the virtual display has no window manager to act on SDL's request, so the
  // window itself covers the display, without its border.
  host::WindowSetup full;
  full.fullscreen = true;
  host::SdlHost sdl(full);
  ASSERT_NE(openWindow(), nullptr);
  EXPECT_TRUE(sdl.state().fullscreen);
  EXPECT_EQ(sdl.state().width, 960);  // the size kept for outside fullscreen
  int x = -1, y = -1, w = 0, h = 0;
  SDL_GetWindowPosition(openWindow(), &x, &y);
  SDL_GetWindowSize(openWindow(), &w, &h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 1024);
  EXPECT_NE(SDL_GetWindowFlags(openWindow()) & SDL_WINDOW_BORDERLESS, 0u);
}

TEST_F(XvfbTest, WindowShowsTheTextPage) {
  host::SdlHost sdl;
  pc::Screen screen;
  screen.setTextMode();
  for (int row = 0; row < 25; ++row) {
    screen.printLine(std::string(static_cast<size_t>(row + 1), static_cast<char>('!' + row)) +
                     " quastrell |/-\\ 0123456789");
  }
  sdl.attachScreen(screen);
  sdl.setWindowSize(1280, 960);
  pc::RgbImage shot = shownAt(sdl, 1280, 960);
  ASSERT_EQ(shot.width, 1280);
  expectWindowShows(shot, screen);
}

// Key events as SDL would deliver them from the keyboard.
void pushKey(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

// The key events the game sees over a few short waits: a key that comes in a wait is seen
// at its end, the next one a microsecond later.
std::vector<pc::KeyEvent> takeKeys(host::SdlHost& sdl) {
  std::vector<pc::KeyEvent> out;
  for (int wait = 0; wait < 4; ++wait) {
    sdl.waitUntil(sdl.now() + 1000);
    pc::KeyEvent e;
    while (sdl.nextKeyEvent(e)) out.push_back(e);
  }
  return out;
}

// Takes in the events waiting without moving the game's clock (which stands while paused).
void takeEventsOnly(host::SdlHost& sdl) { sdl.waitUntil(sdl.now()); }

TEST_F(XvfbTest, KeysArriveAsThePlatformNamesThem) {
  host::SdlHost sdl;
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    Uint16 mod;
    int key;
  };
  const Case cases[] = {
      {SDL_SCANCODE_P, SDLK_p, KMOD_NONE, 'p'},
      {SDL_SCANCODE_P, SDLK_p, KMOD_LSHIFT, 'P'},
      {SDL_SCANCODE_P, SDLK_p, KMOD_CAPS, 'P'},
      {SDL_SCANCODE_P, SDLK_p, KMOD_CAPS | KMOD_RSHIFT, 'p'},
      {SDL_SCANCODE_Q, SDLK_q, KMOD_NONE, 'q'},  // Q quits only while paused
      {SDL_SCANCODE_1, SDLK_1, KMOD_NONE, '1'},
      {SDL_SCANCODE_1, SDLK_1, KMOD_LSHIFT, '!'},
      {SDL_SCANCODE_SLASH, SDLK_SLASH, KMOD_LSHIFT, '?'},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, pc::kKeyEnter},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, pc::kKeySpace},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, pc::kKeyLeft},
      {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_NONE, pc::kKeyPageDown},
      {SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, pc::kKeyDelete},
      // Keypad digits whatever Num Lock says: the platform decides what they give.
      {SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM, pc::kKeyPad0 + 4},
      {SDL_SCANCODE_KP_8, SDLK_UP, KMOD_NONE, pc::kKeyPad0 + 8},
      {SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_NONE, pc::kKeyPad0},
      {SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, pc::kKeyF1},
      {SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, pc::kKeyF12},
  };
  for (const Case& c : cases) {
    pc::Micros before = sdl.now();
    pushKey(SDL_KEYDOWN, c.scancode, c.sym, c.mod);
    pushKey(SDL_KEYDOWN, c.scancode, c.sym, c.mod, 1);  // SDL's own repeat: ignored
    pushKey(SDL_KEYUP, c.scancode, c.sym, KMOD_NONE);   // shift let go first: same key
    std::vector<pc::KeyEvent> got = takeKeys(sdl);
    ASSERT_EQ(got.size(), 2u) << c.key;
    EXPECT_EQ(got[0].key, c.key);
    EXPECT_TRUE(got[0].down);
    EXPECT_EQ(got[1].key, c.key);
    EXPECT_FALSE(got[1].down);
    EXPECT_GE(got[0].time, before);
    EXPECT_LE(got[1].time, sdl.now());
  }
  // Modifiers alone, the fullscreen keys and the sound's keys give the game nothing.
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
  pushKey(SDL_KEYUP, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_NONE);
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE);
  pushKey(SDL_KEYUP, SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE);
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE);
  pushKey(SDL_KEYUP, SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE);
  for (auto [scancode, sym] : {std::pair{SDL_SCANCODE_M, SDLK_m},
                               {SDL_SCANCODE_MINUS, SDLK_MINUS},
                               {SDL_SCANCODE_EQUALS, SDLK_EQUALS},
                               {SDL_SCANCODE_M, SDLK_m}}) {
    pushKey(SDL_KEYDOWN, scancode, sym, KMOD_NONE);
    pushKey(SDL_KEYUP, scancode, sym, KMOD_NONE);
  }
  EXPECT_TRUE(takeKeys(sdl).empty());
  EXPECT_FALSE(sdl.paused());
}

// The player's own keys for the ship give the game's left, right and fire keys.
TEST_F(XvfbTest, BoundKeysGiveTheShipsKeys) {
  host::WindowSetup setup;
  setup.left = "A";
  setup.right = "D";
  setup.fire = "Space";
  host::SdlHost sdl(setup);
  for (auto [scancode, sym, key] : {std::tuple{SDL_SCANCODE_A, SDLK_a, int{pc::kKeyLeft}},
                                    {SDL_SCANCODE_D, SDLK_d, int{pc::kKeyRight}},
                                    {SDL_SCANCODE_SPACE, SDLK_SPACE, int{pc::kKeyUp}},
                                    {SDL_SCANCODE_W, SDLK_w, int{'w'}}}) {
    pushKey(SDL_KEYDOWN, scancode, sym, KMOD_NONE);
    pushKey(SDL_KEYUP, scancode, sym, KMOD_NONE);
    std::vector<pc::KeyEvent> got = takeKeys(sdl);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].key, key);
    EXPECT_EQ(got[1].key, key);
  }
}

// Whether any audio device of this process is playing; open at all (playing or paused).
bool audioPlaying() {
  bool playing = false;
  for (SDL_AudioDeviceID id = 1; id < 16; ++id)
    playing |= SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING;
  return playing;
}
bool audioOpen() {
  bool open = false;
  for (SDL_AudioDeviceID id = 1; id < 16; ++id)
    open |= SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED;
  return open;
}

// Esc and Pause/Break pause and go on again; paused, the clock stands and the audio device
// is closed (a paused one would go on taking silence), Q ends the run. The device opens once
// the first frame is shown.

TEST_F(XvfbTest, EscAndPausePauseQQuits) {
  for (auto [scancode, sym] :
       {std::pair{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE}, {SDL_SCANCODE_PAUSE, SDLK_PAUSE}}) {
    host::SdlHost sdl;
    sdl.sound(pc::ToneSegment{sdl.now(), sdl.now() + 5000000, 440});
    EXPECT_FALSE(audioOpen());  // not before the first frame (the window may take a while)
    for (int i = 0; i < 100 && !audioPlaying(); ++i) sdl.waitUntil(sdl.now() + 10000);
    EXPECT_TRUE(audioPlaying());
    pushKey(SDL_KEYDOWN, scancode, sym, KMOD_NONE);
    takeEventsOnly(sdl);
    ASSERT_TRUE(sdl.paused());
    EXPECT_FALSE(audioOpen());                                // the sound stops with the clock
    pushKey(SDL_KEYDOWN, SDL_SCANCODE_P, SDLK_p, KMOD_NONE);  // not taken while paused
    pushKey(SDL_KEYUP, SDL_SCANCODE_P, SDLK_p, KMOD_NONE);
    pushKey(SDL_KEYUP, scancode, sym, KMOD_NONE);
    pushKey(SDL_KEYDOWN, scancode, sym, KMOD_NONE);  // again: play goes on
    takeEventsOnly(sdl);
    ASSERT_FALSE(sdl.paused());
    EXPECT_TRUE(audioPlaying());
    pc::Micros before = sdl.now();
    EXPECT_TRUE(takeKeys(sdl).empty());
    EXPECT_EQ(sdl.now(), before + 4000);
    pushKey(SDL_KEYDOWN, scancode, sym, KMOD_NONE);
    pushKey(SDL_KEYDOWN, SDL_SCANCODE_Q, SDLK_q, KMOD_NONE);
    // The run ends where the clock stood when the player left: waits before it end at once.
    pc::Micros stood = sdl.now();
    EXPECT_THROW(for (int i = 0; i < 100000; ++i) sdl.waitUntil(sdl.now() + 1000), pc::RunEnded);
    EXPECT_GE(sdl.now(), stood);
  }
}

void pushWindowEvent(Uint8 event) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = event;
  SDL_PushEvent(&e);
}

TEST_F(XvfbTest, LosingFocusOrHidingPausesAndReleasesHeldKeys) {
  for (Uint8 event :
       {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_HIDDEN}) {
    host::SdlHost sdl;
    pushKey(SDL_KEYDOWN, SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM);
    pushKey(SDL_KEYDOWN, SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM);
    pushWindowEvent(event);
    takeEventsOnly(sdl);
    ASSERT_TRUE(sdl.paused()) << int{event};
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);  // coming back alone does not go on
    takeEventsOnly(sdl);
    ASSERT_TRUE(sdl.paused());
    pushKey(SDL_KEYUP, SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM);  // already let go
    pushKey(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE);
    takeEventsOnly(sdl);
    ASSERT_FALSE(sdl.paused());
    std::vector<pc::KeyEvent> got = takeKeys(sdl);
    ASSERT_EQ(got.size(), 4u);
    std::vector<int> released;
    for (size_t i = 2; i < 4; ++i) {
      EXPECT_FALSE(got[i].down);
      released.push_back(got[i].key);
    }
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<int>{pc::kKeyPad0 + 4, pc::kKeyPad0 + 8}));
  }
}

TEST_F(XvfbTest, ClosingTheWindowEndsTheRun) {
  for (Uint32 how : {Uint32{SDL_QUIT}, Uint32{SDL_WINDOWEVENT}}) {
    host::SdlHost sdl;
    SDL_Event e{};
    e.type = how;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    EXPECT_THROW(sdl.waitForInput(pc::kNever), pc::RunEnded);
  }
}

// Whether a process has a handler for `signal` in place.
bool catches(pid_t pid, int signal) {
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    }
  }
  return false;
}

TEST_F(XvfbTest, SignalsEndTheProgramCleanly) {
  for (int signal : {SIGTERM, SIGINT}) {
    pid_t game = fork();
    if (game == 0) {
      // The program's own leak check, when it has one, knows the libraries' leaks that are
      // not ours.
      setenv("LSAN_OPTIONS", "suppressions=" QUASTRELL_LSAN_SUPPRESSIONS, 1);
      // Nothing of the user's read or written (a missing folder: nothing is kept).
      setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
      setenv("XDG_STATE_HOME", "/nonexistent", 1);
      dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
      execl(QUASTRELL_EXE, QUASTRELL_EXE, static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(game, 0);
    // Once the window is up the program turns the signal into the end of its run.
    for (int tries = 0; tries < 1000 && !catches(game, signal); ++tries) usleep(10000);
    EXPECT_TRUE(catches(game, signal));
    kill(game, signal);
    int status = 0;
    waitpid(game, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << signal;
    EXPECT_EQ(WEXITSTATUS(status), 0) << signal;
  }
}

// --- game controllers, the pointer, whole multiples and reduced flashing in the window ---

// A game controller plugged in through SDL's virtual joystick (null if it cannot be), and
// unplugged.
SDL_Joystick* plugInPad(int& index) {
  index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                    SDL_CONTROLLER_BUTTON_MAX, 0);
  return index < 0 ? nullptr : SDL_JoystickOpen(index);
}

void unplugPad(SDL_Joystick* pad, int index) {
  SDL_JoystickClose(pad);
  SDL_JoystickDetachVirtual(index);
}

// A controller plugged in while the host runs (SDL's virtual joystick): the south button
// fires, the d-pad and the left stick move (the stick past half way, let go below a
// quarter), Start gives P, Back pauses and goes on; unplugged, what it held goes up.
TEST_F(XvfbTest, AGameControllerPluggedInPlaysBesideTheKeys) {
  host::SdlHost sdl;
  int index = -1;
  SDL_Joystick* pad = plugInPad(index);
  ASSERT_NE(pad, nullptr) << SDL_GetError();
  EXPECT_TRUE(takeKeys(sdl).empty());  // plugged in: opened, nothing pressed
  auto button = [&](SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(pad, b, down ? 1 : 0);
    return takeKeys(sdl);
  };
  auto keys = [](const std::vector<pc::KeyEvent>& got) {
    std::vector<std::pair<int, bool>> out;
    for (const pc::KeyEvent& e : got) out.emplace_back(e.key, e.down);
    return out;
  };
  using Keys = std::vector<std::pair<int, bool>>;
  EXPECT_EQ(keys(button(SDL_CONTROLLER_BUTTON_A, true)), (Keys{{pc::kKeyUp, true}}));
  EXPECT_EQ(keys(button(SDL_CONTROLLER_BUTTON_A, false)), (Keys{{pc::kKeyUp, false}}));
  EXPECT_EQ(keys(button(SDL_CONTROLLER_BUTTON_START, true)), (Keys{{'p', true}}));
  EXPECT_EQ(keys(button(SDL_CONTROLLER_BUTTON_START, false)), (Keys{{'p', false}}));
  auto stick = [&](Sint16 x) {
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, x);
    return keys(takeKeys(sdl));
  };
  EXPECT_EQ(stick(12000), Keys{});  // not yet half way
  EXPECT_EQ(stick(20000), (Keys{{pc::kKeyRight, true}}));
  EXPECT_EQ(stick(12000), Keys{});  // held on above a quarter
  EXPECT_EQ(stick(4000), (Keys{{pc::kKeyRight, false}}));
  EXPECT_EQ(stick(-30000), (Keys{{pc::kKeyLeft, true}}));
  // The d-pad's left as well: the left key goes up only when both have let go.
  EXPECT_EQ(keys(button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true)), Keys{});
  EXPECT_EQ(stick(0), Keys{});
  EXPECT_EQ(keys(button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false)), (Keys{{pc::kKeyLeft, false}}));

  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_BACK, 1);
  takeEventsOnly(sdl);
  ASSERT_TRUE(sdl.paused());
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_BACK, 0);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_START, 1);  // Start goes on too
  takeEventsOnly(sdl);
  ASSERT_FALSE(sdl.paused());
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_START, 0);
  takeKeys(sdl);

  EXPECT_EQ(keys(button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true)), (Keys{{pc::kKeyRight, true}}));
  unplugPad(pad, index);  // while held
  EXPECT_EQ(keys(takeKeys(sdl)), (Keys{{pc::kKeyRight, false}}));
}

// The pad's left shoulder button rewinds as Backspace does: held, the game stands, silent,
// showing the moment kept a second further back; let go, the run starts again from there
// (the host throws out of the game's wait and catches up when the game starts afresh).
TEST_F(XvfbTest, ThePadsLeftShoulderRewinds) {
  host::SdlHost sdl;
  int index = -1;
  SDL_Joystick* pad = plugInPad(index);
  ASSERT_NE(pad, nullptr) << SDL_GetError();
  takeKeys(sdl);
  pc::Screen screen;
  screen.setGraphicsMode();
  sdl.attachScreen(screen);
  sdl.setStretch([] { return 1L; });
  for (int second = 0; second < 3; ++second) {
    screen.drawLine(0, second, 100, second, 3);
    sdl.waitUntil(sdl.now() + 1000000);
  }
  ASSERT_EQ(sdl.tape().size(), 3u);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
  takeEventsOnly(sdl);
  EXPECT_TRUE(sdl.rewinding());
  EXPECT_TRUE(sdl.paused());
  EXPECT_FALSE(audioPlaying());
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0);
  EXPECT_THROW(sdl.waitUntil(sdl.now() + 1000), host::RunRestarts);
  EXPECT_FALSE(sdl.rewinding());
  EXPECT_TRUE(sdl.catchingUp());
  unplugPad(pad, index);
}

void pushMotion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
}

TEST_F(XvfbTest, ThePointerHidesOverThePictureWhilePlaying) {
  host::SdlHost sdl;
  sdl.setWindowSize(1000, 600);  // the picture from x 100 to 899
  shownAt(sdl, 1000, 600);
  pushMotion(500, 300);
  takeEventsOnly(sdl);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  pushMotion(50, 300);  // over the bar at the side
  takeEventsOnly(sdl);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  pushMotion(500, 300);
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE);  // paused: shown
  takeEventsOnly(sdl);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(XvfbTest, IntegerScaleShowsWholeMultiplesOnly) {
  host::WindowSetup setup;
  setup.integerScale = true;
  host::SdlHost sdl(setup);
  pc::Screen screen;
  drawPattern(screen);
  sdl.attachScreen(screen);
  pc::RgbImage shot = shownAt(sdl, 960, 720);
  ASSERT_EQ(shot.width, 960);
  pc::RgbImage ref;
  pc::renderRgb(screen, ref);
  // 960 x 720 at 4:3 is 960 x 720: three times across, three times down (3.6 rounded down),
  // 600 rows in the middle with 60 black above and below. Every pixel a 3 x 3 block.
  int wrong = 0;
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 960; ++x) {
      std::uint32_t want =
          y < 60 || y >= 660 ? 0u : ref.pixels[static_cast<size_t>((y - 60) / 3 * 320 + x / 3)];
      wrong += shot.pixels[static_cast<size_t>(y * 960 + x)] != want ? 1 : 0;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The background flipped every 20 ms: shown at most three times a second with
// --reduce-flashing, at every frame without.
TEST_F(XvfbTest, ReducedFlashingHoldsTheBackground) {
  for (bool reduce : {false, true}) {
    host::WindowSetup setup;
    setup.reduceFlashing = reduce;
    host::SdlHost sdl(setup);
    pc::Screen screen;
    screen.setGraphicsMode();
    sdl.attachScreen(screen);
    int changes = 0;
    std::uint32_t last = 0xff000000;
    for (int frame = 0; frame < 50; ++frame) {  // a second
      screen.setPalette(frame % 2 == 0 ? 1 : 4, 1);
      sdl.waitUntil(sdl.now() + 20000);
      pc::RgbImage shot = sdl.readBack();
      std::uint32_t middle = shot.pixels[static_cast<size_t>(360 * shot.width + 480)];
      changes += middle != last ? 1 : 0;
      last = middle;
    }
    if (reduce) {
      EXPECT_LE(changes, 4);  // the first frame, then three changes at most
    } else {
      EXPECT_GE(changes, 45);
    }
  }
}

// What the window's sound device played, from SDL's disk driver: 32-bit float samples, one
// channel, at the device's rate.
std::vector<float> readSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// The loudness of a tone over time, in steps: the peaks of 20 ms windows, a step where they
// hold within 5% for at least 100 ms (so the edges of a change are left out), each step its
// mean peak, a step as loud as the one before it part of it. The silence before the tone
// begins is no step.
std::vector<float> loudnessSteps(const std::vector<float>& samples) {
  constexpr size_t kWindow = 960;  // 20 ms at 48 kHz
  std::vector<float> peaks;
  for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
    float peak = 0;
    for (size_t i = at; i < at + kWindow; ++i) peak = std::max(peak, std::abs(samples[i]));
    peaks.push_back(peak);
  }
  std::vector<float> steps;
  for (size_t i = 0; i < peaks.size();) {
    size_t j = i;
    float sum = 0;
    for (; j < peaks.size() && std::abs(peaks[j] - peaks[i]) <= 0.05f * peaks[i] + 1e-6f; ++j)
      sum += peaks[j];
    float mean = sum / static_cast<float>(j - i);
    bool same = !steps.empty() && std::abs(mean - steps.back()) <= 0.05f * steps.back() + 1e-6f;
    if (j - i >= 5 && !same && !(steps.empty() && mean < 1e-6f)) steps.push_back(mean);
    i = j;
  }
  return steps;
}

TEST_F(XvfbTest, MuteAndVolumeChangeOnlyWhatIsHeard) {
  ScratchDir scratch;
  std::string played = scratch.file("played.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  pc::RgbImage plain, noticed, later;
  std::vector<pc::KeyEvent> seen;
  {
    host::SdlHost sdl;
    pc::Screen screen;
    drawPattern(screen);
    sdl.attachScreen(screen);
    sdl.sound(pc::ToneSegment{sdl.now(), sdl.now() + 4000000, 440});
    auto press = [&](SDL_Scancode scancode, SDL_Keycode sym, int times) {
      for (int i = 0; i < times; ++i) {
        pushKey(SDL_KEYDOWN, scancode, sym, KMOD_NONE);
        pushKey(SDL_KEYUP, scancode, sym, KMOD_NONE);
      }
      for (const pc::KeyEvent& e : takeKeys(sdl)) seen.push_back(e);
      sdl.waitUntil(sdl.now() + 600000);
    };
    sdl.waitUntil(sdl.now() + 600000);
    plain = sdl.readBack();
    press(SDL_SCANCODE_MINUS, SDLK_MINUS, 5);  // volume 5 of 10: a quarter of the loudness
    noticed = sdl.readBack();
    press(SDL_SCANCODE_M, SDLK_m, 1);            // muted
    press(SDL_SCANCODE_M, SDLK_m, 1);            // back at volume 5
    press(SDL_SCANCODE_EQUALS, SDLK_EQUALS, 7);  // up to 10, and no further
    sdl.waitUntil(sdl.now() + 1000000);
    later = sdl.readBack();
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("SDL_DISKAUDIOFILE");
  EXPECT_TRUE(seen.empty()) << "the sound keys are the window's, not the game's";
  EXPECT_NE(noticed.pixels, plain.pixels) << "the volume is shown over the picture";
  EXPECT_EQ(later.pixels, plain.pixels) << "and only briefly";
  // Full, a quarter (volume 5 of 10), nothing, a quarter again, full.
  std::vector<float> steps = loudnessSteps(readSamples(played));
  ASSERT_EQ(steps.size(), 5u);
  ASSERT_GT(steps[0], 0.05f);
  std::vector<float> wanted{1, 0.25f, 0, 0.25f, 1};
  for (size_t i = 1; i < steps.size(); ++i) {
    EXPECT_NEAR(steps[i] / steps[0], wanted[i], 0.02) << "step " << i;
  }
}

// Seconds of a tone near `hz` in what the device played: 20 ms windows whose rising zero
// crossings give that pitch within 3%.
double secondsAt(const std::vector<float>& samples, double hz) {
  constexpr size_t kWindow = 960;  // 20 ms at 48 kHz
  int windows = 0;
  for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
    int crossings = 0;
    for (size_t i = at; i + 1 < at + kWindow; ++i)
      crossings += samples[i] < 0 && samples[i + 1] >= 0;
    double pitch = crossings / 0.02;
    windows += std::abs(pitch - hz) <= 0.03 * hz + 50 ? 1 : 0;
  }
  return windows * 0.02;
}

// Paused in the middle of a tune, the audio device closes; when play goes on it opens again
// and the tune goes on where it stood: its last note is heard whole. (SDL's disk driver starts
// its file afresh when the device opens, so the file holds what came after the pause.)
TEST_F(XvfbTest, PausedTheDeviceClosesAndTheRestOfTheTunePlaysOnAfter) {
  ScratchDir scratch;
  std::string played = scratch.file("played.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  {
    host::SdlHost sdl;
    pc::Screen screen;
    drawPattern(screen);
    sdl.attachScreen(screen);
    pc::Micros start = sdl.now();
    sdl.sound(pc::ToneSegment{start, start + 800000, 440});
    sdl.sound(pc::ToneSegment{start + 800000, start + 1400000, 880});
    sdl.waitUntil(start + 300000);
    pushKey(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE);
    pushKey(SDL_KEYUP, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE);
    takeEventsOnly(sdl);
    ASSERT_TRUE(sdl.paused());
    EXPECT_FALSE(audioOpen());
    SDL_Delay(600);
    pushKey(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE);
    takeEventsOnly(sdl);
    ASSERT_FALSE(sdl.paused());
    sdl.waitUntil(sdl.now() + 1500000);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("SDL_DISKAUDIOFILE");
  std::vector<float> samples = readSamples(played);
  EXPECT_NEAR(secondsAt(samples, 880), 0.6, 0.08);  // the last note, all of it
  EXPECT_GT(secondsAt(samples, 440), 0.3);          // and the rest of the first
  EXPECT_LT(secondsAt(samples, 440), 0.6);
}

// What the X server shows in the game's window (without a window manager, the root's one
// mapped child), read back from the server itself.
pc::RgbImage shownByTheServer(const std::string& display) {
  pc::RgbImage out;
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return out;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
  for (unsigned i = 0; i < count && out.width == 0; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(x, children[i], &a) == 0 || a.map_state != IsViewable) continue;
    XImage* image = XGetImage(x, children[i], 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (image == nullptr) continue;
    out.width = a.width;
    out.height = a.height;
    for (int y = 0; y < a.height; ++y) {
      for (int px = 0; px < a.width; ++px) {
        out.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, px, y)) & 0xffffff);
      }
    }
    XDestroyImage(image);
  }
  if (children != nullptr) XFree(children);
  XCloseDisplay(x);
  return out;
}

// Without a graphics card only the changed parts of the picture go to the display: whatever
// changes, at the seams of its blocks and at the screen's edges, the window as the X server
// holds it is the screen, frame after frame.
TEST_F(XvfbTest, TheDisplayGetsEveryChangedPartOfThePicture) {
  host::SdlHost sdl;
  pc::Screen screen;
  drawPattern(screen);
  sdl.attachScreen(screen);
  shownAt(sdl, 960, 720);
  pc::Sprite block;
  block.width = 14;
  block.height = 19;
  block.pixels.assign(14 * 19, 2);
  const std::pair<int, int> places[] = {{0, 0},     {39, 10},   {40, 50},  {79, 100},
                                        {306, 181}, {319, 199}, {150, 90}, {200, 0}};
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    auto [x, y] = places[round];
    screen.setPixel(x, y, (screen.pixel(x, y) + 1) % 4);
    screen.putSprite(x - 7, y - 9, block, pc::PutMode::Xor);
    screen.drawLine(0, 199 - round * 20, 319, round * 20, round % 4);
    for (int i = 0; i < 5; ++i) sdl.waitUntil(sdl.now() + 20000);
    pc::RgbImage shown = shownByTheServer(xvfb.display());
    ASSERT_EQ(shown.width, 960);
    ASSERT_EQ(shown.height, 720);
    expectWindowShows(shown, screen);
  }
}

}  // namespace
