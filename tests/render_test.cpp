// Colours, the rendered text page and the dumps.
#include "platform/render.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/screen.h"

namespace {

using pc::Screen;

TEST(Render, TheSixteenAdapterColours) {
  // Written as 0xRRGGBB. Colours 8 to 15 are 0 to 7 with 0x55 added to each channel, except 14:
  // colour 6 is the CGA's brown, 0xAA5500, so adding would give 0xFFAA55 where the adapter shows
  // yellow, 0xFFFF55.
  const std::uint32_t want[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                  0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pc::cgaColour(i), want[i]) << i;
}

TEST(Render, PaletteColours) {
  struct Case {
    int background, palette;
    std::uint32_t colours[4];
  };
  // The background's low four bits choose colour 0, and either 8 or 16 in it brightens the other
  // three. 9 is 8 + 1: background 0x5555FF with bright colours. 16 has low bits of 0: a black
  // background, yet bright colours too.
  const Case cases[] = {
      {0, 1, {0x000000, 0x00AAAA, 0xAA00AA, 0xAAAAAA}},
      {1, 1, {0x0000AA, 0x00AAAA, 0xAA00AA, 0xAAAAAA}},
      {9, 1, {0x5555FF, 0x55FFFF, 0xFF55FF, 0xFFFFFF}},
      {16, 1, {0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF}},
      {0, 0, {0x000000, 0x00AA00, 0xAA0000, 0xAA5500}},
      {14, 0, {0xFFFF55, 0x55FF55, 0xFF5555, 0xFFFF55}},
  };
  for (const Case& c : cases) {
    Screen s;
    s.setGraphicsMode();
    s.setPalette(c.background, c.palette);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(pc::paletteColour(s, i), c.colours[i])
          << "background " << c.background << " palette " << c.palette << " colour " << i;
  }
}

TEST(Render, GraphicsScreenInRgbAndAsDigits) {
  Screen s;
  s.setGraphicsMode();
  s.setPalette(1, 1);
  // Points at the edges show up a wrong row length or swapped coordinates. The image is stored row
  // by row, so (5, 199) is found at 199 * 320 + 5 = 63685.
  s.setPixel(0, 0, 1);
  s.setPixel(319, 0, 2);
  s.setPixel(5, 199, 3);
  pc::RgbImage img;
  pc::renderRgb(s, img);
  ASSERT_EQ(img.width, 320);
  ASSERT_EQ(img.height, 200);
  ASSERT_EQ(img.pixels.size(), 320u * 200u);
  EXPECT_EQ(img.pixels[0], 0x00AAAAu);
  EXPECT_EQ(img.pixels[319], 0xAA00AAu);
  EXPECT_EQ(img.pixels[199 * 320 + 5], 0xAAAAAAu);
  EXPECT_EQ(img.pixels[1], 0x0000AAu);

  std::istringstream dump(pc::textDump(s));
  std::string line;
  int rows = 0;
  while (std::getline(dump, line)) {
    ASSERT_EQ(line.size(), 320u);
    // The two leftmost and two rightmost digits of the top row: colour 1 at x 0, colour 2 at x
    // 319, background digits beside them.
    if (rows == 0) {
      EXPECT_EQ(line.substr(0, 2) + line.substr(318), "1002");
    }
    if (rows == 199) {
      EXPECT_EQ(line.substr(4, 3), "030");
    }
    ++rows;
  }
  EXPECT_EQ(rows, 200);
}

TEST(Render, TextPageHalfBlocks) {
  Screen s;
  s.setTextMode();
  // Row and column count from 1, so column 45 leaves 44 blanks before the four blocks and 32 after
  // them, 80 in all.
  s.moveCursor(3, 45);
  s.print("\xDC\xDD\xDE\xDF");
  std::istringstream dump(pc::textDump(s));
  std::string line;
  for (int row = 1; row <= 25; ++row) {
    ASSERT_TRUE(std::getline(dump, line));
    const std::string want =
        row == 3 ? std::string(44, ' ') + "▄▌▐▀" + std::string(32, ' ') : std::string(80, ' ');
    EXPECT_EQ(line, want) << "row " << row;
  }
  EXPECT_FALSE(std::getline(dump, line));

  pc::RgbImage img;
  pc::renderRgb(s, img);
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 200);
  // Which quarter rows and half columns of its cell each block lights.
  struct Case {
    int column;
    int top, bottom, left, right;  // lit y 0..7 and x 0..7 ranges, inclusive
  };
  const Case cases[] = {{45, 4, 7, 0, 7}, {46, 0, 7, 0, 3}, {47, 0, 7, 4, 7}, {48, 0, 3, 0, 7}};
  for (const Case& c : cases)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        bool lit = y >= c.top && y <= c.bottom && x >= c.left && x <= c.right;
        // A cell is 8 by 8 pixels: row 3 starts at y 16 and column 45 at x 352, so that block's
        // first pixel is 16 * 640 + 352 = 10592.
        EXPECT_EQ(img.pixels[static_cast<size_t>((16 + y) * 640 + (c.column - 1) * 8 + x)],
                  lit ? 0xAAAAAAu : 0u)
            << "column " << c.column << " x " << x << " y " << y;
      }
}

TEST(Render, Cp437ToUtf8) {
  struct Case {
    int ch;
    const char* utf8;
  };
  // Code 0 has to give a space and not an empty string, and 127 a printable sign and not the ASCII
  // control character.
  const Case cases[] = {{'A', "A"}, {' ', " "}, {0, " "},   {127, "⌂"}, {130, "é"},
                        {176, "░"}, {219, "█"}, {225, "ß"}, {227, "π"}, {254, "■"}};
  for (const Case& c : cases) EXPECT_EQ(pc::cp437ToUtf8(static_cast<std::uint8_t>(c.ch)), c.utf8);
}

}  // namespace
