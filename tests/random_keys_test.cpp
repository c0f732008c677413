// The soak's random player: one seed, one script, whichever compiler built it (the suite
// runs built with GCC and, under the sanitizers, with Clang: both must see these keys).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "soak/random_keys.h"

namespace {

// FNV-1a over every event's time, key and direction.
std::uint64_t fingerprint(const std::vector<pc::KeyEvent>& events) {
  std::uint64_t h = 14695981039346656037u;
  auto mix = [&h](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= 1099511628211u;
    }
  };
  for (const pc::KeyEvent& e : events) {
    mix(static_cast<std::uint64_t>(e.time));
    mix(static_cast<std::uint64_t>(e.key));
    mix(e.down ? 1 : 0);
  }
  return h;
}

TEST(RandomKeys, OneSeedGivesOneScriptOnEveryCompiler) {
  std::vector<pc::KeyEvent> keys = soak::randomKeys(3415, 0, 120'000'000, {true, true});
  EXPECT_EQ(keys.size(), 826u);
  EXPECT_EQ(fingerprint(keys), 4092641271467266884u);
  // The title menu never waits long for its P.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const pc::KeyEvent& a, const pc::KeyEvent& b) { return a.time < b.time; });
  pc::Micros last = 0;
  for (const pc::KeyEvent& e : keys) {
    if (e.key != 'P' || !e.down) continue;
    EXPECT_LE(e.time - last, soak::kMenuPressEvery);
    last = e.time;
  }
}

}  // namespace
