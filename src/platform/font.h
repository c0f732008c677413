// The IBM PC 8x8 character shapes, code page 437, generated at build time from the
// fonts-pc TrueType fonts. Row 0 first; bit 7 of a row is the leftmost pixel.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

using Glyph = std::array<std::uint8_t, 8>;

// The shapes the graphics screen prints with (the BIOS character set).
extern const std::array<Glyph, 256> kBiosFont;
// The shapes of the 80x25 text page (the colour card's own character generator).
extern const std::array<Glyph, 256> kCgaFont;

}  // namespace pc
