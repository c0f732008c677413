// Notices over the picture, in the BIOS character shapes.
#include "host/overlay.h"

#include <algorithm>
#include <cstddef>

#include "platform/font.h"

namespace host {

namespace {

constexpr std::uint32_t kInk = 0xffffff;
constexpr std::uint32_t kPaper = 0x000000;
constexpr int kCell = 8;
constexpr int kMargin = 6;  // between the frame and the text
constexpr int kTopGap = 8;  // above a notice at the top

// x1 and y1 are exclusive. The rectangle is clipped to the image, so a box larger than the picture
// loses its edges.
void fill(pc::RgbImage& image, int x0, int y0, int x1, int y1, std::uint32_t colour) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, image.width);
  y1 = std::min(y1, image.height);
  for (int y = y0; y < y1; ++y) {
    std::fill_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width + x0,
                std::max(0, x1 - x0), colour);
  }
}

// Paints only the set bits of each glyph, leaving the background as it was, and clips pixel by
// pixel.
void drawText(pc::RgbImage& image, int x, int y, const std::string& text) {
  for (char ch : text) {
    // Without the cast, a character above 127 would be a negative index where char is signed.
    const pc::Glyph& glyph = pc::kBiosFont[static_cast<unsigned char>(ch)];
    for (int r = 0; r < kCell; ++r) {
      for (int c = 0; c < kCell; ++c) {
        int px = x + c, py = y + r;
        // Bit 7 of a row is its leftmost pixel.
        if ((glyph[static_cast<size_t>(r)] >> (7 - c) & 1) == 0) continue;
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
        image.pixels[static_cast<size_t>(py) * static_cast<size_t>(image.width) +
                     static_cast<size_t>(px)] = kInk;
      }
    }
    x += kCell;
  }
}

}  // namespace

void drawNotice(pc::RgbImage& image, const std::vector<std::string>& lines, NoticePlace place) {
  if (lines.empty() || image.pixels.empty()) return;
  size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  // Text, two margins and a one-pixel frame on each side: 10 characters give 80 + 12 + 2 = 94.
  int w = static_cast<int>(longest) * kCell + 2 * kMargin + 2;
  // Lines stand 12 pixels apart, with no gap after the last: two lines give 24 - 4 + 12 + 2 = 34.
  int h = static_cast<int>(lines.size()) * kCell * 3 / 2 - kCell / 2 + 2 * kMargin + 2;
  int x = (image.width - w) / 2;
  int y = place == NoticePlace::Middle ? (image.height - h) / 2 : kTopGap;
  // The second fill, one pixel in on each side, leaves the first showing as the frame.
  fill(image, x, y, x + w, y + h, kInk);
  fill(image, x + 1, y + 1, x + w - 1, y + h - 1, kPaper);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Each line is centred by itself; the longest starts 7 pixels in, past frame and margin.
    int lineX = x + (w - static_cast<int>(lines[i].size()) * kCell) / 2;
    drawText(image, lineX, y + 1 + kMargin + static_cast<int>(i) * kCell * 3 / 2, lines[i]);
  }
}

}  // namespace host
