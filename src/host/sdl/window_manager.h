// Whether a window manager looks after the window's display. On a bare X server (a kiosk, a
// virtual display) nothing acts on SDL's request for desktop fullscreen: SDL then believes
// the window covers the screen while X leaves it as it was.
#pragma once

#include <SDL.h>

namespace host {

// False only on X with no window manager running (none has set _NET_SUPPORTING_WM_CHECK);
// true on every other system, where fullscreen is the window manager's or the display's.
bool hasWindowManager(SDL_Window* window);

}  // namespace host
