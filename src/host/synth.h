// The speaker's sound: a square wave following the timeline, each edge placed at its exact
// sub-sample time as a band-limited step, then a small speaker's response (high-pass near
// 100 Hz, low-pass near 5 kHz) and DC removal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace host {

inline constexpr int kSampleRate = 48000;

class SpeakerSynth {
 public:
  SpeakerSynth();
  // One more stretch of the timeline (see pc::ToneSegment for overlaps).
  void add(const pc::ToneSegment& segment);
  // Renders `count` samples starting at sample `first` (sample n is at time n / 48000 s of
  // the timeline's clock). Calls must follow one another: first = previous first + count.
  void render(std::int64_t first, float* out, int count);
  // Forgets segments that end before `t` (the audio thread has played past them).
  void dropBefore(pc::Micros t);

 private:
  struct Impl;
  std::vector<pc::ToneSegment> segments_;
  // filter and band-limited-step state
  std::vector<float> pending_;  // step residues still to be added, from the current sample on
  double phase_ = 0;
  double level_ = 0;
  double hp1_ = 0, hp2_ = 0, lp_ = 0, dcIn_ = 0, dcOut_ = 0;
  std::int64_t nextSample_ = 0;
};

// Renders the whole timeline to 48 kHz mono 16-bit PCM from time 0 to `end`.
std::vector<std::int16_t> renderTimeline(const std::vector<pc::ToneSegment>& timeline,
                                         pc::Micros end);
// Writes a WAV file whole or not at all; false with `error` on failure.
bool writeWav(const std::string& path, const std::vector<std::int16_t>& samples,
              std::string& error);

}  // namespace host
