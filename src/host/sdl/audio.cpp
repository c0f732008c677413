// The speaker through SDL audio. All of the game runs on the main thread; the device's
// callback runs on SDL's audio thread and sees only the segments handed over under a lock.
#include "host/sdl/audio.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

namespace {

// Samples per audio callback: 1024 at 48 kHz is 21.3 ms, so that the sound is rendered
// 27.3 ms behind the game's clock with kAudioMargin, within 30 ms. Each block wakes SDL's
// audio thread and the sound server a few times: with 256-sample blocks in play the two
// cost four times as much (see docs/window.md for the figures).
constexpr int kAudioBlock = 1024;
// Where the audio clock has strayed this far from the game's, the sound jumps to catch up
// (the device stalled); a smaller drift is taken up a sample per block.
constexpr pc::Micros kAudioResync = 50000;
constexpr pc::Micros kAudioSlack = 1500;
// After this long without sound the audio device is closed, so that its thread stops
// waking up while the game waits at a menu; the next sound opens it again.
constexpr pc::Micros kAudioIdleClose = 2000000;
// Segments kept for the audio thread at most (should its callbacks stop coming).
constexpr size_t kInboxLimit = 1 << 16;

// ALSA's library writes its own complaints to standard error when there is no sound card
// (nine lines before ours). SDL loads it at run time; loaded here first, its one error
// handler for the whole process is given one that says nothing, and SDL then uses the same
// loaded library. Without ALSA there is nothing to quieten.
void errorHandlerThatSaysNothing(const char*, int, const char*, int, const char*, ...) {}

void quietenAlsa() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  static void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);  // kept for the run
  if (alsa == nullptr) return;
  auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (setHandler != nullptr) setHandler(errorHandlerThatSaysNothing);
}

}  // namespace

Audio::~Audio() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

void Audio::open() {
  if (state_ != State::Waiting) return;
  quietenAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || (!paused_ && !openDevice())) {
    std::fprintf(stderr, "quastrell: no audio device: %s; playing silently\n", SDL_GetError());
    state_ = State::Silent;
    inbox_.clear();
    return;
  }
  state_ = State::Usable;
  closedByPause_ = paused_;
}

bool Audio::openDevice() {
  SDL_AudioSpec want{}, have{};
  want.freq = kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = kAudioBlock;
  want.callback = callback;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device_ == 0) return false;
  renderDelay_ = static_cast<pc::Micros>(have.samples) * 1000000 / kSampleRate + kAudioMargin;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

// Once the device is closed its thread is gone, and the synthesiser starts afresh; or,
// closed for a pause, it goes on where it stopped when the device opens again (the game's
// clock stood still meanwhile).
void Audio::closeDevice(bool keepTheSound) {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  if (keepTheSound) return;
  synth_ = SpeakerSynth();
  synced_ = false;
  inbox_.clear();
}

void Audio::send(const pc::ToneSegment& segment) {
  if (state_ == State::Silent) return;
  soundUntil_ = std::max(soundUntil_, segment.end);
  if (state_ == State::Usable && device_ == 0 && !paused_ && !openDevice()) {
    state_ = State::Silent;
    inbox_.clear();
    return;
  }
  std::lock_guard<std::mutex> lock(inboxMutex_);
  if (inbox_.size() >= kInboxLimit) {
    inbox_.erase(inbox_.begin(), inbox_.begin() + kInboxLimit / 2);
  }
  inbox_.push_back(segment);
}

void Audio::idle() {
  if (device_ != 0 && !paused_ && gameNow() > soundUntil_ + kAudioIdleClose) closeDevice();
}

void Audio::pause(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (paused && device_ != 0) {
    closeDevice(true);
    closedByPause_ = true;
  } else if (!paused && (closedByPause_ || !inbox_.empty())) {  // sound waits for the device
    closedByPause_ = false;
    if (state_ == State::Usable && !openDevice()) {
      state_ = State::Silent;
      inbox_.clear();
    }
  }
}

void Audio::deviceRemoved(SDL_AudioDeviceID which) {
  if (which == device_ && device_ != 0) {
    closeDevice();  // play goes on without sound
    state_ = State::Silent;
  }
}

void SDLCALL Audio::callback(void* user, Uint8* stream, int len) {
  auto* self = static_cast<Audio*>(user);
  self->fill(reinterpret_cast<float*>(stream), len / static_cast<int>(sizeof(float)));
}

// Renders the block that is heard next: the synthesiser's clock runs renderDelay behind the
// game's, held there against the drift between the device's clock and the steady clock.
void Audio::fill(float* out, int count) {
  arrived_.clear();
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    std::swap(arrived_, inbox_);
  }
  for (const pc::ToneSegment& s : arrived_) synth_.add(s);
  double target = static_cast<double>(gameNow() - renderDelay_) * kSampleRate / 1e6;
  double error = static_cast<double>(cursor_) - target;
  if (!synced_ || std::abs(error) > kAudioResync * kSampleRate / 1e6) {
    cursor_ = std::llround(target);
    synced_ = true;
    drift_ = error = 0;
  }
  drift_ = 0.9 * drift_ + 0.1 * error;
  double slack = kAudioSlack * kSampleRate / 1e6;
  int n = count < 2 ? count : count + (drift_ > slack ? -1 : drift_ < -slack ? 1 : 0);
  scratch_.resize(static_cast<size_t>(std::max(n, 1)));
  synth_.render(cursor_, scratch_.data(), n);
  cursor_ += n;
  float gain = gain_;
  for (int i = 0; i < count; ++i) {
    out[i] = gain * scratch_[static_cast<size_t>(std::min(i, n - 1))];
  }
  synth_.dropBefore(static_cast<pc::Micros>(static_cast<double>(cursor_) * 1e6 / kSampleRate));
}

}  // namespace host
