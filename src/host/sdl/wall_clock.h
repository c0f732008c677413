// The host's clock: microseconds of the steady clock since the host started.
#pragma once

#include <chrono>

#include "platform/host.h"

namespace host {

class WallClock {
 public:
  pc::Micros now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace host
