// Every pace of the game that the machine of the day set by its own speed, in one place.
// On a machine of today a pass of play or a loop of drawing takes microseconds, so each of
// these says how long the thing should take for the game to feel as it did. The machine's
// own timings (a turn of the delay loop, the speaker's queue, the key repeat) are in
// platform/pacing.h.
#pragma once

#include "platform/host.h"

namespace game {

// A pass of space combat, the same with sound on and off: half a clock tick, the length of
// the engine hum that every pass sounds, so the hum is one unbroken drone. At 36 passes a
// second a full fuel gauge lasts 17 s, an enemy shot from mid-screen lands in 0.27 s, the
// missile reaches the top in 0.4 s and a held key moves the ship 146 pixels a second.
inline constexpr pc::Micros kSpacePassPeriod = 27473;

// A pass of the base assault: the guards step 4 pixels and bombs fall 7 per pass, so one
// tick per pass (73 and 127 pixels a second) lets the player follow and dodge them.
inline constexpr pc::Micros kBasePassPeriod = 54945;

// Each letter of a big-letter banner appears after its click; the pause lets the player
// see the line build up letter by letter, as it did while the letter was printed, captured
// and stretched.
inline constexpr pc::Micros kBannerLetterPause = 40000;

// Each ring of an explosion (and of the ship lost in the base assault) stays this long, so
// the fifteen rings grow and vanish in about half a second: seen, without stalling play.
inline constexpr pc::Micros kExplosionRingPause = 16000;

// One step of the sector-cleared rings: the length of one of its tones, half a clock tick.
inline constexpr pc::Micros kSectorRingStep = 27473;

// The enemies' glide in: each of the 17 steps lasts as long as its 50 noise divisors.
inline constexpr pc::Micros kFlyInDivisorTime = 2000;
// With sound off there is no noise to take the time, so each glide step pauses this long.
inline constexpr pc::Micros kFlyInStepPause = 50 * kFlyInDivisorTime;
// One divisor of the rising sweep after the glide: a sweep of 21 divisors then lasts 21 ms,
// about what its loop took, and the 50 sweeps with their flashes about a second.
inline constexpr pc::Micros kFlyInSweepDivisorTime = 1000;

}  // namespace game
