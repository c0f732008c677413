// The settings file: "name = value" lines, '#' or ';' comments, read and rewritten line by
// line so that nothing the player wrote is lost.
#include "host/settings.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/input_file.h"
#include "host/output_file.h"
#include "host/quoted.h"
#include "host/window_options.h"

namespace host {

namespace {

// The kind picks both the parser in take() and the formatter in valueText(), so a new kind needs a
// case in each.
enum class Kind { kBool, kSize, kVolume, kKey };

struct Named {
  std::string_view name;
  Kind kind;
};

// Every setting, in the order a new file lists them.
constexpr Named kSettings[] = {
    {"fullscreen", Kind::kBool}, {"window", Kind::kSize},   {"volume", Kind::kVolume},
    {"mute", Kind::kBool},       {"key_left", Kind::kKey},  {"key_right", Kind::kKey},
    {"key_fire", Kind::kKey},    {"reduce_flashing", Kind::kBool},
};

// Matches the exact, case-sensitive name. The pointer is into the constant table, so it stays
// valid for the whole run; nullptr means no such setting.
const Named* find(std::string_view name) {
  for (const Named& n : kSettings) {
    if (n.name == name) return &n;
  }
  return nullptr;
}

// Only these lower-case spellings count: "True" is refused. `out` is left alone on failure, so a
// bad line keeps the value held before it.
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

// Digits only: a sign, a space or an empty value is refused. The limit of five characters keeps n
// at 99999 or less, so the sum cannot overflow before the range check; "007" passes as 7.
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

// Splits at the first 'x': "960x720" gives 960 and 720, while "960x720x2" fails because "720x2" is
// not a number. Both halves must pass before either is stored, so a half-good size never changes
// just the width.
bool parseSize(std::string_view v, int& width, int& height) {
  size_t x = v.find('x');
  if (x == std::string_view::npos) return false;
  int w = 0, h = 0;
  if (!parseInt(v.substr(0, x), kMinWindowWidth, kMaxWindowSide, w) ||
      !parseInt(v.substr(x + 1), kMinWindowHeight, kMaxWindowSide, h)) {
    return false;
  }
  width = w;
  height = h;
  return true;
}

// The field of a setting of its kind (a const one of a const Settings).
template <class S>
auto& boolOf(S& s, std::string_view name) {
  // Any name but the first two falls through to reduceFlashing, so a new kBool setting needs its
  // own branch here; the same goes for kKey settings in keyOf().
  return name == "fullscreen" ? s.fullscreen : name == "mute" ? s.mute : s.reduceFlashing;
}

template <class S>
auto& keyOf(S& s, std::string_view name) {
  return name == "key_left" ? s.keyLeft : name == "key_right" ? s.keyRight : s.keyFire;
}

// Takes `value` for the setting; "" or what is wrong with it.
std::string take(const Named& n, std::string_view value, Settings& s) {
  std::string bad = "bad " + std::string(n.name) + " " + host::quoted(value) + ": expected ";
  switch (n.kind) {
    case Kind::kBool:
      return parseBool(value, boolOf(s, n.name)) ? "" : bad + "true or false (yes/no, on/off, 1/0)";
    case Kind::kSize:
      return parseSize(value, s.width, s.height)
                 ? ""
                 : bad + "WxH from " + std::to_string(kMinWindowWidth) + "x" +
                       std::to_string(kMinWindowHeight) + " to " + std::to_string(kMaxWindowSide) +
                       "x" + std::to_string(kMaxWindowSide);
    case Kind::kVolume:
      return parseInt(value, 0, kMaxVolume, s.volume)
                 ? ""
                 : bad + "0 to " + std::to_string(kMaxVolume);
    case Kind::kKey:
      // Any text is accepted, the empty one too, so a key's first line is always a good one and
      // later lines of that name are reported as repeats.
      keyOf(s, n.name) = value;  // SDL knows the names: the window program checks them
      return "";
  }
  return "";
}

// The setting's value as a line gives it.
std::string valueText(const Named& n, const Settings& s) {
  switch (n.kind) {
    case Kind::kBool:
      return boolOf(s, n.name) ? "true" : "false";
    case Kind::kSize:
      return std::to_string(s.width) + "x" + std::to_string(s.height);
    case Kind::kVolume:
      return std::to_string(s.volume);
    case Kind::kKey:
      return keyOf(s, n.name);
  }
  return "";
}

// '\r' counts as blank, so a file with "\r\n" line ends parses the same: splitting at '\n' leaves
// the '\r' at the end of each line.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A setting named by a line so far: the line that holds, and whether it is a good one.
struct Seen {
  // Views the name in kSettings, not the line's text, so it outlives the parsed line.
  std::string_view name;
  int line;
  bool good;
};

// One line; "" or what is wrong with it.
std::string parseLine(std::string_view line, int number, std::vector<Seen>& seen,
                      Settings& values) {
  line = trimmed(line);
  // A comment mark counts only at the start of a line. In "volume = 5 # loud" the value is "5 #
  // loud", which is refused.
  if (line.empty() || line[0] == '#' || line[0] == ';') return "";
  if (line[0] == '[') return "sections are not used, got " + host::quoted(line);
  size_t eq = line.find('=');
  // With no '=' this takes the whole line, as substr() cuts npos to the length; the check below
  // then rejects it.
  std::string_view name = trimmed(line.substr(0, eq));
  if (eq == std::string_view::npos || name.empty())
    return "expected \"name = value\", got " + host::quoted(line);
  const Named* n = find(name);
  if (n == nullptr) return "unknown setting " + host::quoted(name);
  // Looked up before take() runs, so that a repeat of a good line is turned away before it can
  // change the value.
  auto at = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.name == n->name; });
  if (at != seen.end() && at->good) {
    return "a second " + std::string(n->name) + " line (line " + std::to_string(at->line) +
           " holds)";
  }
  // Only the first '=' separates: in "key_fire = =" the value is "=".
  std::string wrong = take(*n, trimmed(line.substr(eq + 1)), values);
  if (at == seen.end()) {
    seen.push_back({n->name, number, wrong.empty()});
  } else if (wrong.empty()) {
    *at = {n->name, number, true};  // the first good line holds, not a bad one before it
  }
  return wrong;
}

}  // namespace

// Line numbers start at 1, so 0 is free to mean "not named".
int SettingsFile::lineOf(std::string_view name) const {
  for (const auto& [n, line] : namedAt) {
    if (n == name) return line;
  }
  return 0;
}

std::string settingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An unset, empty or relative value falls through to HOME, which must be absolute as well.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/quastrell/settings.ini";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return std::string(home) + "/.config/quastrell/settings.ini";
  return "";
}

SettingsFile parseSettings(std::string_view text) {
  SettingsFile file;
  file.endsInNewline = text.empty() || text.back() == '\n';
  size_t start = 0;
  // A final '\n' ends the last line and starts no new one: "a\nb\n" and "a\nb" both give two
  // lines, and only endsInNewline tells them apart.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    file.lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<Seen> seen;
  for (size_t i = 0; i < file.lines.size(); ++i) {
    std::string_view line = file.lines[i];
    // Only the view is shortened: the stored line keeps the mark, so it is written back with the
    // rest of that line.
    if (i == 0 && line.substr(0, 3) == "\xef\xbb\xbf") line.remove_prefix(3);  // a UTF-8 mark
    int number = static_cast<int>(i) + 1;
    if (std::string wrong = parseLine(line, number, seen, file.values); !wrong.empty())
      file.problems.push_back({number, std::move(wrong)});
  }
  // Copied only after the last line, since a later good line may still replace an earlier bad one.
  for (const Seen& s : seen) file.namedAt.emplace_back(s.name, s.line);
  return file;
}

SettingsRead readSettings(const std::string& path, SettingsFile& file, std::string& error) {
  // Cleared first, so every result but kRead leaves the caller with the defaults and no lines.
  file = SettingsFile{};
  std::string text, reason;
  bool missing = false;
  if (readInputFile(path, kMaxSettingsBytes, text, reason, &missing)) {
    file = parseSettings(text);
    return SettingsRead::kRead;
  }
  if (missing) return SettingsRead::kMissing;
  error = readError("settings file", path, reason);
  struct stat st;
  // Both results carry `error`; the file's type only decides which is returned. When stat() itself
  // fails the answer is kUnreadable.
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? SettingsRead::kNotAFile
                                                              : SettingsRead::kUnreadable;
}

std::string formatSettings(const Settings& s) {
  auto line = [&s](std::string_view name) {
    // find() is not checked for nullptr here, so each name passed below must be in kSettings.
    return std::string(name) + " = " + valueText(*find(name), s) + "\n";
  };
  return "# quastrell's settings, kept when the game ends; the command line wins for its run.\n" +
         line("fullscreen") + line("window") + line("volume") + line("mute") +
         "# Extra keys for the ship by their SDL names (A, Space, Left Shift...); empty: none.\n" +
         line("key_left") + line("key_right") + line("key_fire") +
         "# The fly-in's flashes kept to 3 changes a second.\n" + line("reduce_flashing");
}

std::string updatedSettings(const SettingsFile& file, const Settings& now) {
  if (file.lines.empty()) return formatSettings(now);
  std::vector<std::string> lines = file.lines;
  bool added = false;
  for (const Named& n : kSettings) {
    std::string value = valueText(n, now);
    // Compared with the values as parsed, which are the defaults where a line was bad. A bad
    // "volume = 99" therefore stays while the volume is still 10, and is overwritten once the
    // player sets 7.
    if (value == valueText(n, file.values)) continue;
    std::string line = std::string(n.name) + " = " + value;
    if (int at = file.lineOf(n.name); at > 0) {
      // Lines are replaced in place or added at the end, never inserted or removed, so the numbers
      // from lineOf() stay right throughout the loop.
      lines[static_cast<size_t>(at - 1)] = line;
    } else {
      lines.push_back(line);
      added = true;
    }
  }
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    // A last line without its '\n' is kept that way unless a line was added, in which case the
    // text ends in one.
    if (i + 1 < lines.size() || file.endsInNewline || added) text += '\n';
  }
  return text;
}

bool writeSettings(const std::string& path, std::string_view text, std::string& error) {
  std::error_code made;
  // A folder that already exists is no error, so this can run before every write.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), made);
  if (made) {
    error = writeError("settings", path, made.message());
    return false;
  }
  std::string reason;
  if (!writeWholeFile(path, text, reason)) {
    error = writeError("settings", path, reason);
    return false;
  }
  return true;
}

// Tries "<path>.unreadable", then ".unreadable.2" up to ".unreadable.100". On success `movedTo`
// holds the name used; after a failure it holds just the last one tried.
bool moveAside(const std::string& path, std::string& movedTo, std::string& error) {
  constexpr int kTries = 100;
  for (int i = 1; i <= kTries; ++i) {
    movedTo = path + ".unreadable";
    if (i > 1) {  // '.' a char: "." + a number makes GCC 12 at -O3 warn falsely (bug 105329)
      movedTo += '.';
      movedTo += std::to_string(i);
    }
    // Never over a file already there (an earlier one moved aside).
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, movedTo.c_str(), RENAME_NOREPLACE) == 0)
      return true;
    if (errno == EEXIST) continue;
    // link() also refuses a name that exists, so this way keeps the promise not to overwrite; its
    // EEXIST moves on to the next name below.
    if (errno == EINVAL && link(path.c_str(), movedTo.c_str()) == 0) {
      // A file system without that kind of rename: a second name, then the first goes.
      if (unlink(path.c_str()) == 0) return true;
      // The first name could not be removed, so the second is taken away again. That unlink() may
      // change errno, and the message must give the first failure.
      int kept = errno;
      unlink(movedTo.c_str());
      errno = kept;
    } else if (errno == EEXIST) {
      continue;
    }
    // Any other failure would not be cured by another name, so the search ends here with errno
    // still telling why.
    break;
  }
  error = "cannot move " + host::quoted(path) + " aside: " + std::strerror(errno);
  return false;
}

std::vector<std::string> problemLines(const std::string& path, const SettingsFile& file) {
  std::vector<std::string> out;
  std::string where = "settings file " + host::quoted(path);
  for (const SettingsProblem& p : file.problems) {
    // With 8 problems, five are listed and the sixth pass adds "3 more"; with exactly 5 the loop
    // ends first and no summary is added.
    if (static_cast<int>(out.size()) == kSettingsProblemsShown) {
      size_t rest = file.problems.size() - out.size();
      out.push_back(where + ": " + std::to_string(rest) + " more bad lines ignored");
      break;
    }
    out.push_back(where + " line " + std::to_string(p.line) + ": " + p.what + "; ignored");
  }
  return out;
}

}  // namespace host
