// The real machine: the screen in a window, the keyboard, and the speaker through SDL audio.
// All of the game runs on this thread; the audio device's callback runs on SDL's audio thread
// and sees only the segments handed over under a lock.
#include "host/sdl_host.h"

#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/synth.h"
#include "platform/screen.h"

namespace host {

namespace {

constexpr int kWindowWidth = 960;
constexpr int kWindowHeight = 720;
// Samples per audio callback: 256 at 48 kHz is 5.3 ms.
constexpr int kAudioBlock = 256;
// Beyond one block, the sound is rendered this far behind the game's clock: the timer's
// divisor changes reach the host only when the next one is set (2 ms apart in the fly-in),
// and callbacks come a little early or late.
constexpr pc::Micros kAudioMargin = 6000;
// Where the audio clock has strayed this far from the game's, the sound jumps to catch up
// (the device stalled); a smaller drift is taken up a sample per block.
constexpr pc::Micros kAudioResync = 50000;
constexpr pc::Micros kAudioSlack = 1500;
// After this long without sound the audio device is closed, so that its thread stops
// waking up while the game waits at a menu; the next sound opens it again.
constexpr pc::Micros kAudioIdleClose = 2000000;
// Segments kept for the audio thread at most (should its callbacks stop coming).
constexpr size_t kInboxLimit = 1 << 16;
// A changed screen waits for a wait long enough to present it, but never longer than this.
constexpr pc::Micros kMaxPresentDelay = 50000;
// Longest single sleep: a signal or a closed window is noticed by then at the latest.
constexpr pc::Micros kLongestSleep = 100000;
// The last stretch of a wait is slept with the system's fine timer instead of SDL's
// millisecond one.
constexpr pc::Micros kFineSleep = 2000;
constexpr int kDefaultRefreshHz = 60;

// Punctuation and digits with shift held, as on a US keyboard.
int usShifted(int c) {
  static const std::map<int, int> shifted = {
      {'1', '!'}, {'2', '@'},  {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'}, {'7', '&'},
      {'8', '*'}, {'9', '('},  {'0', ')'}, {'-', '_'}, {'=', '+'}, {'[', '{'}, {']', '}'},
      {';', ':'}, {'\'', '"'}, {',', '<'}, {'.', '>'}, {'/', '?'}, {'`', '~'}, {'\\', '|'}};
  auto it = shifted.find(c);
  return it == shifted.end() ? c : it->second;
}

int keypadKey(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) {
    return pc::kKeyPad0 + 1 + (sc - SDL_SCANCODE_KP_1);
  }
  switch (sc) {
    case SDL_SCANCODE_KP_0:
      return pc::kKeyPad0;
    case SDL_SCANCODE_KP_ENTER:
      return pc::kKeyEnter;
    case SDL_SCANCODE_KP_PERIOD:
      return '.';
    case SDL_SCANCODE_KP_PLUS:
      return '+';
    case SDL_SCANCODE_KP_MINUS:
      return '-';
    case SDL_SCANCODE_KP_MULTIPLY:
      return '*';
    case SDL_SCANCODE_KP_DIVIDE:
      return '/';
    default:
      return 0;
  }
}

int namedKey(SDL_Keycode sym) {
  static const std::map<SDL_Keycode, int> named = {{SDLK_RETURN, pc::kKeyEnter},
                                                   {SDLK_ESCAPE, pc::kKeyEscape},
                                                   {SDLK_BACKSPACE, pc::kKeyBackspace},
                                                   {SDLK_TAB, pc::kKeyTab},
                                                   {SDLK_SPACE, pc::kKeySpace},
                                                   {SDLK_LEFT, pc::kKeyLeft},
                                                   {SDLK_RIGHT, pc::kKeyRight},
                                                   {SDLK_UP, pc::kKeyUp},
                                                   {SDLK_DOWN, pc::kKeyDown},
                                                   {SDLK_HOME, pc::kKeyHome},
                                                   {SDLK_END, pc::kKeyEnd},
                                                   {SDLK_PAGEUP, pc::kKeyPageUp},
                                                   {SDLK_PAGEDOWN, pc::kKeyPageDown},
                                                   {SDLK_INSERT, pc::kKeyInsert},
                                                   {SDLK_DELETE, pc::kKeyDelete}};
  auto it = named.find(sym);
  if (it != named.end()) return it->second;
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return pc::kKeyF1 + (sym - SDLK_F1);
  return 0;
}

// The key as the platform sees it, or 0 for keys it has no use for (modifiers alone).
int translateKey(const SDL_Keysym& ks) {
  if (int k = keypadKey(ks.scancode)) return k;
  if (int k = namedKey(ks.sym)) return k;
  bool shift = (ks.mod & KMOD_SHIFT) != 0;
  if (ks.sym >= 'a' && ks.sym <= 'z') {
    bool upper = shift != ((ks.mod & KMOD_CAPS) != 0);
    return upper ? static_cast<int>(ks.sym - 'a' + 'A') : static_cast<int>(ks.sym);
  }
  if (ks.sym > ' ' && ks.sym < 127) return shift ? usShifted(ks.sym) : static_cast<int>(ks.sym);
  return 0;
}

// A GPU shows up as a render node of the kernel's direct rendering manager.
bool hasGraphicsCard() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

// The game writes nothing to disk, nor should the GL drivers it loads: their caches of
// compiled shaders are turned off (where the environment says nothing of them). The few
// shaders of a 2D renderer compile in no time.
void keepDriversOffTheDisk() {
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  setenv("MESA_GLSL_CACHE_DISABLE", "true", 0);
  setenv("__GL_SHADER_DISK_CACHE", "0", 0);
}

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The largest 4:3 rectangle in the middle of an area.
SDL_Rect fitFourByThree(int w, int h) {
  SDL_Rect r{0, 0, w, h};
  if (w * 3 > h * 4) {
    r.w = (h * 4 + 1) / 3;
  } else {
    r.h = (w * 3 + 2) / 4;
  }
  r.x = (w - r.w) / 2;
  r.y = (h - r.h) / 2;
  return r;
}

// One output pixel of a sharp scaling along one axis: a blend of source pixels a and b, b
// weighing `weight` / 256.
struct Tap {
  int a = 0, b = 0;
  std::uint32_t weight = 0;
};

// Nearest-neighbour up to `factor` times the source, then linearly to `out` pixels (pixel
// centres matched, the edges held).
std::vector<Tap> sharpTaps(int source, int factor, int out) {
  int mid = source * factor;
  std::vector<Tap> taps(static_cast<size_t>(out));
  for (int o = 0; o < out; ++o) {
    double pos = std::clamp((o + 0.5) * mid / out - 0.5, 0.0, mid - 1.0);
    int i0 = static_cast<int>(pos), i1 = std::min(i0 + 1, mid - 1);
    auto weight = static_cast<std::uint32_t>(std::lround((pos - i0) * 256));
    Tap t{i0 / factor, i1 / factor, weight};
    if (t.a == t.b || weight == 0) t = Tap{t.a, t.a, 0};
    if (weight == 256) t = Tap{t.b, t.b, 0};
    taps[static_cast<size_t>(o)] = t;
  }
  return taps;
}

std::uint32_t blend(std::uint32_t p, std::uint32_t q, std::uint32_t w) {
  std::uint32_t v = 256 - w;
  std::uint32_t rb = ((p & 0xff00ff) * v + (q & 0xff00ff) * w) >> 8;
  std::uint32_t g = ((p & 0x00ff00) * v + (q & 0x00ff00) * w) >> 8;
  return (rb & 0xff00ff) | (g & 0x00ff00);
}

// The same sharp scaling as the renderer's two steps, done here for a renderer that would do
// it on the CPU anyway, only slower (SDL's software one). Only the rows of the picture whose
// screen rows changed since the last call are made again.
class SharpScaler {
 public:
  // Scales `image` to w x h. Returns the runs of output rows [first, end) that changed.
  const std::vector<std::pair<int, int>>& scale(const pc::RgbImage& image, int w, int h);
  const std::uint32_t* pixels() const { return out_.data(); }
  void forget() { last_ = pc::RgbImage{}; }

 private:
  void markChangedRows(const pc::RgbImage& image, bool all);
  void scaleRow(const std::uint32_t* src, std::uint32_t* dst) const;
  const std::uint32_t* sourceRow(const pc::RgbImage& image, int j, int slot);

  int w_ = 0, h_ = 0;
  std::vector<Tap> columns_, rows_;
  pc::RgbImage last_;                 // the image of the last call
  std::vector<bool> changed_;         // per source row
  std::vector<std::uint32_t> out_;    // w_ x h_
  std::vector<std::uint32_t> cache_;  // two source rows scaled across
  int cached_[2] = {-1, -1};
  std::vector<std::pair<int, int>> runs_;
};

const std::vector<std::pair<int, int>>& SharpScaler::scale(const pc::RgbImage& image, int w,
                                                           int h) {
  bool fresh = w != w_ || h != h_ || image.width != last_.width || image.height != last_.height;
  if (fresh) {
    w_ = w;
    h_ = h;
    columns_ = sharpTaps(image.width, std::max(1, w / image.width), w);
    rows_ = sharpTaps(image.height, std::max(1, h / image.height), h);
    out_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    cache_.resize(2 * static_cast<size_t>(w));
  }
  markChangedRows(image, fresh);
  cached_[0] = cached_[1] = -1;
  runs_.clear();
  for (int y = 0; y < h; ++y) {
    const Tap& t = rows_[static_cast<size_t>(y)];
    if (!changed_[static_cast<size_t>(t.a)] && !changed_[static_cast<size_t>(t.b)]) continue;
    std::uint32_t* dst = out_.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    const std::uint32_t* p = sourceRow(image, t.a, 0);
    if (t.weight == 0) {
      std::copy(p, p + w, dst);
    } else {
      const std::uint32_t* q = sourceRow(image, t.b, 1);
      for (int x = 0; x < w; ++x) dst[x] = blend(p[x], q[x], t.weight);
    }
    if (!runs_.empty() && runs_.back().second == y) {
      runs_.back().second = y + 1;
    } else {
      runs_.emplace_back(y, y + 1);
    }
  }
  last_ = image;
  return runs_;
}

void SharpScaler::markChangedRows(const pc::RgbImage& image, bool all) {
  changed_.assign(static_cast<size_t>(image.height), true);
  for (int j = 0; !all && j < image.height; ++j) {
    auto row = static_cast<std::ptrdiff_t>(j) * image.width;
    changed_[static_cast<size_t>(j)] =
        !std::equal(image.pixels.begin() + row, image.pixels.begin() + row + image.width,
                    last_.pixels.begin() + row);
  }
}

// Source row j scaled across, kept in one of two slots (rows come in order, so two suffice).
const std::uint32_t* SharpScaler::sourceRow(const pc::RgbImage& image, int j, int slot) {
  std::uint32_t* row = cache_.data() + static_cast<size_t>(slot) * static_cast<size_t>(w_);
  int other = 1 - slot;
  if (cached_[slot] == j) return row;
  if (cached_[other] == j) {
    std::copy_n(cache_.data() + static_cast<size_t>(other) * static_cast<size_t>(w_), w_, row);
  } else {
    scaleRow(image.pixels.data() + static_cast<size_t>(j) * static_cast<size_t>(image.width), row);
  }
  cached_[slot] = j;
  return row;
}

void SharpScaler::scaleRow(const std::uint32_t* src, std::uint32_t* dst) const {
  for (int x = 0; x < w_; ++x) {
    const Tap& t = columns_[static_cast<size_t>(x)];
    dst[x] = t.weight == 0 ? src[t.a] : blend(src[t.a], src[t.b], t.weight);
  }
}

}  // namespace

struct SdlHost::Impl {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  bool sdlUp = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* source = nullptr;  // the screen at its own size
  int sourceW = 0, sourceH = 0;
  SDL_Texture* scaled = nullptr;  // the screen at whole multiples of its size
  int scaledW = 0, scaledH = 0;
  // SDL's software renderer: the picture is scaled here, into a texture at its shown size.
  bool softwareRenderer = false;
  SharpScaler scaler;
  SDL_Texture* picture = nullptr;
  int pictureW = 0, pictureH = 0;
  pc::RgbImage image;

  const pc::Screen* screen = nullptr;
  std::uint64_t shownVersion = 0;
  bool forcePresent = true;
  pc::Micros changedSince = -1;
  pc::Micros nextPresent = 0;
  pc::Micros frameInterval = 1000000 / kDefaultRefreshHz;
  pc::Micros presentCost = 1000;
  int framesAfterResize = 0;
  bool fullscreen = false;
  bool quit = false;

  // QUASTRELL_STATS=1: figures of the run, one line on standard error at its end.
  bool stats = false;
  std::uint64_t framesPresented = 0;
  pc::Micros firstPresent = -1;        // on the host's clock
  std::int64_t firstPresentEpoch = 0;  // microseconds since 1970, to compare with a launcher's
  double presentSeconds = 0;           // this thread's CPU time spent presenting

  std::deque<pc::KeyEvent> keys;
  std::map<SDL_Scancode, int> held;  // keys down, as they were translated when pressed

  // Audio. `inbox` is shared with the audio thread; the rest belongs to it once it runs.
  SDL_AudioDeviceID audio = 0;
  bool audioUsable = false;   // a device opened once and has not gone away since
  pc::Micros soundUntil = 0;  // the end of the last segment sent
  int audioBlock = kAudioBlock;
  pc::Micros renderDelay = 0;
  std::mutex inboxMutex;
  std::vector<pc::ToneSegment> inbox;
  std::vector<pc::ToneSegment> arrived;  // taken from the inbox by the callback
  SpeakerSynth synth;
  std::int64_t cursor = 0;  // the next sample the callback renders
  bool synced = false;
  double drift = 0;  // samples the cursor runs ahead of where it should be, smoothed
  std::vector<float> scratch;

  ~Impl();
  pc::Micros now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  }
  void openWindow();
  void openAudio();
  bool openDevice();
  void closeDevice();
  static void SDLCALL audioCallback(void* user, Uint8* stream, int len);
  void fillAudio(float* out, int count);

  void pump();
  void handle(const SDL_Event& e);
  void keyDown(const SDL_KeyboardEvent& k);
  void keyUp(const SDL_KeyboardEvent& k);
  void releaseAll();
  void toggleFullscreen();
  void readRefreshRate();

  bool needsPresent() const {
    return forcePresent || (screen != nullptr && screen->version() != shownVersion);
  }
  pc::Micros maybePresent(pc::Micros waitEnd);
  void presentNow();
  void draw();
  void drawScaledOnGpu(const SDL_Rect& dest);
  void drawScaledHere(const SDL_Rect& dest);
  SDL_Texture* fitTexture(SDL_Texture* t, int& haveW, int& haveH, int w, int h, int access,
                          SDL_ScaleMode mode);
  void sleepUntil(pc::Micros until);
  void printStats() const;
};

SdlHost::Impl::~Impl() {
  if (stats) printStats();
  if (audio != 0) SDL_CloseAudioDevice(audio);
  if (window != nullptr && fullscreen) SDL_SetWindowFullscreen(window, 0);
  if (picture != nullptr) SDL_DestroyTexture(picture);
  if (scaled != nullptr) SDL_DestroyTexture(scaled);
  if (source != nullptr) SDL_DestroyTexture(source);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
  if (sdlUp) SDL_Quit();
}

void SdlHost::Impl::openWindow() {
  // Left to itself SDL falls back to drawing off the screen; the game wants a display.
  // Only the display servers the environment names are tried (a client library looking for
  // a server that is not there writes its own complaints to standard error).
  bool x11 = SDL_getenv("DISPLAY") != nullptr, wayland = SDL_getenv("WAYLAND_DISPLAY") != nullptr;
  if (SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
    std::string drivers = std::string(x11 ? "x11," : "") + (wayland ? "wayland," : "") + "KMSDRM";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  keepDriversOffTheDisk();
  if (!hasGraphicsCard()) {
    // GL without a graphics card runs on the CPU through a general rasteriser, which takes
    // far more time and memory for this picture than SDL's own software renderer; nor should
    // the window's surface go through GL. The environment's SDL settings still win.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    throw std::runtime_error(x11 || wayland ? SDL_GetError() : "no display (DISPLAY is not set)");
  }
  sdlUp = true;
  window =
      SDL_CreateWindow("quastrell", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth,
                       kWindowHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window == nullptr) throw std::runtime_error(SDL_GetError());
  // No vsync: presenting must never hold the game.
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr) throw std::runtime_error(SDL_GetError());
  SDL_RendererInfo info{};
  softwareRenderer = SDL_GetRendererInfo(renderer, &info) == 0 && info.name != nullptr &&
                     std::strcmp(info.name, "software") == 0;
  SDL_SetWindowMinimumSize(window, 320, 240);
  readRefreshRate();
}

void SdlHost::Impl::readRefreshRate() {
  SDL_DisplayMode mode;
  int display = SDL_GetWindowDisplayIndex(window);
  int hz = kDefaultRefreshHz;
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    hz = mode.refresh_rate;
  }
  frameInterval = 1000000 / hz;
}

void SdlHost::Impl::openAudio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || !openDevice()) {
    std::fprintf(stderr, "quastrell: no audio device: %s; playing silently\n", SDL_GetError());
    return;
  }
  audioUsable = true;
}

bool SdlHost::Impl::openDevice() {
  SDL_AudioSpec want{}, have{};
  want.freq = kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = kAudioBlock;
  want.callback = audioCallback;
  want.userdata = this;
  audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (audio == 0) return false;
  audioBlock = have.samples;
  renderDelay = static_cast<pc::Micros>(audioBlock) * 1000000 / kSampleRate + kAudioMargin;
  SDL_PauseAudioDevice(audio, 0);
  return true;
}

// Once the device is closed its thread is gone and the synthesiser starts afresh.
void SdlHost::Impl::closeDevice() {
  SDL_CloseAudioDevice(audio);
  audio = 0;
  synth = SpeakerSynth();
  synced = false;
  inbox.clear();
}

void SDLCALL SdlHost::Impl::audioCallback(void* user, Uint8* stream, int len) {
  auto* self = static_cast<Impl*>(user);
  self->fillAudio(reinterpret_cast<float*>(stream), len / static_cast<int>(sizeof(float)));
}

// Renders the block that is heard next: the synthesiser's clock runs renderDelay behind the
// game's, held there against the drift between the device's clock and the steady clock.
void SdlHost::Impl::fillAudio(float* out, int count) {
  arrived.clear();
  {
    std::lock_guard<std::mutex> lock(inboxMutex);
    std::swap(arrived, inbox);
  }
  for (const pc::ToneSegment& s : arrived) synth.add(s);
  double target = static_cast<double>(now() - renderDelay) * kSampleRate / 1e6;
  double error = static_cast<double>(cursor) - target;
  if (!synced || std::abs(error) > kAudioResync * kSampleRate / 1e6) {
    cursor = std::llround(target);
    synced = true;
    drift = error = 0;
  }
  drift = 0.9 * drift + 0.1 * error;
  double slack = kAudioSlack * kSampleRate / 1e6;
  int n = count < 2 ? count : count + (drift > slack ? -1 : drift < -slack ? 1 : 0);
  scratch.resize(static_cast<size_t>(std::max(n, 1)));
  synth.render(cursor, scratch.data(), n);
  cursor += n;
  for (int i = 0; i < count; ++i) out[i] = scratch[static_cast<size_t>(std::min(i, n - 1))];
  synth.dropBefore(static_cast<pc::Micros>(static_cast<double>(cursor) * 1e6 / kSampleRate));
}

void SdlHost::Impl::pump() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
  if (quit) throw pc::RunEnded{};
  if (audio != 0 && now() > soundUntil + kAudioIdleClose) closeDevice();
}

void SdlHost::Impl::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:  // the window closed, or SIGINT / SIGTERM
      quit = true;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) releaseAll();
      if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) readRefreshRate();
      // Some drivers draw the first frame after a resize into the old buffer: draw two.
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) framesAfterResize = 2;
      forcePresent = true;  // resized, exposed, shown: draw again
      break;
    case SDL_KEYDOWN:
      if (e.key.repeat == 0) keyDown(e.key);  // the platform repeats held keys itself
      break;
    case SDL_KEYUP:
      keyUp(e.key);
      break;
    case SDL_AUDIODEVICEREMOVED:
      if (e.adevice.iscapture == 0 && e.adevice.which == audio && audio != 0) {
        closeDevice();  // play goes on without sound
        audioUsable = false;
      }
      break;
    case SDL_RENDER_DEVICE_RESET:  // textures are gone; they are made again when drawing
      source = scaled = picture = nullptr;
      sourceW = sourceH = scaledW = scaledH = pictureW = pictureH = 0;
      forcePresent = true;
      break;
    case SDL_RENDER_TARGETS_RESET:
      forcePresent = true;
      break;
    default:
      break;
  }
}

void SdlHost::Impl::keyDown(const SDL_KeyboardEvent& k) {
  bool alt = (k.keysym.mod & KMOD_ALT) != 0;
  if (k.keysym.sym == SDLK_F11 ||
      (alt && (k.keysym.sym == SDLK_RETURN || k.keysym.scancode == SDL_SCANCODE_KP_ENTER))) {
    toggleFullscreen();
    return;
  }
  int key = translateKey(k.keysym);
  if (key == 0 || held.count(k.keysym.scancode) != 0) return;
  held[k.keysym.scancode] = key;
  keys.push_back(pc::KeyEvent{now(), key, true});
}

void SdlHost::Impl::keyUp(const SDL_KeyboardEvent& k) {
  auto it = held.find(k.keysym.scancode);
  if (it == held.end()) return;
  keys.push_back(pc::KeyEvent{now(), it->second, false});
  held.erase(it);
}

void SdlHost::Impl::releaseAll() {
  pc::Micros t = now();
  for (const auto& [scancode, key] : held) keys.push_back(pc::KeyEvent{t, key, false});
  held.clear();
}

void SdlHost::Impl::toggleFullscreen() {
  fullscreen = !fullscreen;
  SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  forcePresent = true;
}

// Presents a changed screen, at most once a display frame, and only when the wait has time
// for it (or the change has waited too long): presenting never holds the game up.
// Returns when to look again within this wait (kNever: not in this wait).
pc::Micros SdlHost::Impl::maybePresent(pc::Micros waitEnd) {
  // Nothing is drawn while no one can see it; showing the window again draws it.
  constexpr Uint32 unseen = SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED;
  if (!needsPresent() || (SDL_GetWindowFlags(window) & unseen) != 0) return pc::kNever;
  pc::Micros t = now();
  if (changedSince < 0) changedSince = t;
  if (t < nextPresent) return nextPresent;
  if (waitEnd - t < presentCost && t - changedSince < kMaxPresentDelay) return pc::kNever;
  presentNow();
  return pc::kNever;
}

void SdlHost::Impl::presentNow() {
  pc::Micros began = now();
  double cpuBefore = stats ? threadCpuSeconds() : 0;
  draw();
  SDL_RenderPresent(renderer);
  if (stats) {
    presentSeconds += threadCpuSeconds() - cpuBefore;
    if (framesPresented++ == 0) {
      firstPresent = now();
      firstPresentEpoch = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    }
  }
  if (screen != nullptr) shownVersion = screen->version();
  framesAfterResize = std::max(0, framesAfterResize - 1);
  forcePresent = framesAfterResize > 0;
  changedSince = -1;
  nextPresent = began + frameInterval;
  presentCost = (3 * presentCost + (now() - began)) / 4;
}

SDL_Texture* SdlHost::Impl::fitTexture(SDL_Texture* t, int& haveW, int& haveH, int w, int h,
                                       int access, SDL_ScaleMode mode) {
  if (t != nullptr && haveW == w && haveH == h) return t;
  if (t != nullptr) SDL_DestroyTexture(t);
  t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, access, w, h);
  haveW = t != nullptr ? w : 0;
  haveH = t != nullptr ? h : 0;
  if (t != nullptr) SDL_SetTextureScaleMode(t, mode);
  return t;
}

// The screen at 4:3 in the middle of the window: nearest-neighbour up to the largest whole
// multiple that fits, then smoothly to the exact size, so that pixels stay sharp and even.
void SdlHost::Impl::draw() {
  SDL_SetRenderTarget(renderer, nullptr);
  // The whole window, even before the renderer has heard of a resize.
  SDL_RenderSetViewport(renderer, nullptr);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer, &outW, &outH);
  SDL_Rect dest = fitFourByThree(outW, outH);
  if (screen == nullptr || dest.w <= 0 || dest.h <= 0) {
    SDL_RenderClear(renderer);
    return;
  }
  pc::renderRgb(*screen, image);
  if (softwareRenderer) {
    // Filling the whole window first would cost as much as the picture itself.
    const SDL_Rect bars[] = {{0, 0, outW, dest.y},
                             {0, dest.y + dest.h, outW, outH - dest.y - dest.h},
                             {0, dest.y, dest.x, dest.h},
                             {dest.x + dest.w, dest.y, outW - dest.x - dest.w, dest.h}};
    for (const SDL_Rect& bar : bars) {
      if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer, &bar);
    }
    drawScaledHere(dest);
  } else {
    SDL_RenderClear(renderer);
    drawScaledOnGpu(dest);
  }
}

void SdlHost::Impl::drawScaledOnGpu(const SDL_Rect& dest) {
  source = fitTexture(source, sourceW, sourceH, image.width, image.height,
                      SDL_TEXTUREACCESS_STREAMING, SDL_ScaleModeNearest);
  if (source == nullptr) return;
  SDL_UpdateTexture(source, nullptr, image.pixels.data(), image.width * 4);
  int kx = std::max(1, dest.w / image.width), ky = std::max(1, dest.h / image.height);
  if (SDL_RenderTargetSupported(renderer)) {
    scaled = fitTexture(scaled, scaledW, scaledH, image.width * kx, image.height * ky,
                        SDL_TEXTUREACCESS_TARGET, SDL_ScaleModeLinear);
  }
  if (scaled == nullptr || SDL_SetRenderTarget(renderer, scaled) != 0) {
    SDL_RenderCopy(renderer, source, nullptr, &dest);
    return;
  }
  SDL_RenderCopy(renderer, source, nullptr, nullptr);
  SDL_SetRenderTarget(renderer, nullptr);
  SDL_RenderSetViewport(renderer, nullptr);
  SDL_RenderCopy(renderer, scaled, nullptr, &dest);
}

// The picture at its shown size, of which only the changed rows go to the texture.
void SdlHost::Impl::drawScaledHere(const SDL_Rect& dest) {
  bool remade = picture == nullptr || pictureW != dest.w || pictureH != dest.h;
  picture = fitTexture(picture, pictureW, pictureH, dest.w, dest.h, SDL_TEXTUREACCESS_STREAMING,
                       SDL_ScaleModeNearest);
  if (picture == nullptr) return;
  if (remade) scaler.forget();
  for (auto [first, end] : scaler.scale(image, dest.w, dest.h)) {
    SDL_Rect rows{0, first, dest.w, end - first};
    SDL_UpdateTexture(picture, &rows, scaler.pixels() + static_cast<size_t>(first) * dest.w,
                      dest.w * 4);
  }
  SDL_RenderCopy(renderer, picture, nullptr, &dest);
}

// Sleeps until `until` or until an event arrives, whichever is first.
void SdlHost::Impl::sleepUntil(pc::Micros until) {
  pc::Micros left = until - now();
  if (left <= 0) return;
  if (left > kFineSleep) {
    pc::Micros block = std::min(left - kFineSleep / 2, kLongestSleep);
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>(block / 1000)) != 0) handle(e);
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(left));
  }
}

void SdlHost::Impl::printStats() const {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  double frames = static_cast<double>(std::max<std::uint64_t>(framesPresented, 1));
  std::fprintf(stderr,
               "quastrell: %.1f s, %llu frames, %.3f s of CPU (%.2f ms a frame, presenting "
               "%.2f ms), first frame %.1f ms after the host started, at %lld.%06lld s, peak "
               "memory %ld kB\n",
               static_cast<double>(now()) / 1e6, static_cast<unsigned long long>(framesPresented),
               cpu, cpu * 1e3 / frames, presentSeconds * 1e3 / frames,
               static_cast<double>(firstPresent) / 1e3,
               static_cast<long long>(firstPresentEpoch / 1000000),
               static_cast<long long>(firstPresentEpoch % 1000000), usage.ru_maxrss);
}

SdlHost::SdlHost() : impl_(std::make_unique<Impl>()) {
  const char* stats = std::getenv("QUASTRELL_STATS");
  impl_->stats = stats != nullptr && std::strcmp(stats, "") != 0 && std::strcmp(stats, "0") != 0;
  impl_->openWindow();
  impl_->openAudio();
}

SdlHost::~SdlHost() = default;

pc::Micros SdlHost::now() const { return impl_->now(); }

void SdlHost::waitUntil(pc::Micros t) {
  Impl& m = *impl_;
  for (;;) {
    m.pump();
    pc::Micros again = m.maybePresent(t);
    if (m.now() >= t) return;
    m.sleepUntil(std::min(t, again));
  }
}

void SdlHost::waitForInput(pc::Micros deadline) {
  Impl& m = *impl_;
  for (;;) {
    m.pump();
    if (!m.keys.empty() || m.now() >= deadline) return;
    pc::Micros again = m.maybePresent(deadline);
    m.sleepUntil(std::min(deadline, again));
  }
}

bool SdlHost::nextKeyEvent(pc::KeyEvent& out) {
  Impl& m = *impl_;
  if (m.keys.empty()) return false;
  out = m.keys.front();
  m.keys.pop_front();
  return true;
}

int SdlHost::timeOfDay() const {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) % 86400;
}

void SdlHost::attachScreen(const pc::Screen& screen) {
  impl_->screen = &screen;
  impl_->forcePresent = true;
}

void SdlHost::sound(const pc::ToneSegment& segment) {
  Impl& m = *impl_;
  if (!m.audioUsable) return;
  m.soundUntil = std::max(m.soundUntil, segment.end);
  if (m.audio == 0 && !m.openDevice()) {
    m.audioUsable = false;
    return;
  }
  std::lock_guard<std::mutex> lock(m.inboxMutex);
  if (m.inbox.size() >= kInboxLimit) {
    m.inbox.erase(m.inbox.begin(), m.inbox.begin() + kInboxLimit / 2);
  }
  m.inbox.push_back(segment);
}

void SdlHost::present() {
  if (impl_->needsPresent()) impl_->presentNow();
}

void SdlHost::setWindowSize(int width, int height) {
  SDL_SetWindowSize(impl_->window, width, height);
  impl_->forcePresent = true;
}

pc::RgbImage SdlHost::readBack() {
  Impl& m = *impl_;
  m.draw();
  pc::RgbImage out;
  SDL_GetRendererOutputSize(m.renderer, &out.width, &out.height);
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  if (SDL_RenderReadPixels(m.renderer, nullptr, SDL_PIXELFORMAT_RGB888, out.pixels.data(),
                           out.width * 4) != 0) {
    out.pixels.clear();
  }
  for (std::uint32_t& p : out.pixels) p &= 0xffffff;
  SDL_RenderPresent(m.renderer);
  return out;
}

}  // namespace host
