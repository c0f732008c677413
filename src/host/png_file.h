// Screen pictures as PNG files.
#pragma once

#include <string>

#include "platform/render.h"

namespace host {

// Writes `image` to `path` as an 8-bit RGB PNG, whole or not at all (see OutputFile). False
// with `reason`.
bool writePng(const std::string& path, const pc::RgbImage& image, std::string& reason);

}  // namespace host
