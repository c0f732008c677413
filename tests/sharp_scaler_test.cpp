// The window's sharp scaling as plain arithmetic: where the picture goes, the taps of each
// axis, the blend of two pixels, and the rows the CPU scaler makes again.
#include "host/sdl/sharp_scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using Runs = std::vector<std::pair<int, int>>;
using Rects = std::vector<host::Rect>;

// Runs of whole output rows [first, end) of a picture w wide, as the scaler's rectangles.
Rects rows(int w, const Runs& runs) {
  Rects out;
  for (auto [first, end] : runs) out.push_back(host::Rect{0, first, w, end - first});
  return out;
}

TEST(SharpScalerTest, PictureIsTheLargestFourByThreeInTheMiddle) {
  struct Case {
    int w, h;
    host::Rect want;
  };
  const Case cases[] = {
      {960, 720, {0, 0, 960, 720}},     // exactly 4:3
      {1000, 600, {100, 0, 800, 600}},  // wide: bars left and right
      {800, 900, {0, 150, 800, 600}},   // tall: bars above and below
      {1001, 600, {100, 0, 800, 600}},  // an odd bar: the extra column on the right
      {640, 481, {0, 0, 640, 480}},     // a row left over, at the bottom
      {641, 480, {0, 0, 640, 480}},     // a column left over, at the right
      {799, 900, {0, 150, 799, 599}},
  };
  for (const Case& c : cases) {
    host::Rect r = host::fitFourByThree(c.w, c.h);
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
  }
}

TEST(SharpScalerTest, TapsOfSmallScalings) {
  auto same = [](const std::vector<host::Tap>& got, const std::vector<host::Tap>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].a, want[i].a);
      EXPECT_EQ(got[i].b, want[i].b);
      EXPECT_EQ(got[i].weight, want[i].weight);
    }
  };
  // Whole multiples: nearest-neighbour only, each source pixel `factor` times.
  same(host::sharpTaps(3, 2, 6),
       {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {1, 1, 0}, {2, 2, 0}, {2, 2, 0}});
  // Doubled by the linear step alone: the edges held, the middle two blended a quarter
  // and three quarters of the way.
  same(host::sharpTaps(2, 1, 4), {{0, 0, 0}, {0, 1, 64}, {0, 1, 192}, {1, 1, 0}});
  // Three times, then from 6 to 7 pixels: one blend between the two source pixels.
  same(host::sharpTaps(2, 3, 7),
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 128}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}});
}

TEST(SharpScalerTest, TapsOfTheWindowStaySharp) {
  // The graphics screen across a 1000-pixel picture: three times, then a linear step.
  std::vector<host::Tap> taps = host::sharpTaps(320, 3, 1000);
  ASSERT_EQ(taps.size(), 1000u);
  EXPECT_EQ(taps.front().a, 0);
  EXPECT_EQ(taps.back().a, 319);
  int blended = 0;
  for (size_t i = 0; i < taps.size(); ++i) {
    const host::Tap& t = taps[i];
    if (t.weight == 0) {
      EXPECT_EQ(t.a, t.b) << i;
    } else {
      EXPECT_EQ(t.b, t.a + 1) << i;  // only ever the neighbour to the right
      EXPECT_LT(t.weight, 256u) << i;
      ++blended;
    }
    if (i > 0) {
      EXPECT_GE(t.a, taps[i - 1].a) << i;
    }
  }
  // A blend only where two source pixels meet. From 960 to 1000 an output pixel is a little
  // narrower than a pixel of the whole multiple, so one or two of them cross each seam; a
  // plain linear scaling would blend nearly all 1000.
  EXPECT_GT(blended, 0);
  EXPECT_LE(blended, 2 * 319);
}

TEST(SharpScalerTest, BlendMixesEachChannelOnItsOwn) {
  EXPECT_EQ(host::blend(0xff0000, 0x0000ff, 0), 0xff0000u);
  EXPECT_EQ(host::blend(0xff0000, 0x0000ff, 128), 0x7f007fu);
  EXPECT_EQ(host::blend(0xffffff, 0x000000, 64), 0xbfbfbfu);
  EXPECT_EQ(host::blend(0x000000, 0xffffff, 64), 0x3f3f3fu);
  // Nothing carries from one channel into the next.
  EXPECT_EQ(host::blend(0x00ff00, 0x000000, 1), 0x00fe00u);
  EXPECT_EQ(host::blend(0x0000ff, 0xff00ff, 255), 0xfe00ffu);
}

pc::RgbImage image(int w, int h, std::uint32_t base) {
  pc::RgbImage im;
  im.width = w;
  im.height = h;
  for (int i = 0; i < w * h; ++i) im.pixels.push_back(base + static_cast<std::uint32_t>(i));
  return im;
}

TEST(SharpScalerTest, OnlyRowsOfChangedSourceRowsAreMadeAgain) {
  host::SharpScaler scaler;
  // Two source rows to three output rows: row 0, half and half, row 1.
  pc::RgbImage im = image(2, 2, 0x100000);
  EXPECT_EQ(scaler.scale(im, 4, 3), rows(4, {{0, 3}}));
  const std::uint32_t* out = scaler.pixels();
  EXPECT_EQ(out[0], im.pixels[0]);
  EXPECT_EQ(out[3], im.pixels[1]);
  EXPECT_EQ(out[4], host::blend(im.pixels[0], im.pixels[2], 128));
  EXPECT_EQ(out[8], im.pixels[2]);
  EXPECT_EQ(scaler.scale(im, 4, 3), Rects{});  // nothing changed

  im.pixels[1] = 0xffffff;  // source row 0: output rows 0 and 1
  EXPECT_EQ(scaler.scale(im, 4, 3), rows(4, {{0, 2}}));
  EXPECT_EQ(scaler.pixels()[3], 0xffffffu);
  im.pixels[3] = 0x00ff00;  // source row 1: output rows 1 and 2
  EXPECT_EQ(scaler.scale(im, 4, 3), rows(4, {{1, 3}}));
  EXPECT_EQ(scaler.pixels()[11], 0x00ff00u);
  EXPECT_EQ(scaler.pixels()[7], host::blend(0xffffff, 0x00ff00, 128));

  // A new size, a new source size, or a forgotten picture: every row again.
  EXPECT_EQ(scaler.scale(im, 4, 4), rows(4, {{0, 4}}));
  EXPECT_EQ(scaler.scale(image(2, 3, 0), 4, 4), rows(4, {{0, 4}}));
  scaler.forget();
  EXPECT_EQ(scaler.scale(image(2, 3, 0), 4, 4), rows(4, {{0, 4}}));
}

TEST(SharpScalerTest, RowsApartGiveSeparateRuns) {
  host::SharpScaler scaler;
  pc::RgbImage im = image(3, 4, 0);
  scaler.scale(im, 3, 8);  // each source row twice
  im.pixels[0] ^= 1;       // row 0
  im.pixels[9] ^= 1;       // row 3
  EXPECT_EQ(scaler.scale(im, 3, 8), rows(3, {{0, 2}, {6, 8}}));
  im.pixels[3] ^= 1;  // rows 1 and 2 together
  im.pixels[6] ^= 1;
  EXPECT_EQ(scaler.scale(im, 3, 8), rows(3, {{2, 6}}));
}

// The graphics screen at 960 x 720 is eight blocks of 40 pixels across. A change redraws its
// block over its rows; one in the first column of a block redraws the block before it too,
// whose last output column blends that pixel in. However the changes fall, the picture made
// piece by piece is the picture made whole.
TEST(SharpScalerTest, ChangesRedrawTheirBlocksAndMatchAWholeScaling) {
  host::SharpScaler scaler;
  pc::RgbImage im = image(320, 200, 0);
  scaler.scale(im, 960, 720);
  auto columnOf = [](int sourceX) { return static_cast<int>((sourceX + 0.5) * 3); };
  im.pixels[10 * 320 + 5] ^= 0xff;  // block 0, row 10: output rows 36 to 39 (with the seams)
  Rects one = scaler.scale(im, 960, 720);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].x, 0);
  EXPECT_GE(one[0].w, columnOf(39));
  EXPECT_LT(one[0].w, columnOf(41));
  EXPECT_LE(one[0].y, 36);
  EXPECT_GE(one[0].y + one[0].h, 40);
  EXPECT_LE(one[0].h, 6);

  im.pixels[100 * 320 + 80] ^= 0xff;  // the first column of block 2: blocks 1 and 2, as one
  Rects two = scaler.scale(im, 960, 720);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_LT(two[0].x, columnOf(40));
  EXPECT_GT(two[0].x + two[0].w, columnOf(119));
  EXPECT_LT(two[0].x + two[0].w, columnOf(121));

  im.pixels[50 * 320 + 0] ^= 0xff;  // blocks 0 and 7 on one row: two rectangles
  im.pixels[50 * 320 + 319] ^= 0xff;
  EXPECT_EQ(scaler.scale(im, 960, 720).size(), 2u);

  // Random changes, at 960 x 720 and at 1000 x 750, where columns blend at the seams too.
  for (auto [w, h] : {std::pair{960, 720}, std::pair{1000, 750}}) {
    SCOPED_TRACE(w);
    std::uint32_t seed = 1;
    scaler.scale(im, w, h);
    for (int round = 0; round < 40; ++round) {
      for (int k = 0; k < 3; ++k) {
        seed = seed * 1664525u + 1013904223u;
        im.pixels[seed % im.pixels.size()] = seed >> 8;
      }
      for (const host::Rect& r : scaler.scale(im, w, h)) {
        ASSERT_GE(r.x, 0);
        ASSERT_LE(r.x + r.w, w);
      }
      host::SharpScaler whole;
      whole.scale(im, w, h);
      ASSERT_TRUE(std::equal(scaler.pixels(), scaler.pixels() + w * h, whole.pixels())) << round;
    }
  }
}

}  // namespace
