// Key scripts: the keys of a run as text, read by the runner and the window's --replay, and
// written by the window's --record. One event per line, "T KEY" (pressed and released at T)
// or "T1-T2 KEY" (held from T1 to T2), times in virtual seconds, '#' starting a comment; a
// script may also say where the run starts and ends ("clock HH:MM:SS", "until T").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace replay {

// What a key file may say besides its keys, each at most once: "clock HH:MM:SS", the time of
// day at virtual second 0, and "until T", where the run ends.
struct ScriptSettings {
  std::optional<int> clockStart;
  std::optional<pc::Micros> until;
};

// The largest time a script or an option may name: about 31 years of virtual time, far
// beyond any run, and far from where microseconds would overflow.
inline constexpr pc::Micros kMaxSeconds = 1'000'000'000;

// The largest key file taken: 16 MiB holds some 560,000 presses as the window records them
// (30 bytes a line), a day of restless play. The shortest line ("1 8\n", 4 bytes) makes two
// 16-byte events, so a run's keys take at most 8 times this in memory, and 12 times while
// they are sorted: about 200 MB for the largest file, refused above it in one line.
inline constexpr std::size_t kMaxKeyFileBytes = 16 << 20;

// Parses a non-negative decimal number of seconds ("12", "0.25", "3.") to microseconds,
// rounded to the nearest one. False for anything else (signs, exponents, nan, too big).
bool parseSeconds(std::string_view text, pc::Micros& out);
// The key that a script names: a printable character as typed, or a key name (any case).
// False when there is no such key.
bool parseKeyName(std::string_view name, int& key);

// Parses one key event line ("T KEY" or "T1-T2 KEY"; '#' starts a comment). Appends 0, 1 or
// 2 events (blank and comment lines give none). False with `error` naming the problem.
bool parseKeyLine(const std::string& line, std::vector<pc::KeyEvent>& out, std::string& error);
// Parses a whole key file's text; errors name the line number. Its clock and until lines go
// to `settings`; without it they are errors.
bool parseKeyScript(const std::string& text, std::vector<pc::KeyEvent>& out, std::string& error,
                    ScriptSettings* settings = nullptr);
// Parses "HH:MM:SS" to seconds since midnight.
bool parseClock(std::string_view text, int& seconds);
// A whole number of one or two digits from `first` to `last`, or -1.
int boundedNumber(std::string_view digits, int first, int last);
// The name a script gives a key ("" for a key it cannot name).
std::string keyName(int key);
// Seconds with six decimals: the microsecond, exactly as parseSeconds reads it back.
std::string formatSeconds(pc::Micros t);
// A key script of `events` (presses each followed by their release, in time order, as the
// window's host gives them) with a clock line and an until line: replayed by quastrell-run
// it is the same run.
std::string formatKeyScript(const std::vector<pc::KeyEvent>& events, int clockStart,
                            pc::Micros until);

}  // namespace replay
