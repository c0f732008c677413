// The interpreter's pseudo-random numbers: a 24-bit linear congruential generator.
#include "platform/random.h"

namespace pc {

namespace {
constexpr std::uint32_t kStateMask = 0xFFFFFF;
constexpr std::uint64_t kMultiplier = 214013;
constexpr std::uint64_t kIncrement = 1744579;
constexpr float kStateRange = 16777216.0f;
}  // namespace

float Random::randomUnit() {
  state_ = static_cast<std::uint32_t>((state_ * kMultiplier + kIncrement) & kStateMask);
  // Every 24-bit value is exact in single precision, and so is its quotient by 2^24.
  return static_cast<float>(state_) / kStateRange;
}

void Random::seedRandom(int n) {
  auto word = static_cast<std::uint16_t>(n);  // two's complement, low 16 bits
  state_ = (static_cast<std::uint32_t>(word) << 8) | (state_ & 0xFF);
}

}  // namespace pc
