// The game a player left in the middle: its run kept as a key script in the player's state
// folder, $XDG_STATE_HOME/quastrell/ (~/.local/state/quastrell/ when it is unset), so that the
// next start can offer to go on with it. Read through the one reader, written through the one
// writer (whole or not at all). The key script's own text is the caller's. No SDL here.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// The first line of a kept run: a file without it is not ours.
inline constexpr const char* kSavedRunHeader = "# quastrell: a game to go on with";
// A kept run's size at most: a key script's limit.
inline constexpr std::size_t kMaxSavedRunBytes = 16 << 20;

// Where the kept run is: "" when neither XDG_STATE_HOME nor HOME says.
std::string savedRunPath();
// The key script kept at `path` ("" when none is kept); false with a one-line `error` when
// the file cannot be read or is not a kept run.
bool readSavedRun(const std::string& path, std::string& script, std::string& error);
// Keeps `script` at `path`, making its folder when needed; false with a one-line `error`.
bool keepRun(const std::string& path, const std::string& script, std::string& error);
// Nothing is kept any more (a finished game, or the player chose to start afresh).
void forgetRun(const std::string& path);

}  // namespace host
