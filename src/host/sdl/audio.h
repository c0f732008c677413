// The speaker through an SDL audio device: segments of the speaker's timeline go to SDL's
// audio thread under a lock, and its callback renders them a little behind the game's clock
// (the wall clock less the game's pauses). Muting and the volume touch only what is heard.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/sdl/block_pacer.h"
#include "host/sdl/wall_clock.h"
#include "host/synth.h"
#include "platform/host.h"

namespace host {

// Before SDL starts: a PulseAudio server is asked for a buffer that wakes it rarely.
void askForTheSoundServersBuffer();

class Audio {
 public:
  explicit Audio(const WallClock& clock) : clock_(clock) {}
  ~Audio();
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // Starts SDL's audio and opens the device; without one, says so in one line on standard
  // error and stays silent. Until then what is sent waits for it (the window shows its first
  // frame first).
  void open();
  bool opened() const { return state_ != State::Waiting; }
  // One more stretch of the speaker's timeline.
  void send(const pc::ToneSegment& segment);
  // Closes the device after a while without sound (called as the host pumps its events).
  void idle();
  // An output device went away: if it is ours, play goes on without sound.
  void deviceRemoved(SDL_AudioDeviceID which);
  // The game's clock is the wall clock less `offset`; while paused nothing sounds.
  void follow(pc::Micros offset) { offset_ = offset; }
  // Paused, the device is closed (its thread would go on playing silence); what was still
  // to come plays on from where it stood when play goes on.
  void pause(bool paused);
  // Forgets every stretch sent so far (the run went back in time): the device starts afresh.
  void restart() { closeDevice(); }
  // What is heard: 0 (silent) to 1.
  void setGain(float gain) { gain_ = gain; }
  // QUASTRELL_STATS: how far behind the game's clock the sound played, and the nearest the
  // end of a block came to the game's clock when it was rendered (one line, if it sounded).
  void printStats() const;

 private:
  enum class State { Waiting, Usable, Silent };
  bool openDevice();
  void closeDevice(bool keepTheSound = false);
  static void SDLCALL callback(void* user, Uint8* stream, int len);
  void fill(float* out, int count);
  pc::Micros gameNow() const { return clock_.now() - offset_; }

  const WallClock& clock_;
  std::atomic<pc::Micros> offset_{0};
  std::atomic<float> gain_{1};
  bool paused_ = false;
  // `inbox` is shared with the audio thread; the rest belongs to it once it runs.
  SDL_AudioDeviceID device_ = 0;
  State state_ = State::Waiting;  // Usable: a device opened once and has not gone away since
  bool closedByPause_ = false;
  pc::Micros soundUntil_ = 0;  // the end of the last segment sent
  std::mutex inboxMutex_;
  std::vector<pc::ToneSegment> inbox_;
  std::vector<pc::ToneSegment> arrived_;  // taken from the inbox by the callback
  SpeakerSynth synth_;
  BlockPacer pacer_;
  std::atomic<pc::Micros> delay_{0}, nearest_{pc::kNever};
  std::vector<float> scratch_;
};

}  // namespace host
