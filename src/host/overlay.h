// Notices the host draws over the picture (never into the game's screen): that the game is
// paused and which keys go on or quit, the volume. Lines of the PC's own 8x8 characters in a
// black box with a white frame. No SDL here.
#pragma once

#include <string>
#include <vector>

#include "platform/render.h"

namespace host {

enum class NoticePlace { Middle, Top };

// Draws `lines` centred across `image`, the box in the middle of it or near its top.
void drawNotice(pc::RgbImage& image, const std::vector<std::string>& lines, NoticePlace place);

}  // namespace host
