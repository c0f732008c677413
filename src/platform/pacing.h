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

// Typematic repeat of a held key: the first repeat after this delay, then one per period.
// The period (50 a second) is shorter than the shortest pass of play (27.5 ms), and a repeat
// waits until the previous one was read, so a held key has a key waiting at every pass: the
// ship moves once a pass, evenly, and stops the moment the key is let go.
inline constexpr Micros kKeyRepeatDelay = 250000;
inline constexpr Micros kKeyRepeatPeriod = 20000;

}  // namespace pc
