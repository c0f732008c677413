// SDL's keys as the platform names them: the keypad by position, named keys, and characters
// as typed on a US keyboard.
#include "host/sdl/keys.h"

#include <map>

#include "platform/host.h"

namespace host {

namespace {

// Punctuation and digits with shift held, as on a US keyboard.
int usShifted(int c) {
  static const std::map<int, int> shifted = {
      {'1', '!'}, {'2', '@'},  {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'}, {'7', '&'},
      {'8', '*'}, {'9', '('},  {'0', ')'}, {'-', '_'}, {'=', '+'}, {'[', '{'}, {']', '}'},
      {';', ':'}, {'\'', '"'}, {',', '<'}, {'.', '>'}, {'/', '?'}, {'`', '~'}, {'\\', '|'}};
  auto it = shifted.find(c);
  // A character with no pair comes back unchanged, so a key whose own character is already '!'
  // still gives '!' with shift held.
  return it == shifted.end() ? c : it->second;
}

// Goes by scancode, the key's position, so neither Num Lock nor the layout changes the result. 0
// means the key is not one of these, and translateKey tries the next table.
int keypadKey(SDL_Scancode sc) {
  // SDL numbers keypad 1 to 9 in a row with 0 after 9, hence the separate case for 0 below. Keypad
  // 4 gives kKeyPad0 + 1 + 3, so the platform's keypad codes must run upwards from kKeyPad0.
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) {
    return pc::kKeyPad0 + 1 + (sc - SDL_SCANCODE_KP_1);
  }
  switch (sc) {
    case SDL_SCANCODE_KP_0:
      return pc::kKeyPad0;
    case SDL_SCANCODE_KP_ENTER:
      return pc::kKeyEnter;
    case SDL_SCANCODE_KP_PERIOD:
      return '.';
    case SDL_SCANCODE_KP_PLUS:
      return '+';
    case SDL_SCANCODE_KP_MINUS:
      return '-';
    case SDL_SCANCODE_KP_MULTIPLY:
      return '*';
    case SDL_SCANCODE_KP_DIVIDE:
      return '/';
    default:
      return 0;
  }
}

int namedKey(SDL_Keycode sym) {
  static const std::map<SDL_Keycode, int> named = {{SDLK_RETURN, pc::kKeyEnter},
                                                   {SDLK_ESCAPE, pc::kKeyEscape},
                                                   {SDLK_BACKSPACE, pc::kKeyBackspace},
                                                   {SDLK_TAB, pc::kKeyTab},
                                                   {SDLK_SPACE, pc::kKeySpace},
                                                   {SDLK_LEFT, pc::kKeyLeft},
                                                   {SDLK_RIGHT, pc::kKeyRight},
                                                   {SDLK_UP, pc::kKeyUp},
                                                   {SDLK_DOWN, pc::kKeyDown},
                                                   {SDLK_HOME, pc::kKeyHome},
                                                   {SDLK_END, pc::kKeyEnd},
                                                   {SDLK_PAGEUP, pc::kKeyPageUp},
                                                   {SDLK_PAGEDOWN, pc::kKeyPageDown},
                                                   {SDLK_INSERT, pc::kKeyInsert},
                                                   {SDLK_DELETE, pc::kKeyDelete}};
  auto it = named.find(sym);
  if (it != named.end()) return it->second;
  // F1 to F12 are consecutive in SDL, and must be in the platform's codes too: F5 gives kKeyF1 +
  // 4.
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return pc::kKeyF1 + (sym - SDLK_F1);
  return 0;
}

}  // namespace

int translateKey(const SDL_Keysym& ks) {
  if (int k = keypadKey(ks.scancode)) return k;
  if (int k = namedKey(ks.sym)) return k;
  bool shift = (ks.mod & KMOD_SHIFT) != 0;
  if (ks.sym >= 'a' && ks.sym <= 'z') {
    // Shift and Caps Lock cancel out: with both on, 'a' stays 'a'; with either alone it becomes
    // 'A'.
    bool upper = shift != ((ks.mod & KMOD_CAPS) != 0);
    return upper ? static_cast<int>(ks.sym - 'a' + 'A') : static_cast<int>(ks.sym);
  }
  // SDL's keycode ignores modifiers, so shift is applied here; Caps Lock leaves these characters
  // alone. Space and Delete (127) were taken by namedKey, and codes from 127 up, such as accented
  // letters, give 0.
  if (ks.sym > ' ' && ks.sym < 127) return shift ? usShifted(ks.sym) : static_cast<int>(ks.sym);
  return 0;
}

}  // namespace host
