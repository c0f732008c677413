// Key scripts: one event per line, "T KEY" (pressed and released at T) or "T1-T2 KEY" (held
// from T1 to T2). Times are virtual seconds; '#' starts a comment. A script may also say
// where the run starts and ends: "clock HH:MM:SS" and "until T". The window program
// writes such scripts of the runs it records.
#include "replay/key_script.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "host/quoted.h"

namespace replay {

using host::quoted;

namespace {

struct NamedKey {
  std::string_view name;
  int key;
};

constexpr NamedKey kNamedKeys[] = {
    {"left", pc::kKeyLeft},
    {"right", pc::kKeyRight},
    {"up", pc::kKeyUp},
    {"down", pc::kKeyDown},
    {"enter", pc::kKeyEnter},
    {"return", pc::kKeyEnter},
    {"esc", pc::kKeyEscape},
    {"escape", pc::kKeyEscape},
    {"space", pc::kKeySpace},
    {"tab", pc::kKeyTab},
    {"backspace", pc::kKeyBackspace},
    {"home", pc::kKeyHome},
    {"end", pc::kKeyEnd},
    {"pgup", pc::kKeyPageUp},
    {"pageup", pc::kKeyPageUp},
    {"pgdn", pc::kKeyPageDown},
    {"pagedown", pc::kKeyPageDown},
    {"ins", pc::kKeyInsert},
    {"insert", pc::kKeyInsert},
    {"del", pc::kKeyDelete},
    {"delete", pc::kKeyDelete},
    {"hash", '#'},  // '#' itself starts a comment
};

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A number of 1 or 2 digits from `first` to `last` inclusive, with no leading zero, or -1.
int smallNumber(std::string_view digits, int first, int last) {
  if (digits.size() == 2 && digits[0] == '0') return -1;
  return boundedNumber(digits, first, last);
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isBlank(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !isBlank(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

}  // namespace

bool parseSeconds(std::string_view text, pc::Micros& out) {
  size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return false;
  auto allDigits = [](std::string_view d) {
    return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!allDigits(whole) || !allDigits(fraction)) return false;
  pc::Micros seconds = 0;
  for (char c : whole) {
    seconds = seconds * 10 + (c - '0');
    if (seconds > kMaxSeconds) return false;
  }
  // Microseconds from the first six decimals, rounded by the seventh.
  pc::Micros micros = 0;
  for (size_t i = 0; i < 6; ++i)
    micros = micros * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  if (fraction.size() > 6 && fraction[6] >= '5') ++micros;
  out = seconds * 1'000'000 + micros;
  return out <= kMaxSeconds * 1'000'000;
}

bool parseKeyName(std::string_view name, int& key) {
  if (name.size() == 1) {
    unsigned char c = static_cast<unsigned char>(name[0]);
    if (c < 0x21 || c > 0x7e) return false;
    key = c;
    return true;
  }
  std::string lower = lowered(name);
  std::string_view l = lower;
  if (l.size() > 2 && l.substr(0, 2) == "kp") {
    int n = smallNumber(l.substr(2), 0, 9);
    if (n < 0 || l.size() != 3) return false;
    key = pc::kKeyPad0 + n;
    return true;
  }
  if (l.size() > 1 && l[0] == 'f') {
    int n = smallNumber(l.substr(1), 1, 12);
    if (n < 0) return false;
    key = pc::kKeyF1 + n - 1;
    return true;
  }
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == l) {
      key = k.key;
      return true;
    }
  }
  return false;
}

bool parseKeyLine(const std::string& line, std::vector<pc::KeyEvent>& out, std::string& error) {
  std::string_view text = line;
  text = text.substr(0, text.find('#'));
  std::vector<std::string_view> w = words(text);
  if (w.empty()) return true;
  if (w.size() != 2) {
    std::string_view all(w.front().data(),
                         static_cast<size_t>(w.back().data() - w.front().data()) + w.back().size());
    error = "expected \"T KEY\" or \"T1-T2 KEY\", got " + quoted(all);
    return false;
  }
  std::string_view times = w[0];
  size_t dash = times.find('-');
  std::string_view first = times.substr(0, dash);
  std::string_view last = dash == std::string_view::npos ? first : times.substr(dash + 1);
  pc::Micros down = 0, up = 0;
  if (!parseSeconds(first, down) || !parseSeconds(last, up)) {
    error = "bad time " + quoted(times);
    return false;
  }
  if (up < down) {
    error = "key released before it is pressed in " + quoted(times);
    return false;
  }
  int key = 0;
  if (!parseKeyName(w[1], key)) {
    error = "unknown key " + quoted(w[1]);
    return false;
  }
  out.push_back({down, key, true});
  out.push_back({up, key, false});
  return true;
}

int boundedNumber(std::string_view digits, int first, int last) {
  if (digits.empty() || digits.size() > 2) return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n >= first && n <= last ? n : -1;
}

bool parseClock(std::string_view text, int& seconds) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
  int h = boundedNumber(text.substr(0, 2), 0, 23);
  int m = boundedNumber(text.substr(3, 2), 0, 59);
  int s = boundedNumber(text.substr(6, 2), 0, 59);
  if (h < 0 || m < 0 || s < 0) return false;
  seconds = h * 3600 + m * 60 + s;
  return true;
}

namespace {

// A "clock HH:MM:SS" or "until T" line: true when `line` is one (with `error` set when it is
// bad), false when it is not.
bool parseSetting(const std::string& line, ScriptSettings* settings, std::string& error) {
  std::string_view text = line;
  std::vector<std::string_view> w = words(text.substr(0, text.find('#')));
  if (w.empty() || (w[0] != "clock" && w[0] != "until")) return false;
  bool clock = w[0] == "clock";
  if (settings == nullptr) {
    error = "a " + std::string(w[0]) + " line is not taken here";
  } else if (w.size() != 2) {
    error = clock ? "expected \"clock HH:MM:SS\"" : "expected \"until T\"";
  } else if (clock ? settings->clockStart.has_value() : settings->until.has_value()) {
    error = "a second " + std::string(w[0]) + " line";
  } else if (clock) {
    int seconds = 0;
    if (parseClock(w[1], seconds)) {
      settings->clockStart = seconds;
    } else {
      error = "bad clock " + quoted(w[1]) + ": expected HH:MM:SS";
    }
  } else {
    pc::Micros t = 0;
    if (parseSeconds(w[1], t)) {
      settings->until = t;
    } else {
      error = "bad until " + quoted(w[1]) + ": expected seconds";
    }
  }
  return true;
}

}  // namespace

bool parseKeyScript(const std::string& text, std::vector<pc::KeyEvent>& out, std::string& error,
                    ScriptSettings* settings) {
  // At most two events a line: room for them at once, not twice as much by doubling.
  out.reserve(out.size() + 2 * static_cast<size_t>(std::count(text.begin(), text.end(), '\n') + 1));
  size_t start = 0;
  for (int number = 1; start <= text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    std::string message;
    if (parseSetting(line, settings, message) ? !message.empty()
                                              : !parseKeyLine(line, out, message)) {
      error = "line " + std::to_string(number) + ": " + message;
      return false;
    }
    start = end + 1;
  }
  return true;
}

std::string keyName(int key) {
  if (key > ' ' && key < 0x7f && key != '#') return std::string(1, static_cast<char>(key));
  if (key >= pc::kKeyPad0 && key <= pc::kKeyPad9) return "kp" + std::to_string(key - pc::kKeyPad0);
  if (key >= pc::kKeyF1 && key <= pc::kKeyF12) {
    std::string name(1, 'f');  // not "f" + ...: GCC 12 at -O3 warns falsely of it (bug 105329)
    name += std::to_string(key - pc::kKeyF1 + 1);
    return name;
  }
  for (const NamedKey& k : kNamedKeys) {
    if (k.key == key) return std::string(k.name);  // the first, shortest name of each
  }
  return "";
}

std::string formatSeconds(pc::Micros t) {
  std::string micros = std::to_string(t % 1'000'000);
  return std::to_string(t / 1'000'000) + "." + std::string(6 - micros.size(), '0') + micros;
}

std::string formatKeyScript(const std::vector<pc::KeyEvent>& events, int clockStart,
                            pc::Micros until) {
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", clockStart / 3600 % 24, clockStart / 60 % 60,
                clockStart % 60);
  std::string out = "clock " + std::string(clock) + "\n";
  // Each press with its release, in the order of the presses; a key still held at the end
  // goes up just after it, where the run no longer sees it.
  for (size_t i = 0; i < events.size(); ++i) {
    const pc::KeyEvent& down = events[i];
    if (!down.down || down.time > until) continue;
    pc::Micros up = until + 1;
    for (size_t j = i + 1; j < events.size(); ++j) {
      if (events[j].key == down.key) {
        if (!events[j].down && events[j].time <= until) up = events[j].time;
        break;
      }
    }
    std::string name = keyName(down.key);
    if (name.empty()) continue;
    out += formatSeconds(down.time) + "-" + formatSeconds(up) + " " + name + "\n";
  }
  return out + "until " + formatSeconds(until) + "\n";
}

}  // namespace replay
