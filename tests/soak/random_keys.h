// Random play for long runs: a seeded stream of key events such as a restless player would
// type: taps and holds of 4, 6 and 8, P to start again after a game over, now and then S,
// and keys the game ignores. Never E, which would end the program. The same seed gives the
// same keys whatever compiler built it.
#pragma once

#include <random>
#include <vector>

#include "platform/host.h"

namespace soak {

struct KeyMix {
  bool soundOff = false;  // let S through (sound stays off for the rest of the run)
  bool play = true;       // false: no 4, 6, 8 or arrows, only the menu's P and other keys
};

// The longest the player leaves the title menu waiting for its P.
inline constexpr pc::Micros kMenuPressEvery = 5'000'000;

// Events from virtual time `from` to `until`, each key pressed and released.
inline std::vector<pc::KeyEvent> randomKeys(unsigned seed, pc::Micros from, pc::Micros until,
                                            KeyMix mix = {}) {
  static constexpr int kIgnored[] = {'1',
                                     '2',
                                     '5',
                                     '9',
                                     'x',
                                     'Q',
                                     ' ',
                                     pc::kKeyF1,
                                     0x1b,
                                     '\r',
                                     pc::kKeyUp,
                                     pc::kKeyDown,
                                     pc::kKeyPad0 + 5,
                                     pc::kKeyF12};
  static constexpr int kArrows[] = {pc::kKeyLeft, pc::kKeyRight, pc::kKeyUp};
  std::mt19937 random(seed);
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  auto between = [&](pc::Micros low, pc::Micros high) {
    return low + static_cast<pc::Micros>(random() % static_cast<unsigned>(high - low));
  };
  std::vector<pc::KeyEvent> out;
  auto press = [&](int key, pc::Micros down, pc::Micros up) {
    out.push_back({down, key, true});
    out.push_back({up, key, false});
  };
  // Each draw in a statement of its own: the order in which a call's arguments are worked
  // out is the compiler's, so two draws in one argument list give GCC and Clang different
  // scripts from one seed.
  for (pc::Micros t = from + between(20'000, 600'000); t < until; t += between(20'000, 600'000)) {
    int roll = static_cast<int>(random() % 100);
    if (!mix.play && roll < 80) roll = 80 + roll % 10;
    if (roll < 45) {
      press("468"[random() % 3], t, t);  // a tap
    } else if (roll < 55) {
      int key = "46"[random() % 2];
      press(key, t, t + between(100'000, 1'000'000));  // held, repeating
    } else if (roll < 75) {
      press('8', t, t + between(100'000, 3'000'000));  // fire whenever the missile is back
    } else if (roll < 80) {
      int key = kArrows[random() % 3];
      press(key, t, t + between(0, 500'000));  // the keypad's arrows
    } else if (roll < 88) {
      press(chance(50) ? 'p' : 'P', t, t);
    } else if (roll < 89 && mix.soundOff) {
      press(chance(50) ? 's' : 'S', t, t);
    } else {
      int key = kIgnored[random() % std::size(kIgnored)];
      press(key, t, t + between(0, 300'000));
    }
  }
  // And P every few seconds whatever else comes, so that a game over never waits at the
  // title menu for long (P does nothing in play).
  for (pc::Micros t = from + kMenuPressEvery; t < until; t += kMenuPressEvery) press('P', t, t);
  return out;
}

}  // namespace soak
