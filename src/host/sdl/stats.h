// QUASTRELL_STATS=1: figures of the run, one line on standard error at its end.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace host {

class FrameStats {
 public:
  // On when QUASTRELL_STATS is set to something other than "" or "0".
  FrameStats();
  bool on() const { return on_; }
  // Brackets one presentation: `now` on the host's clock.
  void beforePresent();
  void afterPresent(pc::Micros now);
  // The line: run time, frames, CPU per frame, first frame, peak memory.
  void print(pc::Micros now) const;

 private:
  bool on_ = false;
  std::uint64_t frames_ = 0;
  pc::Micros firstPresent_ = -1;        // on the host's clock
  std::int64_t firstPresentEpoch_ = 0;  // microseconds since 1970, to compare with a launcher's
  double presentSeconds_ = 0;           // this thread's CPU time spent presenting
  double cpuBefore_ = 0;
};

}  // namespace host
