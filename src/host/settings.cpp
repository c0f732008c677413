// The settings file: "name = value" lines, '#' or ';' comments; inih reads it.
#include "host/settings.h"

#include <ini.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "host/input_file.h"
#include "host/output_file.h"
#include "host/window_options.h"

namespace host {

namespace {

struct Reading {
  Settings settings;
  std::string error;  // the first problem
};

bool parseBool(std::string_view v, bool& out) {
  if (v == "true" || v == "yes" || v == "on" || v == "1") {
    out = true;
  } else if (v == "false" || v == "no" || v == "off" || v == "0") {
    out = false;
  } else {
    return false;
  }
  return true;
}

bool parseInt(std::string_view v, int low, int high, int& out) {
  if (v.empty() || v.size() > 5) return false;
  int n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  out = n;
  return true;
}

bool parseSize(std::string_view v, Settings& s) {
  size_t x = v.find('x');
  if (x == std::string_view::npos) return false;
  return parseInt(v.substr(0, x), kMinWindowWidth, kMaxWindowSide, s.width) &&
         parseInt(v.substr(x + 1), kMinWindowHeight, kMaxWindowSide, s.height);
}

// One "name = value" of the file; 0 stops inih at this line.
int take(void* user, const char* section, const char* name, const char* value) {
  auto& r = *static_cast<Reading*>(user);
  std::string_view n = name, v = value;
  Settings& s = r.settings;
  bool ok = true;
  if (*section != '\0') {
    r.error = "sections are not used";
    return 0;
  }
  if (n == "fullscreen") {
    ok = parseBool(v, s.fullscreen);
  } else if (n == "window") {
    ok = parseSize(v, s);
  } else if (n == "volume") {
    ok = parseInt(v, 0, kMaxVolume, s.volume);
  } else if (n == "mute") {
    ok = parseBool(v, s.mute);
  } else if (n == "reduce_flashing") {
    ok = parseBool(v, s.reduceFlashing);
  } else if (n == "key_left" || n == "key_right" || n == "key_fire") {
    (n == "key_left" ? s.keyLeft : n == "key_right" ? s.keyRight : s.keyFire) = v;
  } else {
    r.error = "unknown setting '" + std::string(n) + "'";
    return 0;
  }
  if (!ok) r.error = "bad " + std::string(n) + " '" + std::string(v) + "'";
  return ok ? 1 : 0;
}

}  // namespace

std::string settingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/quastrell/settings.ini";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return std::string(home) + "/.config/quastrell/settings.ini";
  return "";
}

bool readSettings(const std::string& path, Settings& settings, std::string& error,
                  bool* unreadable) {
  settings = Settings{};
  if (unreadable != nullptr) *unreadable = false;
  std::string text, reason;
  bool missing = false;
  if (!readInputFile(path, kMaxSettingsBytes, text, reason, &missing)) {
    if (missing) return true;  // none yet: the defaults
    if (unreadable != nullptr) *unreadable = true;
    error = readError("settings file", path, reason);
    return false;
  }
  Reading r;
  int line = ini_parse_string(text.c_str(), take, &r);
  if (line == 0) {
    settings = r.settings;
    return true;
  }
  error = "settings file '" + path + "' line " + std::to_string(line) + ": " +
          (r.error.empty() ? "expected \"name = value\"" : r.error);
  for (char& c : error) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';  // one plain line
  }
  return false;
}

std::string formatSettings(const Settings& s) {
  auto yes = [](bool b) { return b ? "true" : "false"; };
  std::ostringstream out;
  out << "# quastrell's settings, kept when the game ends; the command line wins for its run.\n"
      << "fullscreen = " << yes(s.fullscreen) << "\n"
      << "window = " << s.width << "x" << s.height << "\n"
      << "volume = " << s.volume << "\n"
      << "mute = " << yes(s.mute) << "\n"
      << "# Extra keys for the ship by their SDL names (A, Space, Left Shift...); empty: none.\n"
      << "key_left = " << s.keyLeft << "\n"
      << "key_right = " << s.keyRight << "\n"
      << "key_fire = " << s.keyFire << "\n"
      << "# The fly-in's flashes kept to 3 changes a second.\n"
      << "reduce_flashing = " << yes(s.reduceFlashing) << "\n";
  return out.str();
}

bool writeSettings(const std::string& path, const Settings& settings, std::string& error) {
  std::error_code made;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), made);
  if (made) {
    error = writeError("settings", path, made.message());
    return false;
  }
  std::string reason;
  if (!writeWholeFile(path, formatSettings(settings), reason)) {
    error = writeError("settings", path, reason);
    return false;
  }
  return true;
}

}  // namespace host
