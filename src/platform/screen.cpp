// The graphics screen's drawing operations: modes, palette, lines, boxes, pixels, the fill,
// ellipses and sprites. Every operation clips at the screen's edges; colours are taken
// modulo 4 so that nothing outside 0 to 3 reaches the pixels.
#include "platform/screen.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace pc {

namespace {

constexpr int kPixelCount = kScreenWidth * kScreenHeight;
constexpr std::uint8_t kBlank = 32;

// A radius beyond a 16-bit coordinate draws nothing: the ellipse arithmetic stays exact
// in 64 bits up to here, and no caller comes anywhere near it.
constexpr int kMaxCircleRadius = 32767;

std::uint8_t colourOf(int c) { return static_cast<std::uint8_t>(c & 3); }

bool onScreen(int x, int y) { return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight; }

// The part [first, end) of a run of `length` pixels from `at` that lies on [0, limit);
// empty (first >= end) when none does.
struct Span {
  int first, end;
};
Span clipRun(int at, int length, int limit) {
  const std::int64_t first = std::clamp<std::int64_t>(-std::int64_t{at}, 0, length);
  const std::int64_t end = std::clamp<std::int64_t>(std::int64_t{limit} - at, 0, length);
  return {static_cast<int>(first), static_cast<int>(end)};
}

// The put modes on a word of pixels at once, one pixel a byte. `mask` holds 3 in each
// byte, so that a sprite's colours are taken modulo 4 as everywhere else.
struct XorPut {
  template <typename Word>
  static Word apply(Word screen, Word sprite, Word mask) {
    return static_cast<Word>(screen ^ (sprite & mask));
  }
};
struct PsetPut {
  template <typename Word>
  static Word apply(Word, Word sprite, Word mask) {
    return static_cast<Word>(sprite & mask);
  }
};
struct PresetPut {  // 3 - s is 3 ^ s for s of 0 to 3
  template <typename Word>
  static Word apply(Word, Word sprite, Word mask) {
    return static_cast<Word>((sprite & mask) ^ mask);
  }
};

// Puts the whole words of type Word that fit in [0, length) of a row; returns how many
// pixels it put.
template <typename Word, typename Mode>
size_t putWords(std::uint8_t* to, const std::uint8_t* from, size_t length) {
  constexpr Word kMask = static_cast<Word>(static_cast<Word>(~Word{0}) / 0xFF * 3);
  size_t i = 0;
  for (; i + sizeof(Word) <= length; i += sizeof(Word)) {
    Word screen, sprite;
    std::memcpy(&screen, to + i, sizeof(Word));
    std::memcpy(&sprite, from + i, sizeof(Word));
    screen = Mode::apply(screen, sprite, kMask);
    std::memcpy(to + i, &screen, sizeof(Word));
  }
  return i;
}

// Puts `rows` rows of `length` pixels, eight at a time and then the rest in smaller words.
template <typename Mode>
void putRows(std::uint8_t* to, const std::uint8_t* from, int rows, size_t length,
             size_t fromStride) {
  for (int r = 0; r < rows; ++r, to += kScreenWidth, from += fromStride) {
    size_t i = putWords<std::uint64_t, Mode>(to, from, length);
    i += putWords<std::uint32_t, Mode>(to + i, from + i, length - i);
    i += putWords<std::uint16_t, Mode>(to + i, from + i, length - i);
    putWords<std::uint8_t, Mode>(to + i, from + i, length - i);
  }
}

size_t indexOf(int x, int y) { return static_cast<size_t>(y * kScreenWidth + x); }

// Rounds a*t/n to the nearest whole number for 0 <= t <= n, 0 <= a <= n, n > 0; a half goes
// down, so a tie stays on the side of the line's start. That is (2at + n - 1) div 2n, kept
// here as a quotient and remainder that move on by 2a for each step of t, so that a line
// between any two int points stays exact without a division per pixel (the first one is
// taken in 128 bits). For n = 0 the offset stays 0.
class MinorSteps {
 public:
  MinorSteps(std::int64_t a, std::int64_t n, std::int64_t t) : step_(2 * a), divisor_(2 * n) {
    if (n == 0) {
      divisor_ = 1;  // no step ever carries
      return;
    }
    using Wide = __int128;
    const Wide numerator = 2 * Wide{a} * t + n - 1;
    quotient_ = static_cast<std::int64_t>(numerator / divisor_);
    remainder_ = static_cast<std::int64_t>(numerator % divisor_);
  }
  std::int64_t offset() const { return quotient_; }
  // The remainder stays below 2n and 2a <= 2n, so one carry at most.
  void next() {
    remainder_ += step_;
    if (remainder_ >= divisor_) {
      remainder_ -= divisor_;
      ++quotient_;
    }
  }

 private:
  std::int64_t step_, divisor_;
  std::int64_t quotient_ = 0, remainder_ = 0;
};

// The vertical radius of an ellipse of horizontal radius r: r*213/256, rounded.
int verticalRadius(int r) {
  return static_cast<int>((static_cast<std::int64_t>(r) * 213 + 128) / 256);
}

// How far (x, y) lies off the ellipse of radii a and b, in the units of its equation.
std::int64_t ellipseError(std::int64_t x, std::int64_t y, std::int64_t a, std::int64_t b) {
  return std::llabs(x * x * b * b + y * y * a * a - a * a * b * b);
}

}  // namespace

Screen::Screen() { text_.fill(kBlank); }

void Screen::setGraphicsMode() {
  pixels_.fill(0);
  text_.fill(kBlank);
  background_ = 0;
  palette_ = 1;
  lastX_ = lastY_ = 0;
  cursorRow_ = cursorColumn_ = 1;
  mode_ = DisplayMode::Graphics;
  ++version_;
}

void Screen::setTextMode() {
  text_.fill(kBlank);
  cursorRow_ = cursorColumn_ = 1;
  mode_ = DisplayMode::Text;
  ++version_;
}

void Screen::setPalette(int background, int palette) {
  background_ = background;
  palette_ = palette;
  ++version_;
}

void Screen::setPalette(int background) {
  background_ = background;
  ++version_;
}

void Screen::plot(int x, int y, int c) {
  if (onScreen(x, y)) pixels_[indexOf(x, y)] = colourOf(c);
}

// Steps along the major axis from its smaller end and rounds the other coordinate to the
// nearest pixel, so a line covers the same pixels whichever end it is drawn from. Only the
// stretch of the major axis that lies on the screen is walked.
void Screen::drawLine(int x1, int y1, int x2, int y2, int c) {
  lastX_ = x2;
  lastY_ = y2;
  ++version_;
  const bool yMajor = std::llabs(std::int64_t{y2} - y1) > std::llabs(std::int64_t{x2} - x1);
  if (yMajor) {
    std::swap(x1, y1);
    std::swap(x2, y2);
  }
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const std::int64_t n = std::int64_t{x2} - x1;
  const std::int64_t rise = std::llabs(std::int64_t{y2} - y1);
  const int sign = y2 < y1 ? -1 : 1;
  const int majorLimit = (yMajor ? kScreenHeight : kScreenWidth) - 1;
  const std::int64_t first = std::max<std::int64_t>(0, -std::int64_t{x1});
  const std::int64_t last = std::min<std::int64_t>(n, std::int64_t{majorLimit} - x1);
  if (first > last) return;
  MinorSteps minor(rise, n, first);
  for (std::int64_t t = first; t <= last; ++t, minor.next()) {
    const int major = static_cast<int>(x1 + t);
    const std::int64_t other = y1 + sign * minor.offset();
    if (other < 0 || other >= (yMajor ? kScreenWidth : kScreenHeight)) continue;
    if (yMajor) {
      pixels_[indexOf(static_cast<int>(other), major)] = colourOf(c);
    } else {
      pixels_[indexOf(major, static_cast<int>(other))] = colourOf(c);
    }
  }
}

void Screen::drawLineTo(int x, int y, int c) { drawLine(lastX_, lastY_, x, y, c); }

void Screen::drawBox(int x1, int y1, int x2, int y2, int c) {
  const int lastX = lastX_, lastY = lastY_;
  drawLine(x1, y1, x2, y1, c);
  drawLine(x1, y2, x2, y2, c);
  drawLine(x1, y1, x1, y2, c);
  drawLine(x2, y1, x2, y2, c);
  lastX_ = lastX;
  lastY_ = lastY;
}

void Screen::fillBox(int x1, int y1, int x2, int y2, int c) {
  ++version_;
  const int left = std::max(std::min(x1, x2), 0);
  const int right = std::min(std::max(x1, x2), kScreenWidth - 1);
  const int top = std::max(std::min(y1, y2), 0);
  const int bottom = std::min(std::max(y1, y2), kScreenHeight - 1);
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) pixels_[indexOf(x, y)] = colourOf(c);
  }
}

void Screen::setPixel(int x, int y, int c) {
  ++version_;
  plot(x, y, c);
}

int Screen::readPixel(int x, int y) const { return onScreen(x, y) ? pixels_[indexOf(x, y)] : -1; }

// A scanline fill with its own stack of seeds. Pixels already painted are remembered apart
// from their colour, since the paint may be the border colour itself.
void Screen::floodFill(int x, int y, int paint, int border) {
  if (!onScreen(x, y) || pixels_[indexOf(x, y)] == colourOf(border)) return;
  ++version_;
  const std::uint8_t wall = colourOf(border);
  const std::uint8_t ink = colourOf(paint);
  std::bitset<kPixelCount> done;
  auto open = [&](int px, int py) {
    const size_t i = indexOf(px, py);
    return !done[i] && pixels_[i] != wall;
  };
  std::vector<std::pair<int, int>> seeds;
  seeds.reserve(256);
  seeds.emplace_back(x, y);
  while (!seeds.empty()) {
    const auto [sx, sy] = seeds.back();
    seeds.pop_back();
    if (!open(sx, sy)) continue;
    int left = sx, right = sx;
    while (left > 0 && open(left - 1, sy)) --left;
    while (right < kScreenWidth - 1 && open(right + 1, sy)) ++right;
    for (int px = left; px <= right; ++px) {
      done[indexOf(px, sy)] = true;
      pixels_[indexOf(px, sy)] = ink;
    }
    for (int ny : {sy - 1, sy + 1}) {
      if (ny < 0 || ny >= kScreenHeight) continue;
      for (int px = left; px <= right; ++px) {
        if (open(px, ny) && (px == left || !open(px - 1, ny))) seeds.emplace_back(px, ny);
      }
    }
  }
}

// Each column of a quadrant gets the row that fits the ellipse's equation best, and each
// row the column that does, so that the outline has no gaps at either the flat or the
// steep parts. The four quadrants mirror one another.
void Screen::drawCircle(int x, int y, int r, int c) {
  if (r < 0 || r > kMaxCircleRadius) return;
  ++version_;
  const std::int64_t a = r, b = verticalRadius(r);
  auto plotAt = [&](std::int64_t px, std::int64_t py) {
    if (px >= 0 && px < kScreenWidth && py >= 0 && py < kScreenHeight) {
      plot(static_cast<int>(px), static_cast<int>(py), c);
    }
  };
  auto plot4 = [&](std::int64_t dx, std::int64_t dy) {
    plotAt(x + dx, y + dy);
    plotAt(x - dx, y + dy);
    plotAt(x + dx, y - dy);
    plotAt(x - dx, y - dy);
  };
  for (std::int64_t dx = 0, dy = b; dx <= a; ++dx) {
    while (dy > 0 && ellipseError(dx, dy - 1, a, b) < ellipseError(dx, dy, a, b)) --dy;
    plot4(dx, dy);
  }
  for (std::int64_t dy = 0, dx = a; dy <= b; ++dy) {
    while (dx > 0 && ellipseError(dx - 1, dy, a, b) < ellipseError(dx, dy, a, b)) --dx;
    plot4(dx, dy);
  }
}

Sprite Screen::captureSprite(int x1, int y1, int x2, int y2) const {
  const int left = std::min(x1, x2), top = std::min(y1, y2);
  Sprite sprite;
  sprite.width = std::abs(x2 - x1) + 1;
  sprite.height = std::abs(y2 - y1) + 1;
  sprite.pixels.assign(static_cast<size_t>(sprite.width) * static_cast<size_t>(sprite.height), 0);
  for (int j = 0; j < sprite.height; ++j) {
    for (int i = 0; i < sprite.width; ++i) {
      const int v = readPixel(left + i, top + j);
      if (v > 0)
        sprite.pixels[static_cast<size_t>(j * sprite.width + i)] = static_cast<std::uint8_t>(v);
    }
  }
  return sprite;
}

// Clipped once; then each row is a run of contiguous bytes on both sides.
void Screen::putSprite(int x, int y, const Sprite& sprite, PutMode mode) {
  ++version_;
  if (sprite.width <= 0 || sprite.height <= 0) return;
  const Span across = clipRun(x, sprite.width, kScreenWidth);
  const Span down = clipRun(y, sprite.height, kScreenHeight);
  if (across.first >= across.end || down.first >= down.end) return;
  const size_t stride = static_cast<size_t>(sprite.width);
  const std::uint8_t* from = sprite.pixels.data() + static_cast<size_t>(down.first) * stride +
                             static_cast<size_t>(across.first);
  std::uint8_t* to = pixels_.data() + indexOf(x + across.first, y + down.first);
  const int rows = down.end - down.first;
  const auto length = static_cast<size_t>(across.end - across.first);
  switch (mode) {
    case PutMode::Xor:
      putRows<XorPut>(to, from, rows, length, stride);
      break;
    case PutMode::Pset:
      putRows<PsetPut>(to, from, rows, length, stride);
      break;
    case PutMode::Preset:
      putRows<PresetPut>(to, from, rows, length, stride);
      break;
  }
}

}  // namespace pc
