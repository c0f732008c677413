// The browser's keys as the platform sees them: the keypad by where its keys are (their
// code), every other key by what it means (its key), so that the keypad's digits reach the
// game whatever the browser's Num Lock says and other keys follow the keyboard's layout.
#pragma once

#include <string_view>

namespace host::web {

// A platform KeyCode or printable character, or 0 for a key the game has no use for
// (modifiers, media keys, characters beyond ASCII).
int translateKey(std::string_view code, std::string_view key);

}  // namespace host::web
