// What the screen looks like: colour indices and text turned into 32-bit RGB, and the text
// dump that tests and tools read back. Hosts write them to files (host/png_file.h,
// host/output_file.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace pc {

struct RgbImage {
  int width = 0;                      // 320 for the graphics screen, 640 for the text page
  int height = 0;                     // 200
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row 0 first
};

// The sixteen colours of the adapter, 0x00RRGGBB.
std::uint32_t cgaColour(int index);
// The RGB that colour index c (0 to 3) shows with the screen's current palette state.
std::uint32_t paletteColour(const Screen& screen, int c);

// The graphics screen at 320x200, or the text page at 640x200 (light grey on black).
void renderRgb(const Screen& screen, RgbImage& out);

// The text dump: for the graphics screen 200 lines of 320 digits 0-3; for the text page
// 25 lines of 80 characters in UTF-8. Each line ends in '\n'.
std::string textDump(const Screen& screen);

// Code page 437 character to UTF-8.
std::string cp437ToUtf8(std::uint8_t ch);

}  // namespace pc
