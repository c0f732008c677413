// The interpreter's pseudo-random numbers: a 24-bit linear congruential state.
#pragma once

#include <cstdint>

namespace pc {

class Random {
 public:
  // s = (s * 214013 + 1744579) mod 2^24; returns s / 2^24, in single precision.
  float randomUnit();
  // n as a 16-bit two's-complement number into bits 8 to 23; bits 0 to 7 are kept.
  void seedRandom(int n);
  std::uint32_t state() const { return state_; }

 private:
  std::uint32_t state_ = 5;
};

}  // namespace pc
