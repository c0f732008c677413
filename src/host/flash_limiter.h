// Reduced flashing: the background colour as shown changes at most three times a second.
// A filter of what a host presents; the game's screen, its sound, timing and random draws are
// untouched, so the run stays the same run. No SDL here.
#pragma once

#include "platform/host.h"

namespace host {

// The least time between two changes of the background as shown: three changes in any one
// second, with room for a frame's lateness (accessibility guidelines allow three flashes).
inline constexpr pc::Micros kMinFlashGap = 350000;

class FlashLimiter {
 public:
  // The background register to show at time `t` when the screen's is `wanted`: the one shown
  // before, until the last change is kMinFlashGap old.
  int shown(int wanted, pc::Micros t) {
    wanted_ = wanted;
    if (shown_ < 0 || (wanted != shown_ && t - changedAt_ >= kMinFlashGap)) {
      if (shown_ >= 0) changedAt_ = t;
      shown_ = wanted;
    }
    return shown_;
  }
  // When a change held back may be shown; kNever when none is waiting.
  pc::Micros nextChange() const {
    return wanted_ != shown_ ? changedAt_ + kMinFlashGap : pc::kNever;
  }

 private:
  int shown_ = -1;  // -1 before the first frame
  int wanted_ = -1;
  pc::Micros changedAt_ = -kMinFlashGap;
};

}  // namespace host
