// The window program's remembered settings: one small text file in
// $XDG_CONFIG_HOME/quastrell/ (~/.config/quastrell/ when it is unset) of "name = value"
// lines. The file is the player's as much as ours: a line we cannot use is reported and
// ignored, never lost; when the player changes something, only the lines of what changed are
// rewritten, every other line (comments, names we do not know, bad lines) stays as it was.
// No SDL here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

inline constexpr int kMaxVolume = 10;  // the volume goes from 0 to this, in even steps
// The largest settings file read: a few hundred bytes as we write it, with room for a
// player's comments.
inline constexpr std::size_t kMaxSettingsBytes = 64 << 10;
// Of a file's bad lines, this many are reported one by one, the rest in one line.
inline constexpr int kSettingsProblemsShown = 5;

struct Settings {
  bool fullscreen = false;
  int width = 960, height = 720;  // the window outside fullscreen
  int volume = kMaxVolume;
  bool mute = false;
  std::string keyLeft, keyRight, keyFire;  // extra keys for the ship, "" for none
  bool reduceFlashing = false;
  bool operator==(const Settings&) const = default;
};

// A line that could not be used: its number (from 1) and what is wrong with it, with any
// input it names quoted.
struct SettingsProblem {
  int line = 0;
  std::string what;
};

// A settings file as it was read: its values over the defaults, and its lines.
struct SettingsFile {
  Settings values;
  std::vector<std::string> lines;  // every line as it was, without its line end
  bool endsInNewline = true;       // the last line had its '\n'
  std::vector<SettingsProblem> problems;
  // Each setting a line names, with that line's number: the good line that gave its value,
  // else the first bad one of its name.
  std::vector<std::pair<std::string, int>> namedAt;
  // The number of the line that gave `name` its value (a bad line of that name when none
  // did); 0 when no line names it.
  int lineOf(std::string_view name) const;
};

// Where the file is: "" when neither XDG_CONFIG_HOME nor HOME says (a relative
// XDG_CONFIG_HOME is ignored, as the XDG rules say).
std::string settingsPath();

// The file's text as lines: blank lines and '#' or ';' comments, "name = value" (spaces
// anywhere around either), each of the settings at most once. Every other line is a problem.
SettingsFile parseSettings(std::string_view text);

enum class SettingsRead {
  kRead,        // read (problems in `file.problems`)
  kMissing,     // no file yet: the defaults
  kNotAFile,    // a folder, a FIFO, a device: the defaults for this run, left alone
  kUnreadable,  // a file that cannot be read at all (too large, no permission)
};
// Reads the file through the one reader; `error` says why for the last two.
SettingsRead readSettings(const std::string& path, SettingsFile& file, std::string& error);

// The file's text with `now` in it: the line of each setting whose value differs from what
// the file says is rewritten in place (a setting the file does not name is added at the end),
// every other line is kept byte for byte. A file with no lines gets the whole commented file.
std::string updatedSettings(const SettingsFile& file, const Settings& now);
// The commented file of `settings` that a new file starts as.
std::string formatSettings(const Settings& settings);

// Writes `text` whole or not at all (a temporary file beside it, renamed into place),
// making its folder when needed. False with a one-line `error`.
bool writeSettings(const std::string& path, std::string_view text, std::string& error);

// Renames a file that cannot be read out of the way, to a name beside it that nothing has
// ("settings.ini.unreadable", then ".unreadable.2"...); false with `error`.
bool moveAside(const std::string& path, std::string& movedTo, std::string& error);

// The lines that report a file's problems: one each, the first kSettingsProblemsShown of
// them, then one for the rest.
std::vector<std::string> problemLines(const std::string& path, const SettingsFile& file);

}  // namespace host
