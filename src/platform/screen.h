// The colour graphics adapter: a 320x200 four-colour graphics screen with a 40x25 grid of
// 8x8 text cells over it, and an 80x25 text page. Pure data and drawing; no host, no time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kTextColumns = 80;  // the text page
inline constexpr int kTextRows = 25;
inline constexpr int kGraphicsColumns = 40;  // text cells over the graphics screen

// A captured block of pixels, colour 0 to 3 each, row 0 first.
struct Sprite {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height
  std::uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

enum class PutMode { Xor, Pset, Preset };

enum class DisplayMode { Graphics, Text };

class Screen {
 public:
  Screen();

  // Modes and palette (screen.cpp).
  void setGraphicsMode();  // all pixels 0, palette (0, 1), cursor home
  void setTextMode();      // 80x25 text page, cleared, cursor home
  void setPalette(int background, int palette);
  void setPalette(int background);  // background alone
  DisplayMode mode() const { return mode_; }
  int background() const { return background_; }  // as given: colour k mod 16 shows
  int palette() const { return palette_; }
  bool bright() const { return background_ >= 8; }  // colours 1 to 3 in their bright forms

  // Drawing on the graphics screen (screen.cpp). Every operation clips at the edges.
  void drawLine(int x1, int y1, int x2, int y2, int c = 3);
  void drawLineTo(int x, int y, int c = 3);  // from the last point
  void drawBox(int x1, int y1, int x2, int y2, int c = 3);
  void fillBox(int x1, int y1, int x2, int y2, int c = 3);
  void setPixel(int x, int y, int c = 3);
  // 0 to 3, -1 off the screen. Inline: the missile reads the screen at every step it scans.
  int readPixel(int x, int y) const {
    return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight ? pixel(x, y) : -1;
  }
  void floodFill(int x, int y, int paint, int border);
  void drawCircle(int x, int y, int r, int c = 3);  // vertical radius r*213/256 rounded
  Sprite captureSprite(int x1, int y1, int x2, int y2) const;
  void putSprite(int x, int y, const Sprite& sprite, PutMode mode = PutMode::Xor);

  // Text (text.cpp). In graphics mode the 40x25 cells; in text mode the 80x25 page.
  void clearScreen();  // all blank, cursor at row 1, column 1
  void moveCursor(int row, int column);
  void printLine(std::string_view text);               // then column 1 of the next row
  void printNumber(double v);                          // " 5 " or "-5 ", then a new line
  void printUsing(std::string_view format, double v);  // " #####": " " + 5 places, no new line
  void print(std::string_view text);                   // text at the cursor, no new line
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }

  // Reading the screen back.
  std::uint8_t pixel(int x, int y) const {
    return pixels_[static_cast<size_t>(y * kScreenWidth + x)];
  }
  const std::array<std::uint8_t, kScreenWidth * kScreenHeight>& pixels() const { return pixels_; }
  // Code page 437 character at a 1-based cell of the text page.
  std::uint8_t textAt(int row, int column) const {
    return text_[static_cast<size_t>((row - 1) * kTextColumns + (column - 1))];
  }
  // Bumped by every change to what the screen shows, so a host presents only when needed.
  std::uint64_t version() const { return version_; }

 private:
  void plot(int x, int y, int c);  // clipped
  void drawGlyph(int row, int column, std::uint8_t ch);
  void newLine();

  DisplayMode mode_ = DisplayMode::Text;
  int background_ = 0;
  int palette_ = 1;
  int lastX_ = 0, lastY_ = 0;
  int cursorRow_ = 1, cursorColumn_ = 1;
  std::array<std::uint8_t, kScreenWidth * kScreenHeight> pixels_{};
  std::array<std::uint8_t, kTextColumns * kTextRows> text_{};
  std::uint64_t version_ = 0;
};

}  // namespace pc
