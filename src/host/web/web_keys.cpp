// KeyboardEvent.code and .key to the platform's key codes.
#include "host/web/web_keys.h"

#include <array>
#include <utility>

#include "platform/host.h"

namespace host::web {

namespace {

using Name = std::pair<std::string_view, int>;

// Looked up by code, so NumpadDecimal gives '.' even when NumLock is off and the browser's key
// says "Delete".
constexpr std::array<Name, 6> kKeypadOthers = {{{"NumpadEnter", pc::kKeyEnter},
                                                {"NumpadDecimal", '.'},
                                                {"NumpadAdd", '+'},
                                                {"NumpadSubtract", '-'},
                                                {"NumpadMultiply", '*'},
                                                {"NumpadDivide", '/'}}};

// Matched against key, not code. A space normally arrives as " " and is taken as a character
// before this table is reached; "Spacebar" is the name older browsers give.
constexpr std::array<Name, 15> kNamed = {{{"Enter", pc::kKeyEnter},
                                          {"Escape", pc::kKeyEscape},
                                          {"Backspace", pc::kKeyBackspace},
                                          {"Tab", pc::kKeyTab},
                                          {"ArrowLeft", pc::kKeyLeft},
                                          {"ArrowRight", pc::kKeyRight},
                                          {"ArrowUp", pc::kKeyUp},
                                          {"ArrowDown", pc::kKeyDown},
                                          {"Home", pc::kKeyHome},
                                          {"End", pc::kKeyEnd},
                                          {"PageUp", pc::kKeyPageUp},
                                          {"PageDown", pc::kKeyPageDown},
                                          {"Insert", pc::kKeyInsert},
                                          {"Delete", pc::kKeyDelete},
                                          {"Spacebar", pc::kKeySpace}}};

// Names must match exactly, case included. 0 means not found, so no table entry may map to 0.
int lookUp(std::string_view name, const auto& table) {
  for (const auto& [n, key] : table) {
    if (n == name) return key;
  }
  return 0;
}

// "Numpad0" to "Numpad9": the keypad's digits.
int keypadDigit(std::string_view code) {
  constexpr std::string_view kPrefix = "Numpad";
  // Exactly seven characters pass, which leaves "NumpadAdd" to the table. Failure is -1 because 0
  // is a real digit.
  if (code.size() != kPrefix.size() + 1 || code.substr(0, kPrefix.size()) != kPrefix) return -1;
  char c = code.back();
  return c >= '0' && c <= '9' ? c - '0' : -1;
}

// "F1" to "F12".
int functionKey(std::string_view key) {
  if (key.size() < 2 || key.size() > 3 || key[0] != 'F') return 0;
  int n = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return 0;
    // "F12" gives 1, then 12, and so kKeyF1 + 11: the function key codes must be consecutive. At
    // most two digits get here, so n cannot overflow.
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 12 ? pc::kKeyF1 + n - 1 : 0;
}

}  // namespace

// The keypad is tried first, since "Numpad7" may come with key "7" or "Home" and would otherwise
// lose its keypad code. A result of 0 makes WebHost::keyDown ignore the press.
int translateKey(std::string_view code, std::string_view key) {
  if (int digit = keypadDigit(code); digit >= 0) return pc::kKeyPad0 + digit;
  if (int k = lookUp(code, kKeypadOthers)) return k;
  if (key.size() == 1) {
    auto c = static_cast<unsigned char>(key[0]);
    return c >= ' ' && c < 127 ? c : 0;
  }
  if (int k = lookUp(key, kNamed)) return k;
  return functionKey(key);
}

}  // namespace host::web
