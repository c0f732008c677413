// The graphics screen's drawing operations: modes, palette, lines, boxes, pixels, the fill,
// ellipses and sprites. Every operation clips at the screen's edges; colours are taken
// modulo 4 so that nothing outside 0 to 3 reaches the pixels.
#include "platform/screen.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace pc {

namespace {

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
inline Span clipRun(int at, int length, int limit) {
  if (at >= 0 && at <= limit - length) return {0, length};
  const std::int64_t first = std::clamp<std::int64_t>(-std::int64_t{at}, 0, length);
  const std::int64_t end = std::clamp<std::int64_t>(std::int64_t{limit} - at, 0, length);
  return {static_cast<int>(first), static_cast<int>(end)};
}

// The put modes on a word of pixels at once, one pixel a byte. `mask` holds 3 in each
// byte, so that a sprite's colours are taken modulo 4 as everywhere else. Pset and Preset
// may write a byte again with the value it already got; Xor may not.
struct XorPut {
  static constexpr bool kRewrites = false;
  template <typename Word>
  static Word apply(Word screen, Word sprite, Word mask) {
    return static_cast<Word>(screen ^ (sprite & mask));
  }
};
struct PsetPut {
  static constexpr bool kRewrites = true;
  template <typename Word>
  static Word apply(Word, Word sprite, Word mask) {
    return static_cast<Word>(sprite & mask);
  }
};
struct PresetPut {  // 3 - s is 3 ^ s for s of 0 to 3
  static constexpr bool kRewrites = true;
  template <typename Word>
  static Word apply(Word, Word sprite, Word mask) {
    return static_cast<Word>((sprite & mask) ^ mask);
  }
};

template <typename Word>
constexpr Word kThrees = static_cast<Word>(static_cast<Word>(~Word{0}) / 0xFF * 3);

template <typename Word, typename Mode>
void putWord(std::uint8_t* to, const std::uint8_t* from) {
  Word screen, sprite;
  std::memcpy(&screen, to, sizeof(Word));
  std::memcpy(&sprite, from, sizeof(Word));
  screen = Mode::apply(screen, sprite, kThrees<Word>);
  std::memcpy(to, &screen, sizeof(Word));
}

// Puts the whole words that fit in [0, length) of a row; returns how many pixels it put.
template <typename Word, typename Mode>
size_t putWords(std::uint8_t* to, const std::uint8_t* from, size_t length) {
  size_t i = 0;
  for (; i + sizeof(Word) <= length; i += sizeof(Word)) {
    putWord<Word, Mode>(to + i, from + i);
  }
  return i;
}

// Puts one row of `length` pixels, at least the size of a Word. The modes that only write
// end it with one last word that overlaps the one before and writes its overlap again.
// Xor reads the screen, and a read that overlaps a write just made stalls, so it ends in
// ever smaller words instead.
template <typename Word, typename Mode>
void putRow(std::uint8_t* to, const std::uint8_t* from, size_t length) {
  size_t i = putWords<Word, Mode>(to, from, length);
  if (i == length) return;
  if constexpr (Mode::kRewrites) {
    putWord<Word, Mode>(to + length - sizeof(Word), from + length - sizeof(Word));
  } else if constexpr (sizeof(Word) > 1) {
    using Half =
        std::conditional_t<sizeof(Word) == 8, std::uint32_t,
                           std::conditional_t<sizeof(Word) == 4, std::uint16_t, std::uint8_t>>;
    i += putWords<Half, Mode>(to + i, from + i, length - i);
    if (i < length) putRow<std::uint8_t, Mode>(to + i, from + i, length - i);
  }
}

template <typename Word, typename Mode>
void putRowsOf(std::uint8_t* to, const std::uint8_t* from, int rows, size_t length,
               size_t fromStride) {
  for (int r = 0; r < rows; ++r, to += kScreenWidth, from += fromStride) {
    putRow<Word, Mode>(to, from, length);
  }
}

// Rows of Word to two Words of pixels, the game's own sprites (2, 3, 9, 10 and 14 wide): each
// row is two words that overlap, both read before either is written, so that no read waits
// for a write just made. Xor leaves the second word's overlap as the screen had it (its
// sprite bytes there masked off) and writes it first, the first word's bytes then over it.
template <typename Word, typename Mode>
void putShortRows(std::uint8_t* to, const std::uint8_t* from, int rows, size_t length,
                  size_t fromStride) {
  const size_t second = length - sizeof(Word);
  // The second word's bytes that the first one also covers are its first ones in memory.
  const auto overlap = static_cast<unsigned>(2 * sizeof(Word) - length);
  const auto all = static_cast<Word>(~Word{0});
  Word keep = all;
  if (!Mode::kRewrites && overlap < sizeof(Word)) {
    keep = static_cast<Word>(std::endian::native == std::endian::little ? all << (8 * overlap)
                                                                         : all >> (8 * overlap));
  }
  for (int r = 0; r < rows; ++r, to += kScreenWidth, from += fromStride) {
    Word screen0, screen1, sprite0, sprite1;
    std::memcpy(&screen0, to, sizeof(Word));
    std::memcpy(&screen1, to + second, sizeof(Word));
    std::memcpy(&sprite0, from, sizeof(Word));
    std::memcpy(&sprite1, from + second, sizeof(Word));
    screen1 = Mode::apply(screen1, static_cast<Word>(sprite1 & keep), kThrees<Word>);
    screen0 = Mode::apply(screen0, sprite0, kThrees<Word>);
    std::memcpy(to + second, &screen1, sizeof(Word));
    std::memcpy(to, &screen0, sizeof(Word));
  }
}

// Puts `rows` rows of `length` pixels in the widest words that fit a row.
template <typename Mode>
void putRows(std::uint8_t* to, const std::uint8_t* from, int rows, size_t length,
             size_t fromStride) {
  if (length >= 8 && length <= 16) {
    putShortRows<std::uint64_t, Mode>(to, from, rows, length, fromStride);
  } else if (length >= 2 && length <= 4) {
    putShortRows<std::uint16_t, Mode>(to, from, rows, length, fromStride);
  } else if (length >= 8) {
    putRowsOf<std::uint64_t, Mode>(to, from, rows, length, fromStride);
  } else if (length >= 4) {
    putRowsOf<std::uint32_t, Mode>(to, from, rows, length, fromStride);
  } else if (length >= 2) {
    putRowsOf<std::uint16_t, Mode>(to, from, rows, length, fromStride);
  } else {
    putRowsOf<std::uint8_t, Mode>(to, from, rows, length, fromStride);
  }
}

size_t indexOf(int x, int y) { return static_cast<size_t>(y * kScreenWidth + x); }

// The error term of a line that steps along its longer axis: it starts at half the longer
// delta, loses the shorter delta each step, and when it goes below zero the shorter axis
// steps and it gets the longer delta back. Started at step t of the line directly (the
// steps before it need not be taken one by one: a line may start far off the screen).
class LineError {
 public:
  LineError(std::int64_t longer, std::int64_t shorter, std::int64_t t)
      : longer_(longer), shorter_(shorter) {
    // Below zero after k carries at step t when longer/2 - t*shorter + k*longer < 0: the
    // carries so far are the fewest k that keep it at zero or above.
    using Wide = __int128;
    const Wide deficit = Wide{t} * shorter - longer / 2;
    const Wide carries = deficit <= 0 ? 0 : (deficit + longer - 1) / longer;
    offset_ = static_cast<std::int64_t>(carries);
    error_ = static_cast<std::int64_t>(Wide{longer / 2} - Wide{t} * shorter + carries * longer);
  }
  std::int64_t offset() const { return offset_; }  // steps of the shorter axis so far
  // One step along the longer axis; true when the shorter axis steps too.
  bool next() {
    error_ -= shorter_;
    if (error_ >= 0) return false;
    error_ += longer_;
    ++offset_;
    return true;
  }

 private:
  std::int64_t longer_, shorter_;
  std::int64_t error_ = 0, offset_ = 0;
};

// The vertical radius of an ellipse of horizontal radius r: r*213/256, rounded.
int verticalRadius(int r) {
  return static_cast<int>((static_cast<std::int64_t>(r) * 213 + 128) / 256);
}

// How far (x, y) lies off the ellipse of radii a and b, in the units of its equation:
// |x^2 b^2 + y^2 a^2 - a^2 b^2|, with the squares taken once per ellipse.
class EllipseError {
 public:
  EllipseError(std::int64_t a, std::int64_t b) : aa_(a * a), bb_(b * b), aabb_(aa_ * bb_) {}
  std::int64_t operator()(std::int64_t x, std::int64_t y) const {
    return std::llabs(x * x * bb_ + y * y * aa_ - aabb_);
  }

 private:
  std::int64_t aa_, bb_, aabb_;
};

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
// A line is drawn from its end with the smaller y (from the second point when both have the
// same y), so the same two points give the same pixels in either order.
void Screen::drawLine(int x1, int y1, int x2, int y2, int c) {
  lastX_ = x2;
  lastY_ = y2;
  ++version_;
  std::int64_t x = x2, y = y2, toX = x1, toY = y1;
  if (y1 < y2) std::swap(x, toX), std::swap(y, toY);
  const std::int64_t dx = std::llabs(toX - x), dy = toY - y;
  const std::int64_t xStep = toX < x ? -1 : 1;
  const bool yMajor = dy > dx;
  const std::int64_t longer = yMajor ? dy : dx, shorter = yMajor ? dx : dy;
  // Steps 0 to `longer` along the longer axis; only those whose longer coordinate is on the
  // screen are walked.
  const std::int64_t start = yMajor ? y : x;
  const std::int64_t dir = yMajor ? 1 : xStep;
  const std::int64_t limit = (yMajor ? kScreenHeight : kScreenWidth) - 1;
  std::int64_t first = 0, last = longer;
  if (dir > 0) {
    first = std::max<std::int64_t>(first, -start);
    last = std::min<std::int64_t>(last, limit - start);
  } else {
    first = std::max<std::int64_t>(first, start - limit);
    last = std::min<std::int64_t>(last, start);
  }
  if (first > last) return;
  LineError error(longer, shorter, first);
  const std::uint8_t colour = colourOf(c);
  const std::int64_t major = start + dir * first;
  std::int64_t minor = (yMajor ? x : y) + (yMajor ? xStep : 1) * error.offset();
  const std::int64_t minorDir = yMajor ? xStep : 1;
  const std::int64_t minorLimit = yMajor ? kScreenWidth : kScreenHeight;
  // The pixel's index moves with each step too: a row or a column along the longer axis,
  // the other way when the shorter axis steps. It is used only while both are on screen.
  const std::int64_t majorStride = yMajor ? kScreenWidth : dir;
  const std::int64_t minorStride = yMajor ? xStep : kScreenWidth;
  std::int64_t at = yMajor ? major * kScreenWidth + minor : minor * kScreenWidth + major;
  std::uint8_t* const pixels = pixels_.data();
  // A line with both ends on the screen has every pixel on it: the test is left out.
  if (onScreen(x1, y1) && onScreen(x2, y2)) {
    for (std::int64_t t = first; t <= last; ++t) {
      pixels[at] = colour;
      at += majorStride;
      if (error.next()) at += minorStride;
    }
    return;
  }
  for (std::int64_t t = first; t <= last; ++t) {
    if (minor >= 0 && minor < minorLimit) pixels[at] = colour;
    at += majorStride;
    if (error.next()) minor += minorDir, at += minorStride;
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

// A scanline fill with its own stack of seeds. Pixels already painted must be told apart
// from their colour, since the paint may be the border colour itself: while the fill runs
// they hold a mark outside the four colours, and the runs they form get the paint at the end.
void Screen::floodFill(int x, int y, int paint, int border) {
  if (!onScreen(x, y) || pixels_[indexOf(x, y)] == colourOf(border)) return;
  ++version_;
  constexpr std::uint8_t kMarked = 4;
  const std::uint8_t wall = colourOf(border);
  std::uint8_t* const pixels = pixels_.data();
  auto isOpen = [wall](std::uint8_t v) { return v != wall && v != kMarked; };
  auto open = [&](size_t i) { return isOpen(pixels[i]); };
  struct Run {
    size_t first, end;  // pixel indices [first, end)
  };
  std::vector<Run> runs;
  std::vector<std::pair<int, int>> seeds;
  seeds.reserve(256);
  seeds.emplace_back(x, y);
  while (!seeds.empty()) {
    const auto [sx, sy] = seeds.back();
    seeds.pop_back();
    const size_t row = indexOf(0, sy);
    if (!open(row + static_cast<size_t>(sx))) continue;
    int left = sx, right = sx;
    while (left > 0 && open(row + static_cast<size_t>(left - 1))) --left;
    while (right < kScreenWidth - 1 && open(row + static_cast<size_t>(right + 1))) ++right;
    const Run run{row + static_cast<size_t>(left), row + static_cast<size_t>(right) + 1};
    std::fill(pixels + run.first, pixels + run.end, kMarked);
    runs.push_back(run);
    for (int ny : {sy - 1, sy + 1}) {
      if (ny < 0 || ny >= kScreenHeight) continue;
      // A seed at the start of each open run next to this one.
      const std::uint8_t* next = pixels + indexOf(0, ny);
      const std::uint8_t* const end = next + right + 1;
      for (const std::uint8_t* p = next + left; p != end;) {
        p = std::find_if(p, end, isOpen);
        if (p == end) break;
        seeds.emplace_back(static_cast<int>(p - next), ny);
        p = std::find_if_not(p, end, isOpen);
      }
    }
  }
  const std::uint8_t ink = colourOf(paint);
  for (const Run& run : runs) std::fill(pixels + run.first, pixels + run.end, ink);
}

// Each column of a quadrant gets the row that fits the ellipse's equation best, and each
// row the column that does, so that the outline has no gaps at either the flat or the
// steep parts. The four quadrants mirror one another.
void Screen::drawCircle(int x, int y, int r, int c) {
  if (r < 0 || r > kMaxCircleRadius) return;
  ++version_;
  const std::int64_t a = r, b = verticalRadius(r);
  const EllipseError error(a, b);
  const std::uint8_t colour = colourOf(c);
  // An ellipse wholly on the screen needs no clipping of its points.
  const bool inside = x - a >= 0 && x + a < kScreenWidth && y - b >= 0 && y + b < kScreenHeight;
  auto plotAt = [&](std::int64_t px, std::int64_t py) {
    if (inside || (px >= 0 && px < kScreenWidth && py >= 0 && py < kScreenHeight)) {
      pixels_[static_cast<size_t>(py * kScreenWidth + px)] = colour;
    }
  };
  auto plot4 = [&](std::int64_t dx, std::int64_t dy) {
    plotAt(x + dx, y + dy);
    plotAt(x - dx, y + dy);
    plotAt(x + dx, y - dy);
    plotAt(x - dx, y - dy);
  };
  for (std::int64_t dx = 0, dy = b; dx <= a; ++dx) {
    while (dy > 0 && error(dx, dy - 1) < error(dx, dy)) --dy;
    plot4(dx, dy);
  }
  for (std::int64_t dy = 0, dx = a; dy <= b; ++dy) {
    while (dx > 0 && error(dx - 1, dy) < error(dx, dy)) --dx;
    plot4(dx, dy);
  }
}

Sprite Screen::captureSprite(int x1, int y1, int x2, int y2) const {
  const int left = std::min(x1, x2), top = std::min(y1, y2);
  Sprite sprite;
  sprite.width = std::abs(x2 - x1) + 1;
  sprite.height = std::abs(y2 - y1) + 1;
  sprite.pixels.assign(static_cast<size_t>(sprite.width) * static_cast<size_t>(sprite.height), 0);
  // What lies off the screen stays 0; the rest is copied a row at a time.
  const Span across = clipRun(left, sprite.width, kScreenWidth);
  const Span down = clipRun(top, sprite.height, kScreenHeight);
  if (across.first >= across.end) return sprite;
  const auto length = static_cast<std::ptrdiff_t>(across.end - across.first);
  for (int j = down.first; j < down.end; ++j) {
    const std::uint8_t* from = pixels_.data() + indexOf(left + across.first, top + j);
    std::copy(from, from + length,
              sprite.pixels.begin() + static_cast<std::ptrdiff_t>(j) * sprite.width + across.first);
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
