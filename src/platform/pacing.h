// The machine's own timings: how long a turn of the delay loop lasts, the room in the
// speaker's queue and the keyboard's typematic. The paces the game sets itself are in
// game/pacing.h.
#pragma once

#include "platform/host.h"

namespace pc {

// One turn of the empty counting loop that the game uses for its delays. The intro line's
// 6000 turns then stand for three seconds, the phase banners' 5000 for two and a half.
inline constexpr Micros kBusyWaitTurn = 500;

// Room in the speaker's queue, in tones and notes. The title tune's 78 notes must be taken
// at once so that the menu is read while it plays; 128 leaves room for the clicks still
// sounding before it.
inline constexpr int kSoundQueueSize = 128;

// Typematic repeat of a held key: the first repeat this long after the press, then one per
// period, each going in only while the key is still held when the game reads the keyboard.
// The delay is as short as a tap: a key let go within 50 ms gives one key, so a tapped "4"
// moves the ship one step, and a key held longer repeats within two passes of play (two
// passes are 54.9 ms), so a held key moves the ship at once and on every pass, fast enough
// to dodge a shot that lands a quarter of a second after it is fired. The period (50 a
// second) is shorter than the shortest pass of play (27.5 ms), and a repeat waits until the
// previous one was read, so a held key has a key waiting at every pass: the ship moves once a
// pass, evenly, and stops the moment the key is let go. A key tapped at a screen that then
// stands without reading the keyboard (the instructions before the intro line) gives that
// screen its key and nothing more, however short the delay.
inline constexpr Micros kKeyRepeatDelay = 50000;
inline constexpr Micros kKeyRepeatPeriod = 20000;

}  // namespace pc
