// The real machine: the game's waits sleep on the wall clock, pumping SDL's events (keys,
// game controllers, the window's changes, the audio device's) and presenting the screen when
// there is time. The game's own clock is PacedHost's.
#include "host/sdl/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <vector>

#include "host/sdl/audio.h"
#include "host/sdl/keys.h"
#include "host/sdl/pad.h"
#include "host/sdl/stats.h"
#include "host/sdl/video.h"
#include "host/sdl/wall_clock.h"
#include "host/settings.h"

namespace host {

namespace {

// Longest single sleep: a signal or a closed window is noticed by then at the latest.
constexpr pc::Micros kLongestSleep = 100000;
// How long a change of the volume stays shown over the picture.
constexpr pc::Micros kVolumeShown = 1500000;
// The audio device opens once the first frame is shown (opening it takes as long as showing
// the window, up to a few tens of milliseconds with a sound server), or after this long
// without one (the window starts hidden): the first sound waits for it in the meantime.
constexpr pc::Micros kAudioOpensAtLatest = 250000;

// How long the line that says the game is rewinding stays after the last step.
constexpr pc::Micros kRewindShown = 300000;

const std::vector<std::string> kPausedNotice = {"PAUSED", "", "Esc or Pause: play on",
                                                "Start or Back on a pad: play on",
                                                "Q: quit to the desktop"};
// Paused where the player takes over a game caught up to (resumed, rewound): any key goes on.
const std::vector<std::string> kTakeOverNotice = {
    "PAUSED", "", "Any key: play on", "Backspace held: rewind", "Q: quit to the desktop"};

// SDL itself, shut down after everything made with it is gone.
struct SdlSession {
  SdlSession() {
    askForTheSoundServersBuffer();
    startVideo();
  }
  ~SdlSession() { SDL_Quit(); }
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;
};

// Seconds since midnight, local time, now.
int timeOfDayNow() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) % 86400;
}

// What is heard at a volume of 0 to 10: by the square, so that each step sounds alike.
float gainOf(int volume, bool muted) {
  float v = static_cast<float>(volume) / kMaxVolume;
  return muted ? 0.0f : v * v;
}

}  // namespace

struct SdlHost::Impl {
  explicit Impl(SdlHost& h) : host(h) {}

  SdlHost& host;
  // In the order they are made; they go in the reverse order.
  SdlSession session;
  WallClock clock;
  FrameStats stats;
  Video video{clock, stats};
  Audio audio{clock};
  Pads pads;

  std::map<SDL_Scancode, int> held;  // keys down, as they were translated when pressed
  std::map<SDL_Keycode, int> bound;  // the player's own keys for the ship
  int volume = kMaxVolume;
  bool muted = false;
  std::vector<PadAction> padActions;
  const pc::Screen* gameScreen = nullptr;
  pc::Screen blank;                       // shown under a question before the game starts
  std::vector<pc::ToneSegment> caughtUp;  // the sound of a game catching up, for later
  bool anyKeyGoesOn = false;              // paused where the player took over

  ~Impl() {
    if (!stats.on()) return;
    stats.print(clock.now());
    audio.printStats();
  }

  void pump();
  void handle(const SDL_Event& e);
  void windowEvent(Uint8 event);
  void keyDown(const SDL_KeyboardEvent& k);
  void keyUp(const SDL_KeyboardEvent& k);
  void pause();
  void resume();
  void rewind(bool down);
  bool windowKey(const SDL_KeyboardEvent& k);
  void setVolume(int v, bool mute);
  void sleepUntil(pc::Micros until);
};

void SdlHost::Impl::pump() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
  audio.idle();
}

void SdlHost::Impl::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:  // the window closed, or SIGINT / SIGTERM
      host.endRun();
      break;
    case SDL_WINDOWEVENT:
      windowEvent(e.window.event);
      break;
    case SDL_KEYDOWN:
      if (e.key.repeat == 0) keyDown(e.key);  // the platform repeats held keys itself
      break;
    case SDL_KEYUP:
      keyUp(e.key);
      break;
    case SDL_MOUSEMOTION:
      video.pointerAt(e.motion.x, e.motion.y);
      break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
      padActions.clear();
      pads.handle(e, host.paused(), padActions);
      for (const PadAction& a : padActions) {
        if (a.kind == PadAction::Key) host.playerKey(a.key, a.down);
        if (a.kind == PadAction::Pause) pause();
        if (a.kind == PadAction::Resume) resume();
        if (a.kind == PadAction::Rewind) rewind(a.down);
      }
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

void SdlHost::Impl::windowEvent(Uint8 event) {
  if (event == SDL_WINDOWEVENT_CLOSE) host.endRun();
  // Play stops while the player is elsewhere: the keyboard went to another window, or this
  // one cannot be seen.
  if (event == SDL_WINDOWEVENT_FOCUS_LOST || event == SDL_WINDOWEVENT_MINIMIZED ||
      event == SDL_WINDOWEVENT_HIDDEN) {
    pause();
  }
  if (event == SDL_WINDOWEVENT_LEAVE) video.pointerAt(-1, -1);
  video.windowEvent(event);
}

// The window's own keys whatever the game is doing: fullscreen, muting, the volume. True when
// the key was one of them.
bool SdlHost::Impl::windowKey(const SDL_KeyboardEvent& k) {
  SDL_Keycode sym = k.keysym.sym;
  bool alt = (k.keysym.mod & KMOD_ALT) != 0;
  if (sym == SDLK_F11 ||
      (alt && (sym == SDLK_RETURN || k.keysym.scancode == SDL_SCANCODE_KP_ENTER))) {
    video.toggleFullscreen();
    return true;
  }
  if (sym == SDLK_m) {
    setVolume(volume, !muted);
    return true;
  }
  if (sym == SDLK_MINUS || sym == SDLK_KP_MINUS || sym == SDLK_EQUALS || sym == SDLK_KP_PLUS) {
    bool up = sym == SDLK_EQUALS || sym == SDLK_KP_PLUS;
    setVolume(std::clamp(volume + (up ? 1 : -1), 0, kMaxVolume), false);
    return true;
  }
  return false;
}

void SdlHost::Impl::keyDown(const SDL_KeyboardEvent& k) {
  SDL_Keycode sym = k.keysym.sym;
  if (windowKey(k)) return;
  if (sym == SDLK_BACKSPACE) {
    rewind(true);
    return;
  }
  if (host.rewinding()) return;
  if (anyKeyGoesOn && host.paused() && sym != SDLK_q) {
    resume();
    return;
  }
  if (sym == SDLK_PAUSE || sym == SDLK_ESCAPE) {
    if (host.paused()) {
      resume();
    } else {
      pause();
    }
    return;
  }
  if (sym == SDLK_q && host.paused()) {
    host.endRun();
    return;
  }
  auto binding = bound.find(sym);
  int key = binding != bound.end() ? binding->second : translateKey(k.keysym);
  if (key == 0 || held.count(k.keysym.scancode) != 0 || host.paused()) return;
  held[k.keysym.scancode] = key;
  host.playerKey(key, true);
}

void SdlHost::Impl::keyUp(const SDL_KeyboardEvent& k) {
  if (k.keysym.sym == SDLK_BACKSPACE) rewind(false);
  auto it = held.find(k.keysym.scancode);
  if (it == held.end()) return;
  host.playerKey(it->second, false);
  held.erase(it);
}

void SdlHost::Impl::pause() {
  if (host.paused()) return;
  held.clear();
  pads.forgetHeld();
  host.PacedHost::pause();
  audio.pause(true);
  video.setPauseNotice(kPausedNotice);
  video.setPlaying(false);
}

// Held, the game steps back through the moments kept, paused and silent; let go, it goes on
// from the moment shown (the game starts again and catches up to it).
void SdlHost::Impl::rewind(bool down) {
  if (down && !host.rewinding()) {
    host.rewindKey(true);
    if (!host.rewinding()) return;  // nothing kept to step back to
    held.clear();
    pads.forgetHeld();
    audio.pause(true);
    video.setPauseNotice({});
    video.setPlaying(false);
    anyKeyGoesOn = false;
  } else if (!down && host.rewinding()) {
    host.rewindKey(false);
  }
}

void SdlHost::Impl::resume() {
  if (!host.paused() || host.rewinding()) return;
  anyKeyGoesOn = false;
  host.PacedHost::resume();
  audio.follow(host.clock().offset());
  audio.pause(false);
  video.setPauseNotice({});
  video.setPlaying(true);
}

void SdlHost::Impl::setVolume(int v, bool mute) {
  volume = v;
  muted = mute;
  audio.setGain(gainOf(volume, muted));
  std::string line = muted
                         ? "Sound off (M: on)"
                         : "Volume " + std::to_string(volume) + " of " + std::to_string(kMaxVolume);
  video.showBriefly({line}, clock.now() + kVolumeShown);
}

// Sleeps until `until` or until an event arrives, whichever is first. SDL's wait counts whole
// milliseconds: rounded up, a wait wakes once, less than a millisecond after its end, instead
// of twice to end on the microsecond. The game's clock does not move with it; only when its
// next step is shown is up to a millisecond later.
void SdlHost::Impl::sleepUntil(pc::Micros until) {
  pc::Micros left = until == pc::kNever ? pc::kNever : until - clock.now();
  if (left <= 0) return;
  pc::Micros block = std::min(left, kLongestSleep);
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, static_cast<int>((block + 999) / 1000)) != 0) handle(e);
}

SdlHost::SdlHost(const WindowSetup& setup)
    : PacedHost(setup.clockStart >= 0 ? setup.clockStart : timeOfDayNow()),
      impl_(std::make_unique<Impl>(*this)) {
  Impl& m = *impl_;
  m.video.open(setup);
  m.pads.open();
  m.volume = std::clamp(setup.volume, 0, kMaxVolume);
  m.muted = setup.muted;
  m.audio.setGain(gainOf(m.volume, m.muted));
  const std::pair<const std::string*, int> bindings[] = {
      {&setup.left, pc::kKeyLeft}, {&setup.right, pc::kKeyRight}, {&setup.fire, pc::kKeyUp}};
  for (const auto& [name, key] : bindings) {
    if (int sym = sdlKeyFromName(*name); sym != 0) m.bound[sym] = key;
  }
}

SdlHost::~SdlHost() = default;

int SdlHost::ask(const std::vector<std::string>& lines) {
  Impl& m = *impl_;
  if (m.gameScreen == nullptr) {
    m.blank.setGraphicsMode();
    m.video.attach(m.blank);
  }
  m.video.setPauseNotice(lines);
  m.video.setPlaying(false);
  int answer = 0;
  while (answer == 0) {
    m.video.maybePresent(pc::kNever);
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>(kLongestSleep / 1000)) == 0) continue;
    switch (e.type) {
      case SDL_QUIT:
        answer = kAnswerClosed;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) answer = kAnswerClosed;
        m.video.windowEvent(e.window.event);
        break;
      case SDL_KEYDOWN:
        if (e.key.repeat == 0 && !m.windowKey(e.key)) answer = static_cast<int>(e.key.keysym.sym);
        break;
      case SDL_CONTROLLERBUTTONDOWN:
        if (e.cbutton.button == SDL_CONTROLLER_BUTTON_START) answer = kAnswerStart;
        if (e.cbutton.button == SDL_CONTROLLER_BUTTON_BACK) answer = kAnswerBack;
        break;
      case SDL_CONTROLLERDEVICEADDED:
      case SDL_CONTROLLERDEVICEREMOVED:
        m.padActions.clear();
        m.pads.handle(e, true, m.padActions);
        break;
      default:
        break;
    }
  }
  m.video.setPauseNotice({});
  m.video.setPlaying(true);
  return answer;
}

void SdlHost::setReduceFlashing(bool on) { impl_->video.setReduceFlashing(on); }

void SdlHost::showRewind(const pc::Screen* picture) {
  Impl& m = *impl_;
  m.video.attach(picture != nullptr ? *picture : *m.gameScreen);
  m.video.showBriefly({"<< Rewinding: let go to stop"}, m.clock.now() + kRewindShown);
}

// The game caught up: its screen shown, paused with the notice, and the sound that was to
// go on from this moment handed to the device (nothing of the run left behind plays).
void SdlHost::handedOver() {
  Impl& m = *impl_;
  m.held.clear();
  m.pads.forgetHeld();
  m.audio.pause(true);
  m.audio.restart();
  for (pc::ToneSegment s : m.caughtUp) {
    if (s.end <= now()) continue;
    s.start = std::max(s.start, now());
    m.audio.send(s);
  }
  m.caughtUp.clear();
  m.caughtUp.shrink_to_fit();
  m.audio.follow(clock().offset());
  if (m.gameScreen != nullptr) m.video.attach(*m.gameScreen);
  m.video.showBriefly({}, 0);
  m.video.setPauseNotice(kTakeOverNotice);
  m.video.setPlaying(false);
  m.anyKeyGoesOn = true;
  m.video.presentNow();
}

pc::Micros SdlHost::wallNow() const { return impl_->clock.now(); }

void SdlHost::takeEvents() { impl_->pump(); }

void SdlHost::rest(pc::Micros until) {
  Impl& m = *impl_;
  m.audio.follow(clock().offset());  // the clock may have slipped
  pc::Micros again = m.video.maybePresent(until);
  if (!m.audio.opened() && (m.video.framesShown() > 0 || m.clock.now() > kAudioOpensAtLatest)) {
    m.audio.open();
  }
  m.sleepUntil(std::min(until, again));
}

void SdlHost::attachScreen(const pc::Screen& screen) {
  impl_->gameScreen = &screen;
  watchScreen(screen);
  if (!rewinding()) impl_->video.attach(screen);
}

// Catching up, the sound is kept (what still sounds when the player takes over is played
// then); the stretches that have ended by the game's time are let go as it goes.
void SdlHost::sound(const pc::ToneSegment& segment) {
  Impl& m = *impl_;
  if (!catchingUp()) {
    m.audio.send(segment);
    return;
  }
  constexpr size_t kKeptWhileCatchingUp = 4096;
  if (m.caughtUp.size() >= kKeptWhileCatchingUp) {
    pc::Micros t = now();
    std::erase_if(m.caughtUp, [t](const pc::ToneSegment& s) { return s.end <= t; });
  }
  m.caughtUp.push_back(segment);
}

void SdlHost::present() {
  if (impl_->video.needsPresent()) impl_->video.presentNow();
}

WindowSetup SdlHost::state() const {
  WindowSetup s;
  s.fullscreen = impl_->video.fullscreen();
  impl_->video.windowedSize(s.width, s.height);
  s.volume = impl_->volume;
  s.muted = impl_->muted;
  return s;
}

void SdlHost::setWindowSize(int width, int height) { impl_->video.setWindowSize(width, height); }

pc::RgbImage SdlHost::readBack() { return impl_->video.readBack(); }

int sdlKeyFromName(const std::string& name) {
  if (name.empty()) return 0;
  SDL_Keycode k = SDL_GetKeyFromName(name.c_str());
  return k == SDLK_UNKNOWN ? 0 : static_cast<int>(k);
}

}  // namespace host
