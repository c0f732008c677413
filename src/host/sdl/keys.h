// SDL's keys as the platform names them.
#pragma once

#include <SDL.h>

namespace host {

// The key as the platform sees it (a pc::KeyCode or a printable character as typed), or 0
// for keys it has no use for (modifiers alone).
int translateKey(const SDL_Keysym& ks);

}  // namespace host
