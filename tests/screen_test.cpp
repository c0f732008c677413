// The graphics screen's drawing operations: modes, clipping, corner order, the fill, lines,
// ellipses and the three ways of putting a sprite.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pixels = std::array<std::uint8_t, pc::kScreenWidth * pc::kScreenHeight>;

// Tests draw on one screen object through its public calls, then check it by reading single
// pixels, counting a colour or comparing whole copies of the pixels. GoogleTest builds a new
// fixture for each test, and SetUp puts its screen in graphics mode before the body runs. Tests
// that loop over drawing cases clear the screen or repaint the pattern between them, so one case's
// pixels cannot pass for another's. Expected values come from coordinate arithmetic, tables
// written by hand, or a copy taken before the operation.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { screen.setGraphicsMode(); }

  // Every colour in a pattern that is not symmetric in either direction.
  void paintPattern() {
    for (int y = 0; y < pc::kScreenHeight; ++y) {
      // The x / 5 term breaks the four-column cycle that x * 7 alone would give: row 0 starts 0,
      // 3, 2, 1, 0, 0. Without it, a picture shifted by four columns would look unchanged.
      for (int x = 0; x < pc::kScreenWidth; ++x) screen.setPixel(x, y, (x * 7 + y * 3 + x / 5) % 4);
    }
  }

  // A 21x12 sprite holding every colour.
  static pc::Sprite testSprite() {
    pc::Sprite s;
    s.width = 21;
    s.height = 12;
    for (int y = 0; y < s.height; ++y) {
      // Pixels are appended row by row from the top, so the list ends with width * height entries,
      // here 252. Row 0 starts 0, 1, 2, 3 and row 1 starts 2, 3, 0, 1.
      for (int x = 0; x < s.width; ++x)
        s.pixels.push_back(static_cast<std::uint8_t>((x + 2 * y) % 4));
    }
    return s;
  }

  int count(int colour) const {
    int n = 0;
    for (std::uint8_t p : screen.pixels()) n += p == colour;
    return n;
  }

  pc::Screen screen;
};

TEST_F(ScreenTest, GraphicsModeStartsBlankWithTheDefaultPalette) {
  paintPattern();
  // Background 20 and palette 0 both differ from the defaults checked below, so the mode change
  // has something to reset.
  screen.setPalette(20, 0);
  screen.setGraphicsMode();
  EXPECT_EQ(count(0), pc::kScreenWidth * pc::kScreenHeight);
  EXPECT_EQ(screen.mode(), pc::DisplayMode::Graphics);
  EXPECT_EQ(screen.background(), 0);
  EXPECT_EQ(screen.palette(), 1);
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST_F(ScreenTest, TextModeHasABlankPage) {
  screen.setTextMode();
  EXPECT_EQ(screen.mode(), pc::DisplayMode::Text);
  // Text rows and columns count from 1, unlike pixel coordinates, which count from 0.
  for (int row = 1; row <= pc::kTextRows; ++row) {
    for (int column = 1; column <= pc::kTextColumns; ++column)
      ASSERT_EQ(screen.textAt(row, column), ' ');
  }
}

TEST_F(ScreenTest, BackgroundAloneKeepsThePalette) {
  screen.setPalette(0, 1);
  screen.setPalette(9);
  EXPECT_EQ(screen.background(), 9);
  EXPECT_EQ(screen.palette(), 1);
  EXPECT_TRUE(screen.bright());
  // The background reads back as 49: it is not reduced modulo 4 as drawing colours are.
  screen.setPalette(49);
  EXPECT_EQ(screen.background(), 49);
}

TEST_F(ScreenTest, ReadPixelOffTheScreenIsMinusOne) {
  screen.setPixel(319, 199, 2);
  struct Case {
    int x, y, want;
  };
  // Pixels lie row by row, so (320, 0) would have the same index as (0, 1). The x and y ranges
  // must be checked separately, as a check on the index alone would let that case through.
  const Case cases[] = {{320, 0, -1},  {-1, 0, -1},   {0, 200, -1}, {0, -1, -1},
                        {-5, 300, -1}, {319, 199, 2}, {0, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(screen.readPixel(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST_F(ScreenTest, ColoursAreTakenModuloFour) {
  screen.setPixel(10, 10, 6);
  screen.fillBox(20, 20, 21, 21, 7);
  EXPECT_EQ(screen.readPixel(10, 10), 2);
  EXPECT_EQ(screen.readPixel(21, 21), 3);
}

TEST_F(ScreenTest, EveryDrawingOperationBumpsTheVersion) {
  const pc::Sprite sprite = testSprite();
  // The order matters: drawLineTo continues from the end of the line before it, and the two mode
  // changes come last so that the drawing calls run in graphics mode.
  const std::function<void()> operations[] = {
      [&] { screen.drawLine(0, 0, 5, 5); },   [&] { screen.drawLineTo(9, 2); },
      [&] { screen.drawBox(1, 1, 4, 4); },    [&] { screen.fillBox(1, 1, 4, 4, 1); },
      [&] { screen.setPixel(3, 3, 2); },      [&] { screen.floodFill(100, 100, 1, 3); },
      [&] { screen.drawCircle(50, 50, 10); }, [&] { screen.putSprite(30, 30, sprite); },
      [&] { screen.setPalette(1); },          [&] { screen.setPalette(0, 1); },
      [&] { screen.setTextMode(); },          [&] { screen.setGraphicsMode(); }};
  for (size_t i = 0; i < std::size(operations); ++i) {
    // The version is read afresh before each operation and need only grow; the size of the step is
    // left open.
    const std::uint64_t before = screen.version();
    operations[i]();
    EXPECT_GT(screen.version(), before) << "operation " << i;
  }
}

TEST_F(ScreenTest, CornersMayComeInEitherOrder) {
  struct Case {
    int x1, y1, x2, y2;
  };
  const Case orders[] = {
      {255, 0, 319, 199}, {319, 199, 255, 0}, {255, 199, 319, 0}, {319, 0, 255, 199}};
  // The box is 319 - 255 + 1 = 65 columns by 200 rows. Filled, that is 13000 pixels. As an outline
  // it is two rows of 65 and two columns of 198, since the rows already hold the corners: 526.
  for (bool filled : {false, true}) {
    Pixels first{};
    for (const Case& c : orders) {
      screen.setGraphicsMode();
      if (filled) {
        screen.fillBox(c.x1, c.y1, c.x2, c.y2, 2);
      } else {
        screen.drawBox(c.x1, c.y1, c.x2, c.y2, 2);
      }
      // The address of c equals the start of the array only in the first round, which sets the
      // picture the other orders must match. This needs c to be a reference; a copy would have an
      // address of its own.
      if (&c == orders) first = screen.pixels();
      EXPECT_EQ(screen.pixels(), first) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
    // The box covers x 255 to 319, y 0 to 199: whole, or its edges only.
    EXPECT_EQ(count(2), filled ? 65 * 200 : 2 * 65 + 2 * 198);
    EXPECT_EQ(screen.readPixel(254, 100), 0);
    EXPECT_EQ(screen.readPixel(256, 100), filled ? 2 : 0);
  }
}

TEST_F(ScreenTest, DrawingClipsAtTheEdges) {
  // Only rows 195 to 199 of this box are on the screen, which leaves row 5 free for the line that
  // follows.
  screen.fillBox(-50, 195, 400, 400, 1);
  EXPECT_EQ(count(1), 320 * 5);
  screen.drawLine(-10, 5, 400, 5, 2);
  EXPECT_EQ(count(2), 320);
  // Each edge of this box lies one pixel outside the screen, so nothing may show. Clamping the
  // corners to the screen instead of clipping would draw a frame round it.
  screen.drawBox(-1, -1, 320, 200, 3);
  EXPECT_EQ(count(3), 0);
  // The radius counts in columns: the outline passes 60 columns right of the centre, at (70, 10),
  // but only 50 rows below it, at (10, 60).
  screen.drawCircle(10, 10, 60, 3);  // reaches beyond three edges
  EXPECT_EQ(screen.readPixel(70, 10), 3);
  EXPECT_EQ(screen.readPixel(10, 60), 3);
  screen.setGraphicsMode();
  screen.drawLine(-1000000000, -1000000000, 1000000000, 1000000000, 1);
  // The distance here is 4294967295, more than a 32-bit int holds, so the line's deltas need a
  // wider type.
  screen.drawLine(INT_MIN, 150, INT_MAX, 150, 2);
  EXPECT_EQ(count(1), 199);  // (0, 0) to (199, 199) but for (150, 150)
  EXPECT_EQ(count(2), 320);
  EXPECT_EQ(screen.readPixel(199, 199), 1);
}

// Steep lines with one end on the screen and the other beyond its left or right edge: what
// lies beyond is left out, and nothing comes round at the other side of the screen.
TEST_F(ScreenTest, LinesLeavingBySideEdgesAreCutThere) {
  // This line moves 40 columns left in 199 rows and passes x = 0 after about 52 of them. The
  // second line is its mirror image, x becoming 319 - x.
  screen.drawLine(10, 0, -30, 199, 1);
  screen.drawLine(309, 0, 349, 199, 2);
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    for (int x = 0; x < pc::kScreenWidth; ++x) {
      const int c = screen.readPixel(x, y);
      // Read as "colour 1 only at x up to 10". Unclipped, x = -1 in row y would land on (319, y -
      // 1), at the far side.
      EXPECT_TRUE(c != 1 || x <= 10) << x << "," << y;
      EXPECT_TRUE(c != 2 || x >= 309) << x << "," << y;
    }
  }
  EXPECT_EQ(screen.readPixel(10, 0), 1);
  EXPECT_EQ(screen.readPixel(309, 0), 2);
  EXPECT_EQ(count(1), count(2));  // mirror images, cut alike
  EXPECT_LT(count(1), 60);        // a quarter of its 200 rows on the screen
}

TEST_F(ScreenTest, LinesIncludeBothEndsAndContinueFromTheLastPoint) {
  screen.drawLine(10, 10, 14, 10, 1);
  screen.drawLineTo(14, 13, 2);
  screen.drawBox(100, 100, 110, 110, 3);  // a box leaves the last point alone
  // This starts at (14, 13), the end of the last line, and draws over it in colour 3. Had the box
  // moved the last point, (14, 13) would still be colour 2.
  screen.drawLineTo(16, 13, 3);
  EXPECT_EQ(count(1), 4);  // (10..13, 10); (14, 10) was drawn over in colour 2
  EXPECT_EQ(screen.readPixel(14, 10), 2);
  EXPECT_EQ(screen.readPixel(14, 13), 3);
  EXPECT_EQ(screen.readPixel(16, 13), 3);
  screen.setGraphicsMode();
  screen.drawLineTo(2, 0, 1);  // from (0, 0)
  EXPECT_EQ(count(1), 3);
}

TEST_F(ScreenTest, LinesCoverTheSamePixelsFromEitherEnd) {
  struct Case {
    int x1, y1, x2, y2;
    int x, y;  // a pixel on the line that rounding ties decide
  };
  // In the first case the line is exactly half way between x = 1 and x = 2 in row 8. Stepping from
  // whichever end was given first would pick 2 one way and 1 the other; a fixed starting end gives
  // (2, 8) both times.
  const Case cases[] = {{2, 7, 1, 9, 2, 8},     {8, 7, 9, 9, 8, 8}, {11, 14, 10, 16, 11, 15},
                        {7, 18, 10, 16, 8, 17}, {0, 0, 7, 3, 3, 1}, {0, 0, 2, 1, 1, 0},
                        {5, 5, 5, 5, 5, 5}};
  for (const Case& c : cases) {
    screen.setGraphicsMode();
    screen.drawLine(c.x1, c.y1, c.x2, c.y2, 3);
    const Pixels forward = screen.pixels();
    screen.setGraphicsMode();
    screen.drawLine(c.x2, c.y2, c.x1, c.y1, 3);
    EXPECT_EQ(screen.pixels(), forward) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    EXPECT_EQ(screen.readPixel(c.x, c.y), 3) << c.x << "," << c.y;
  }
}

// A line steps from its top end along its longer axis, with an error term that starts at
// half the longer delta: the shorter axis steps once the error has lost more than that. So
// two lines from one top point, to the left and to the right, are mirror images.
TEST_F(ScreenTest, LinesStepFromTheirTopEnd) {
  struct Case {
    int x1, y1, x2, y2;
    std::vector<std::pair<int, int>> pixels;
  };
  // The last case traced from (0, 0): deltas 5 and 3, error 5 / 2 = 2. Each column takes off 3,
  // and a result below zero steps y and adds 5. The error runs -1 (step, 4), 1, -2 (step, 3), 0,
  // -3 (step), giving y = 1, 1, 2, 2, 3.
  const Case cases[] = {
      {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
      {0, 1, 4, 0, {{4, 0}, {3, 0}, {2, 0}, {1, 1}, {0, 1}}},  // from (4, 0), its top end
      {1, 0, 0, 4, {{1, 0}, {1, 1}, {1, 2}, {0, 3}, {0, 4}}},
      {5, 3, 0, 0, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}}},
  };
  for (const Case& c : cases) {
    screen.setGraphicsMode();
    screen.drawLine(c.x1, c.y1, c.x2, c.y2, 3);
    // With the count equal to the list's length and each listed pixel lit, no other pixel can be
    // lit.
    EXPECT_EQ(count(3), static_cast<int>(c.pixels.size()));
    for (auto [x, y] : c.pixels) {
      EXPECT_EQ(screen.readPixel(x, y), 3)
          << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << ": " << x << "," << y;
    }
  }
}

TEST_F(ScreenTest, CircleOfRadiusZeroIsItsCentreAndColourZeroErases) {
  screen.drawCircle(40, 40, 0, 3);
  EXPECT_EQ(count(3), 1);
  EXPECT_EQ(screen.readPixel(40, 40), 3);
  screen.drawCircle(100, 100, 20, 2);
  EXPECT_GT(count(2), 0);
  // Erasing relies on the same centre and radius giving exactly the same pixels again.
  screen.drawCircle(100, 100, 20, 0);
  EXPECT_EQ(count(2), 0);
}

// A closed outline filled with its own colour from inside: the game's rock.
TEST_F(ScreenTest, FillWithTheBorderColourFillsTheOutline) {
  // No colour is passed, so these lines use the default, which must be 3 for the fill below to
  // stop at them. The path ends at (5, 8), where it began; a gap would let the fill out.
  screen.drawLine(5, 8, 8, 8);
  const int path[][2] = {{10, 11}, {12, 11}, {13, 12}, {11, 14}, {10, 16},
                         {7, 18},  {4, 16},  {3, 14},  {2, 11},  {5, 8}};
  for (const auto& p : path) screen.drawLineTo(p[0], p[1]);
  screen.floodFill(7, 9, 3, 3);
  const char* rows[] = {"00000333300000", "00003333330000", "00033333330000", "00333333333330",
                        "00333333333333", "00033333333330", "00033333333300", "00033333333300",
                        "00003333333000", "00000333330000", "00000003000000"};
  std::string drawn, want;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 15; ++x) drawn += static_cast<char>('0' + screen.readPixel(x, y));
    // The table covers rows 8 to 18 and columns 0 to 13; the added "0" is column 14, and rows
    // outside the table must be blank.
    want += y >= 8 && y <= 18 ? std::string(rows[y - 8]) + "0" : std::string(15, '0');
  }
  EXPECT_EQ(drawn, want);
  EXPECT_EQ(count(3), std::count(want.begin(), want.end(), '3'));  // nothing beyond the rock
}

TEST_F(ScreenTest, FillStopsOnlyAtTheBorderColour) {
  struct Case {
    int paint, border;
  };
  // Paints 0, 1 and 2 are also the colour of every third row, so the fill may not take a pixel
  // already in the paint colour for a wall. The last case paints in the border colour itself.
  const Case cases[] = {{2, 3}, {0, 3}, {1, 3}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("paint " + std::to_string(c.paint) + " border " + std::to_string(c.border));
    screen.setGraphicsMode();
    for (int y = 0; y < pc::kScreenHeight; ++y)
      screen.drawLine(0, y, 319, y, y % 3);     // stripes 0..2
    // Neighbouring pixels of this wall touch only at their corners, so a fill that also moved
    // diagonally would slip through.
    screen.drawLine(0, 150, 150, 0, c.border);  // a diagonal wall
    screen.floodFill(10, 10, c.paint, c.border);
    for (int y = 0; y < pc::kScreenHeight; ++y) {
      for (int x = 0; x < pc::kScreenWidth; ++x) {
        const int want = x + y < 150 ? c.paint : x + y == 150 ? c.border : y % 3;
        ASSERT_EQ(screen.readPixel(x, y), want) << x << "," << y;
      }
    }
  }
}

// A box split by a wall with one gap, at either end of the wall or in its middle: the fill
// goes through the gap, however narrow, to the far side, and nowhere outside the box.
TEST_F(ScreenTest, FillGoesThroughAOnePixelGapAtEitherEndOfARun) {
  // The wall fills row 20 from x 11 to 29. Gaps at 11 and 29 touch the box's sides, and 20 is the
  // middle. The inside is 19 x 19 = 361 pixels, less the 18 left of the wall: 343.
  for (int gap : {11, 20, 29}) {
    SCOPED_TRACE("gap at x " + std::to_string(gap));
    screen.setGraphicsMode();
    screen.drawBox(10, 10, 30, 30, 3);
    screen.drawLine(11, 20, 29, 20, 3);
    screen.setPixel(gap, 20, 0);
    screen.floodFill(15, 15, 1, 3);
    EXPECT_EQ(screen.readPixel(gap, 20), 1);
    EXPECT_EQ(screen.readPixel(15, 25), 1);  // the far side
    EXPECT_EQ(count(1), 19 * 19 - 18);       // the inside but for the wall
  }
}

TEST_F(ScreenTest, FillFromTheBorderOrOffTheScreenDoesNothing) {
  paintPattern();
  const Pixels before = screen.pixels();
  const int border = screen.readPixel(50, 50);
  // The border is the start pixel's own colour, here 510 % 4 = 2, and the paint is 3, so a fill
  // that ran anyway would show.
  screen.floodFill(50, 50, (border + 1) % 4, border);
  screen.floodFill(320, 10, 1, 2);
  screen.floodFill(-1, -1, 1, 2);
  EXPECT_EQ(screen.pixels(), before);
}

TEST_F(ScreenTest, WholeScreenFillReachesEveryPixel) {
  // No pixel has the border colour 3, so only the screen's edges bound this fill.
  screen.floodFill(160, 100, 2, 3);
  EXPECT_EQ(count(2), pc::kScreenWidth * pc::kScreenHeight);
}

TEST_F(ScreenTest, XorTwiceRestoresTheScreen) {
  paintPattern();
  const Pixels before = screen.pixels();
  const pc::Sprite sprite = testSprite();
  screen.putSprite(100, 50, sprite, pc::PutMode::Xor);
  EXPECT_NE(screen.pixels(), before);
  // Xor undoes itself: screen colour 2 under sprite colour 3 becomes 1, and 1 xor 3 is 2 again.
  screen.putSprite(100, 50, sprite, pc::PutMode::Xor);
  EXPECT_EQ(screen.pixels(), before);
}

TEST_F(ScreenTest, PutModesCombineSpriteAndScreen) {
  struct Case {
    pc::PutMode mode;
    int (*combine)(int screenColour, int spriteColour);
  };
  // Xor alone depends on what is underneath. Preset inverts the sprite, so 0 gives 3 and 1 gives
  // 2.
  const Case cases[] = {{pc::PutMode::Xor, [](int p, int s) { return p ^ s; }},
                        {pc::PutMode::Pset, [](int, int s) { return s; }},
                        {pc::PutMode::Preset, [](int, int s) { return 3 - s; }}};
  const pc::Sprite sprite = testSprite();
  for (const Case& c : cases) {
    paintPattern();
    const Pixels before = screen.pixels();
    screen.putSprite(40, 60, sprite, c.mode);
    for (int j = 0; j < sprite.height; ++j) {
      for (int i = 0; i < sprite.width; ++i) {
        const int under = before[static_cast<size_t>((60 + j) * pc::kScreenWidth + 40 + i)];
        ASSERT_EQ(screen.readPixel(40 + i, 60 + j), c.combine(under, sprite.at(i, j)))
            << i << "," << j;
      }
    }
  }
}

TEST_F(ScreenTest, PutAtTheEdgeIsClippedAndTouchesNothingElse) {
  const pc::Sprite sprite = testSprite();
  // In order: the right and bottom cut, leaving 10 x 5 pixels; the left and top cut; only the
  // sprite's last column, at x = 0; only its first pixel; and two places wholly outside, the last
  // ending at (-1, -1).
  const int corners[][2] = {{310, 195}, {-5, -3}, {-20, 188}, {319, 199}, {400, 50}, {-21, -12}};
  for (const auto& at : corners) {
    paintPattern();
    const Pixels before = screen.pixels();
    screen.putSprite(at[0], at[1], sprite, pc::PutMode::Pset);
    for (int y = 0; y < pc::kScreenHeight; ++y) {
      for (int x = 0; x < pc::kScreenWidth; ++x) {
        // Sprite coordinates of this screen pixel; outside the sprite's size, the pixel must be as
        // it was before the put.
        const int i = x - at[0], j = y - at[1];
        const bool covered = i >= 0 && i < sprite.width && j >= 0 && j < sprite.height;
        const int want =
            covered ? sprite.at(i, j) : before[static_cast<size_t>(y * pc::kScreenWidth + x)];
        ASSERT_EQ(screen.readPixel(x, y), want)
            << "put at " << at[0] << "," << at[1] << ": " << x << "," << y;
      }
    }
  }
}

TEST_F(ScreenTest, CaptureTakesBothCornersAndZeroOffTheScreen) {
  screen.fillBox(316, 196, 319, 199, 2);
  // The corners come bottom right first and span x 315 to 321 and y 195 to 201, both ends
  // included: 7 x 7. Column 0 is x 315, left of the box, columns 1 to 4 are lit, and columns 5 and
  // 6 lie off the screen and read 0.
  const pc::Sprite s = screen.captureSprite(321, 201, 315, 195);
  ASSERT_EQ(s.width, 7);
  ASSERT_EQ(s.height, 7);
  for (int j = 0; j < s.height; ++j) {
    for (int i = 0; i < s.width; ++i) {
      const bool lit = i >= 1 && i <= 4 && j >= 1 && j <= 4;
      EXPECT_EQ(s.at(i, j), lit ? 2 : 0) << i << "," << j;
    }
  }
}

}  // namespace
