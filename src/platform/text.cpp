// Text output of the screen: the 40x25 cells over the graphics screen and the 80x25 text
// page, with the cursor, wrapping, scrolling and BASIC's number forms.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/font.h"
#include "platform/screen.h"

namespace pc {

namespace {

constexpr int kCellSize = 8;
constexpr std::uint8_t kSpace = ' ';

int columnsOf(DisplayMode mode) {
  return mode == DisplayMode::Graphics ? kGraphicsColumns : kTextColumns;
}

// A whole number with its sign or nothing, as BASIC writes one: "-5", "100000". Numbers
// that are not whole take a short form with up to seven digits, without a leading zero
// (".5"), as single precision gives them.
std::string numberDigits(double v) {
  char buf[48];
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", v == 0 ? 0.0 : v);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.7g", v);
  std::string s = buf;
  if (s.rfind("0.", 0) == 0) s.erase(0, 1);
  if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  return s;
}

// One '#' field of a print-using format: v rounded half away from zero, right-aligned in
// as many places as the field has '#'; a number too wide for it gets a '%' in front.
std::string formatField(size_t places, double v) {
  std::string digits = numberDigits(std::round(v));
  if (digits.size() > places) return "%" + digits;
  return std::string(places - digits.size(), ' ') + digits;
}

// The eight pixels of each row a glyph may have: colour 3 where its bit is set, bit 7 leftmost.
using GlyphRow = std::array<std::uint8_t, static_cast<size_t>(kCellSize)>;
constexpr std::array<GlyphRow, 256> kGlyphRows = [] {
  std::array<GlyphRow, 256> rows{};
  for (size_t bits = 0; bits < rows.size(); ++bits) {
    for (size_t x = 0; x < rows[bits].size(); ++x) rows[bits][x] = (bits & (0x80u >> x)) ? 3 : 0;
  }
  return rows;
}();

}  // namespace

void Screen::clearScreen() {
  if (mode_ == DisplayMode::Graphics)
    pixels_.fill(0);
  else
    text_.fill(kSpace);
  cursorRow_ = 1;
  cursorColumn_ = 1;
  ++version_;
}

void Screen::moveCursor(int row, int column) {
  cursorRow_ = std::clamp(row, 1, kTextRows);
  cursorColumn_ = std::clamp(column, 1, columnsOf(mode_));
}

void Screen::print(std::string_view text) {
  for (char c : text) {
    if (cursorColumn_ > columnsOf(mode_)) newLine();
    drawGlyph(cursorRow_, cursorColumn_, static_cast<std::uint8_t>(c));
    ++cursorColumn_;
  }
}

void Screen::printLine(std::string_view text) {
  print(text);
  newLine();
}

void Screen::printNumber(double v) {
  std::string s = numberDigits(v);
  if (s[0] != '-') s.insert(0, 1, ' ');
  s += ' ';
  printLine(s);
}

// The literal characters of the format stand as they are and its first run of '#' takes the
// number; a format without '#' is printed alone.
void Screen::printUsing(std::string_view format, double v) {
  size_t first = format.find('#');
  if (first == std::string_view::npos) {
    print(format);
    return;
  }
  size_t end = format.find_first_not_of('#', first);
  if (end == std::string_view::npos) end = format.size();
  std::string out(format.substr(0, first));
  out += formatField(end - first, v);
  out += format.substr(end);
  print(out);
}

// Draws a character into a 1-based cell: in graphics mode its shape in colour 3 with the
// rest of the cell 0, on the text page the byte itself. Cells off the screen are ignored.
void Screen::drawGlyph(int row, int column, std::uint8_t ch) {
  if (row < 1 || row > kTextRows || column < 1 || column > columnsOf(mode_)) return;
  if (mode_ == DisplayMode::Text) {
    text_[static_cast<size_t>((row - 1) * kTextColumns + (column - 1))] = ch;
  } else {
    const Glyph& g = kBiosFont[ch];
    for (int y = 0; y < kCellSize; ++y) {
      std::uint8_t* line = &pixels_[static_cast<size_t>(((row - 1) * kCellSize + y) * kScreenWidth +
                                                        (column - 1) * kCellSize)];
      const GlyphRow& pixels = kGlyphRows[g[static_cast<size_t>(y)]];
      std::memcpy(line, pixels.data(), pixels.size());
    }
  }
  ++version_;
}

// Column 1 of the next row; below the last row everything moves up by one text row and the
// last row comes up blank.
void Screen::newLine() {
  cursorColumn_ = 1;
  if (cursorRow_ < kTextRows) {
    ++cursorRow_;
    return;
  }
  cursorRow_ = kTextRows;
  if (mode_ == DisplayMode::Graphics) {
    constexpr size_t kRowBytes = static_cast<size_t>(kCellSize * kScreenWidth);
    std::memmove(pixels_.data(), pixels_.data() + kRowBytes, pixels_.size() - kRowBytes);
    std::fill(pixels_.end() - kRowBytes, pixels_.end(), 0);
  } else {
    std::memmove(text_.data(), text_.data() + kTextColumns, text_.size() - kTextColumns);
    std::fill(text_.end() - kTextColumns, text_.end(), kSpace);
  }
  ++version_;
}

}  // namespace pc
