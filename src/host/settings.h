// The window program's remembered settings: one small INI file in
// $XDG_CONFIG_HOME/quastrell/ (~/.config/quastrell/ when it is unset), read with inih and
// written whole or not at all. No SDL here.
#pragma once

#include <cstddef>
#include <string>

namespace host {

inline constexpr int kMaxVolume = 10;  // the volume goes from 0 to this, in even steps
// The largest settings file read: a few hundred bytes as we write it, with room for a
// player's comments.
inline constexpr std::size_t kMaxSettingsBytes = 64 << 10;

struct Settings {
  bool fullscreen = false;
  int width = 960, height = 720;  // the window outside fullscreen
  int volume = kMaxVolume;
  bool mute = false;
  std::string keyLeft, keyRight, keyFire;  // extra keys for the ship, "" for none
  bool reduceFlashing = false;
  bool operator==(const Settings&) const = default;
};

// Where the file is: "" when neither XDG_CONFIG_HOME nor HOME says.
std::string settingsPath();
// Reads the file into `settings`. A missing file is no error (the defaults). A broken one
// gives false with a one-line `error` naming the line, and the defaults; `unreadable` says
// when it could not be read at all (not a regular file, too large).
bool readSettings(const std::string& path, Settings& settings, std::string& error,
                  bool* unreadable = nullptr);
// The file's text.
std::string formatSettings(const Settings& settings);
// Writes the file whole or not at all (a temporary file beside it, renamed into place),
// making its folder when needed. False with a one-line `error`.
bool writeSettings(const std::string& path, const Settings& settings, std::string& error);

}  // namespace host
