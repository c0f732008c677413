// The speaker through SDL audio. All of the game runs on the main thread; the device's
// callback runs on SDL's audio thread and sees only the segments handed over under a lock.
#include "host/sdl/audio.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// Samples per audio callback through PulseAudio (or another server for its clients): 256 at
// 48 kHz, 5.3 ms. How often the server and SDL's audio thread wake is set by the buffer asked
// of the server below, not by the block, and the block is most of the delay.
constexpr int kServerBlock = 256;
// Straight to a device (ALSA, SDL's dummy driver...) each block wakes SDL's audio thread:
// 1024 samples, 21.3 ms, 47 times a second, played 27.3 ms behind the game's clock.
constexpr int kDeviceBlock = 1024;
// PulseAudio hands out its buffer in requests larger than a block, so SDL calls for two
// blocks at once, one of them up to 8.5 ms before its time (measured), and the game's own
// steps may run a millisecond late: through it the blocks are placed this much further behind
// the game's clock than kAudioMargin alone, so that none reaches past what the game has made:
// 5.3 + 6 + 8 = 19.3 ms behind the game's clock.
constexpr pc::Micros kServerCallbacksEarly = 8000;
// The buffer asked of a PulseAudio server (its client library's PULSE_LATENCY_MSEC, unless
// the player has set that): the server asks for a quarter of it at a time, so this sets how
// often it and SDL's audio thread wake, 100 times a second here instead of 190 with the
// buffer of one 1024-sample block. The sound is heard the buffer's three quarters later than
// it is rendered (docs/window.md has the figures).
constexpr const char* kPulseBufferMs = "40";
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

void askForTheSoundServersBuffer() { setenv("PULSE_LATENCY_MSEC", kPulseBufferMs, 0); }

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
  const char* driver = SDL_GetCurrentAudioDriver();
  bool server = driver != nullptr && std::strcmp(driver, "pulseaudio") == 0;
  want.samples = server ? kServerBlock : kDeviceBlock;
  want.callback = callback;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device_ == 0) return false;
  pacer_.opened(static_cast<pc::Micros>(have.samples) * 1000000 / kSampleRate,
                kAudioMargin + (server ? kServerCallbacksEarly : 0));
  delay_ = pacer_.delay();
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
  pacer_.forget();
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

void Audio::printStats() const {
  if (nearest_ == pc::kNever) return;
  std::fprintf(stderr,
               "quastrell: sound played %.1f ms behind the game's clock; the nearest a block's "
               "end came to it: %.1f ms\n",
               static_cast<double>(delay_) / 1e3, static_cast<double>(nearest_) / 1e3);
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

// Renders the block that is heard next, where the pacer places it on the timeline.
void Audio::fill(float* out, int count) {
  arrived_.clear();
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    std::swap(arrived_, inbox_);
  }
  for (const pc::ToneSegment& s : arrived_) synth_.add(s);
  pc::Micros wall = clock_.now(), game = wall - offset_;
  BlockPacer::Block b = pacer_.next(wall, game, count);
  if (b.silent) {
    std::fill(out, out + count, 0.0f);
    return;
  }
  pc::Micros end =
      static_cast<pc::Micros>(static_cast<double>(b.from + b.length) * 1e6 / kSampleRate);
  nearest_ = std::min(nearest_.load(std::memory_order_relaxed), game - end);
  scratch_.resize(static_cast<size_t>(std::max(b.length, 1)));
  synth_.render(b.from, scratch_.data(), b.length);
  float gain = gain_;
  for (int i = 0; i < count; ++i) {
    out[i] = gain * scratch_[static_cast<size_t>(std::min(i, b.length - 1))];
  }
  synth_.dropBefore(end);
}

}  // namespace host
