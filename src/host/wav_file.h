// The speaker's sound as a WAV file (48 kHz, mono, 16-bit), written as the run goes on, so
// that a run of any length keeps only the sound around the present in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/output_file.h"
#include "host/synth.h"
#include "platform/host.h"

namespace host {

class WavFile {
 public:
  // The most samples a WAV file holds: its sizes are 32-bit, the header counts 36 bytes.
  static constexpr std::int64_t kMaxSamples = (UINT32_MAX - 36) / 2;
  // Whether the sound from time 0 to `end` fits in a WAV file.
  static bool holds(pc::Micros end);

  // Opens `path` and writes the header. `until` is the latest the sound can end (kNever
  // when that is not known): the header of a file that cannot be rewritten at the end (a
  // FIFO, a device) gives the length up to there, or, without one, the largest length, as
  // streaming tools do. False with `reason`.
  bool open(const std::string& path, pc::Micros until, std::string& reason);
  // One more stretch of the speaker's timeline, in the order the speaker sends them.
  void add(const pc::ToneSegment& segment);
  // Writes the sound that nothing still to come can change: every stretch sent from now on
  // starts at or after `settled`.
  void settle(pc::Micros settled);
  // Writes the rest of the sound up to `end`, sets the header's sizes to what was written and
  // finishes the file. False with `reason`; nothing is then left of the file (a device or a
  // FIFO keeps what it was given).
  bool finish(pc::Micros end, std::string& reason);

 private:
  void flushSamples();

  TimelineRenderer renderer_;
  OutputFile file_;
  std::vector<std::int16_t> samples_;  // rendered, not yet written
  std::string bytes_;
  bool tooLong_ = false;
};

}  // namespace host
