// The real machine: the game's waits sleep on the steady clock, pumping SDL's events (keys,
// the window's changes, the audio device's) and presenting the screen when there is time.
#include "host/sdl/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <map>
#include <thread>

#include "host/sdl/audio.h"
#include "host/sdl/keys.h"
#include "host/sdl/stats.h"
#include "host/sdl/video.h"
#include "host/sdl/wall_clock.h"

namespace host {

namespace {

// Longest single sleep: a signal or a closed window is noticed by then at the latest.
constexpr pc::Micros kLongestSleep = 100000;
// The last stretch of a wait is slept with the system's fine timer instead of SDL's
// millisecond one.
constexpr pc::Micros kFineSleep = 2000;

// SDL itself, shut down after everything made with it is gone.
struct SdlSession {
  SdlSession() { startVideo(); }
  ~SdlSession() { SDL_Quit(); }
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;
};

}  // namespace

struct SdlHost::Impl {
  // In the order they are made; they go in the reverse order.
  SdlSession session;
  WallClock clock;
  FrameStats stats;
  Video video{clock, stats};
  Audio audio{clock};

  std::deque<pc::KeyEvent> keys;
  std::map<SDL_Scancode, int> held;  // keys down, as they were translated when pressed
  bool quit = false;

  ~Impl() {
    if (stats.on()) stats.print(clock.now());
  }

  void pump();
  void handle(const SDL_Event& e);
  void keyDown(const SDL_KeyboardEvent& k);
  void keyUp(const SDL_KeyboardEvent& k);
  void releaseAll();
  void sleepUntil(pc::Micros until);
};

void SdlHost::Impl::pump() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
  if (quit) throw pc::RunEnded{};
  audio.idle();
}

void SdlHost::Impl::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:  // the window closed, or SIGINT / SIGTERM
      quit = true;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) releaseAll();
      video.windowEvent(e.window.event);
      break;
    case SDL_KEYDOWN:
      if (e.key.repeat == 0) keyDown(e.key);  // the platform repeats held keys itself
      break;
    case SDL_KEYUP:
      keyUp(e.key);
      break;
    case SDL_AUDIODEVICEREMOVED:
      if (e.adevice.iscapture == 0) audio.deviceRemoved(e.adevice.which);
      break;
    case SDL_RENDER_DEVICE_RESET:
      video.renderDeviceReset();
      break;
    case SDL_RENDER_TARGETS_RESET:
      video.renderTargetsReset();
      break;
    default:
      break;
  }
}

void SdlHost::Impl::keyDown(const SDL_KeyboardEvent& k) {
  bool alt = (k.keysym.mod & KMOD_ALT) != 0;
  if (k.keysym.sym == SDLK_F11 ||
      (alt && (k.keysym.sym == SDLK_RETURN || k.keysym.scancode == SDL_SCANCODE_KP_ENTER))) {
    video.toggleFullscreen();
    return;
  }
  int key = translateKey(k.keysym);
  if (key == 0 || held.count(k.keysym.scancode) != 0) return;
  held[k.keysym.scancode] = key;
  keys.push_back(pc::KeyEvent{clock.now(), key, true});
}

void SdlHost::Impl::keyUp(const SDL_KeyboardEvent& k) {
  auto it = held.find(k.keysym.scancode);
  if (it == held.end()) return;
  keys.push_back(pc::KeyEvent{clock.now(), it->second, false});
  held.erase(it);
}

void SdlHost::Impl::releaseAll() {
  pc::Micros t = clock.now();
  for (const auto& [scancode, key] : held) keys.push_back(pc::KeyEvent{t, key, false});
  held.clear();
}

// Sleeps until `until` or until an event arrives, whichever is first.
void SdlHost::Impl::sleepUntil(pc::Micros until) {
  pc::Micros left = until - clock.now();
  if (left <= 0) return;
  if (left > kFineSleep) {
    pc::Micros block = std::min(left - kFineSleep / 2, kLongestSleep);
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>(block / 1000)) != 0) handle(e);
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(left));
  }
}

SdlHost::SdlHost(const WindowSetup& setup) : impl_(std::make_unique<Impl>()) {
  impl_->video.open(setup);
  impl_->audio.open();
}

SdlHost::~SdlHost() = default;

pc::Micros SdlHost::now() const { return impl_->clock.now(); }

void SdlHost::waitUntil(pc::Micros t) {
  Impl& m = *impl_;
  for (;;) {
    m.pump();
    pc::Micros again = m.video.maybePresent(t);
    if (m.clock.now() >= t) return;
    m.sleepUntil(std::min(t, again));
  }
}

void SdlHost::waitForInput(pc::Micros deadline) {
  Impl& m = *impl_;
  for (;;) {
    m.pump();
    if (!m.keys.empty() || m.clock.now() >= deadline) return;
    pc::Micros again = m.video.maybePresent(deadline);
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

void SdlHost::attachScreen(const pc::Screen& screen) { impl_->video.attach(screen); }

void SdlHost::sound(const pc::ToneSegment& segment) { impl_->audio.send(segment); }

void SdlHost::present() {
  if (impl_->video.needsPresent()) impl_->video.presentNow();
}

void SdlHost::setWindowSize(int width, int height) { impl_->video.setWindowSize(width, height); }

pc::RgbImage SdlHost::readBack() { return impl_->video.readBack(); }

}  // namespace host
