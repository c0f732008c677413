// The window manager's mark on X: a window named by _NET_SUPPORTING_WM_CHECK on the root
// window. Xlib is reached through the copy SDL has already loaded, so the game links nothing
// of X itself and runs where X is not there at all.
#include "host/sdl/window_manager.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

namespace host {

bool hasWindowManager(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return true;
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return true;
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using GetProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                              unsigned long*, unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  using RootOf = Window (*)(Display*);
  auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
  auto getProperty = reinterpret_cast<GetProperty>(dlsym(x11, "XGetWindowProperty"));
  auto free = reinterpret_cast<Free>(dlsym(x11, "XFree"));
  auto rootOf = reinterpret_cast<RootOf>(dlsym(x11, "XDefaultRootWindow"));
  bool managed = true;
  if (internAtom != nullptr && getProperty != nullptr && free != nullptr && rootOf != nullptr) {
    Display* display = info.info.x11.display;
    Atom check = internAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    managed = false;
    if (check != None) {
      constexpr Atom kWindowType = 33;  // XA_WINDOW
      Atom type = None;
      int format = 0;
      unsigned long items = 0, left = 0;
      unsigned char* data = nullptr;
      int got = getProperty(display, rootOf(display), check, 0, 1, False, kWindowType, &type,
                            &format, &items, &left, &data);
      managed = got == Success && items == 1;
      if (data != nullptr) free(data);
    }
  }
  dlclose(x11);
  return managed;
#else
  (void)window;
  return true;
#endif
}

}  // namespace host
