// The window's icon: the game's fighter, drawn at build time from the game's own sprite by
// tools/make_icons.cpp (into generated/window_icon.cpp), as are the desktop's icons.
#pragma once

#include <cstdint>

namespace host {

inline constexpr int kWindowIconSize = 64;  // the fighter's 5:6 exactly, in blocks of 5x6

struct WindowIcon {
  int width;
  int height;
  std::uint32_t pixels[kWindowIconSize * kWindowIconSize];  // 0xAARRGGBB, row 0 first
};

extern const WindowIcon kWindowIcon;

}  // namespace host
