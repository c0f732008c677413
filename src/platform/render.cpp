// What the screen looks like in RGB, and the text dumps.
#include "platform/render.h"

#include <iconv.h>

#include <array>

#include "platform/font.h"

namespace pc {

namespace {

constexpr int kCellSize = 8;
constexpr std::uint32_t kTextForeground = 0xAAAAAA;  // light grey
constexpr std::uint32_t kTextBackground = 0x000000;

// Colours 1 to 3 of the two graphics palettes, normal and bright.
constexpr std::array<std::array<std::uint32_t, 3>, 2> kPaletteNormal{{
    {0x00AA00, 0xAA0000, 0xAA5500},  // green, red, brown
    {0x00AAAA, 0xAA00AA, 0xAAAAAA},  // cyan, magenta, light grey
}};
// Each channel is its normal counterpart plus 0x55, except the green of brown, which goes from
// 0x55 to 0xFF to make yellow.
constexpr std::array<std::array<std::uint32_t, 3>, 2> kPaletteBright{{
    {0x55FF55, 0xFF5555, 0xFFFF55},  // light green, light red, yellow
    {0x55FFFF, 0xFF55FF, 0xFFFFFF},  // light cyan, light magenta, white
}};

// The pictures the adapter shows for the bytes that iconv maps to control characters.
constexpr std::array<char32_t, 32> kControlPictures{
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
// This byte lies beyond the 32 pictures above, so the table builder handles it on its own.
constexpr std::uint8_t kDelete = 0x7F;
constexpr char32_t kHouse = U'\u2302';

// Three bytes are the most it writes, so u must be below 0x10000, as the pictures above and kHouse
// are. U+263A becomes E2 98 BA: the top 4 bits, then two groups of 6.
std::string utf8Of(char32_t u) {
  std::string s;
  if (u < 0x80) {
    s += static_cast<char>(u);
  } else if (u < 0x800) {
    s += static_cast<char>(0xC0 | (u >> 6));
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (u >> 12));
    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  }
  return s;
}

// The UTF-8 of every code page 437 byte, from iconv; '?' where iconv knows none.
std::array<std::string, 256> buildCp437Table() {
  std::array<std::string, 256> table;
  iconv_t cd = iconv_open("UTF-8", "CP437");
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<std::uint8_t>(b);
    if (byte < kControlPictures.size()) {
      table[byte] = utf8Of(kControlPictures[byte]);
      continue;
    }
    if (byte == kDelete) {
      table[byte] = utf8Of(kHouse);
      continue;
    }
    // A char: the one-letter literal "?" makes GCC 12 at -O3 warn falsely (its bug 105329).
    table[byte] = '?';
    // Without a converter the loop still runs: the control pictures and the house are filled in,
    // and the other bytes, plain letters included, stay '?'.
    if (cd == reinterpret_cast<iconv_t>(-1)) continue;
    char in = static_cast<char>(byte);
    char out[8] = {};
    char* inPtr = &in;
    char* outPtr = out;
    size_t inLeft = 1, outLeft = sizeof out;
    // Puts the converter back in its initial state, so that a byte it rejected cannot affect the
    // next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv lowers outLeft by the bytes it wrote, so the difference is the length: 0x80 gives the
    // two bytes C3 87 and leaves 6 of 8. On failure the '?' stands.
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
      table[byte].assign(out, sizeof out - outLeft);
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return table;
}

void renderGraphics(const Screen& screen, RgbImage& out) {
  out.width = kScreenWidth;
  out.height = kScreenHeight;
  std::array<std::uint32_t, 4> colours{};
  // The palette is resolved once per image, which leaves one table lookup per pixel.
  for (int c = 0; c < 4; ++c) colours[static_cast<size_t>(c)] = paletteColour(screen, c);
  out.pixels.resize(static_cast<size_t>(out.width * out.height));
  const auto& px = screen.pixels();
  for (size_t i = 0; i < px.size(); ++i) out.pixels[i] = colours[px[i] & 3];
}

void renderTextPage(const Screen& screen, RgbImage& out) {
  out.width = kTextColumns * kCellSize;
  out.height = kTextRows * kCellSize;
  out.pixels.resize(static_cast<size_t>(out.width * out.height));
  for (int row = 1; row <= kTextRows; ++row) {
    for (int column = 1; column <= kTextColumns; ++column) {
      const Glyph& g = kCgaFont[screen.textAt(row, column)];
      for (int y = 0; y < kCellSize; ++y) {
        // Rows and columns count from 1 but pixels from 0: row 2, column 3, y = 0 starts at 8 *
        // 640 + 16 = 5136.
        size_t base =
            static_cast<size_t>(((row - 1) * kCellSize + y) * out.width + (column - 1) * kCellSize);
        // The top bit of a glyph byte is the leftmost pixel.
        for (int x = 0; x < kCellSize; ++x)
          out.pixels[base + static_cast<size_t>(x)] =
              (g[static_cast<size_t>(y)] & (0x80 >> x)) ? kTextForeground : kTextBackground;
      }
    }
  }
}

}  // namespace

std::uint32_t cgaColour(int index) {
  // The second modulo brings negative indices into 0 to 15: -1 becomes 15.
  const int i = ((index % 16) + 16) % 16;
  // Bit 3 lifts all three channels by 0x55, and bits 2, 1 and 0 add 0xAA to red, green and blue:
  // index 12 gives 0xFF5555.
  const std::uint32_t low = (i & 8) ? 0x55 : 0x00;
  const std::uint32_t high = low + 0xAA;
  std::uint32_t r = (i & 4) ? high : low;
  std::uint32_t g = (i & 2) ? high : low;
  const std::uint32_t b = (i & 1) ? high : low;
  if (i == 6) g = 0x55;  // dark yellow shows as brown
  return r << 16 | g << 8 | b;
}

std::uint32_t paletteColour(const Screen& screen, int c) {
  // Index 0 shows the background, and so does any index outside 1 to 3, which keeps c - 1 within
  // the tables.
  if (c <= 0 || c > 3) return cgaColour(screen.background());
  const auto& set = screen.bright() ? kPaletteBright : kPaletteNormal;
  // setPalette stores the number as given, so only its lowest bit picks the set: palette 2 shows
  // the same colours as 0.
  return set[static_cast<size_t>(screen.palette() & 1)][static_cast<size_t>(c - 1)];
}

// Either branch sets the size and resizes the buffer, so one image can be passed again after a
// change of mode.
void renderRgb(const Screen& screen, RgbImage& out) {
  if (screen.mode() == DisplayMode::Graphics)
    renderGraphics(screen, out);
  else
    renderTextPage(screen, out);
}

std::string textDump(const Screen& screen) {
  std::string out;
  if (screen.mode() == DisplayMode::Graphics) {
    // The extra column is the newline: 321 * 200 = 64200 characters, reserved in one go.
    out.reserve(static_cast<size_t>((kScreenWidth + 1) * kScreenHeight));
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x)
        out += static_cast<char>('0' + (screen.pixel(x, y) & 3));
      out += '\n';
    }
    return out;
  }
  // Text positions start at 1, unlike the pixel coordinates above. A character may take up to
  // three bytes, so lines of 80 characters differ in byte length.
  for (int row = 1; row <= kTextRows; ++row) {
    for (int column = 1; column <= kTextColumns; ++column)
      out += cp437ToUtf8(screen.textAt(row, column));
    out += '\n';
  }
  return out;
}

std::string cp437ToUtf8(std::uint8_t ch) {
  // Built on the first call and kept, so iconv is opened once however many characters are
  // converted.
  static const std::array<std::string, 256> table = buildCp437Table();
  return table[ch];
}

}  // namespace pc
