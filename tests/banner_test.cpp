// Big-letter banners: where the tall letters stand, their shapes from the text font, the
// clicks, and the top-left cell used as the font store.
#include <string>
#include <vector>

#include "game/pacing.h"
#include "game/status/status.h"
#include "game_fixture.h"
#include "platform/font.h"

using namespace game;

namespace {

constexpr int kUntouched = 1;  // the screen is painted with this before each banner

// Colour of pixel (x, row) of character ch in the 8x8 font: 3 on 0.
int glyphPixel(char ch, int x, int row) {
  const pc::Glyph& glyph = pc::kBiosFont[static_cast<unsigned char>(ch)];
  return (glyph[static_cast<size_t>(row)] >> (7 - x)) & 1 ? 3 : 0;
}

struct BannerCase {
  std::string text;
  int top;
  BannerStyle style;
  int left, right;  // x span of the letters
};

class BannerTest : public GameFixture {
 protected:
  void drawOnPaintedScreen(const BannerCase& c) {
    pc::fillBox(0, 0, 319, 199, kUntouched);
    drawBanner(c.text, c.top, c.style);
  }
};

TEST_F(BannerTest, TallLettersFillTheirSpanWholeAndLeaveTheRestAlone) {
  const std::vector<BannerCase> cases = {
      {" Level:  1 ", 51, BannerStyle::Inverse, 112, 199},
      {" Level:  10 ", 51, BannerStyle::Inverse, 108, 203},
      {"Move to next sector..", 35, BannerStyle::Plain, 72, 239},
      {"Q U A S T R E L L", 10, BannerStyle::Plain, 88, 223},
      {" GAME OVER ", 50, BannerStyle::Inverse, 112, 199},
      {" Out of feul! ", 75, BannerStyle::Inverse, 100, 211},
      {" ", 120, BannerStyle::Plain, 152, 159},
      {" ", 120, BannerStyle::Inverse, 152, 159},
  };
  for (const BannerCase& c : cases) {
    newGame(pc::kNever);
    drawOnPaintedScreen(c);
    EXPECT_EQ(current().bannerTop, c.top) << c.text;
    for (int y = 0; y < pc::kScreenHeight; ++y) {
      for (int x = 0; x < pc::kScreenWidth; ++x) {
        int want = kUntouched;
        if (x < 8 && y < 8) want = 0;  // the font store is blank again
        if (x >= c.left && x <= c.right && y >= c.top && y < c.top + 24) {
          char ch = c.text[static_cast<size_t>((x - c.left) / 8)];
          want = glyphPixel(ch, (x - c.left) % 8, (y - c.top) / 3);
          if (c.style == BannerStyle::Inverse) want = 3 - want;
        }
        ASSERT_EQ(pixel(x, y), want) << '"' << c.text << "\" at " << x << "," << y;
      }
    }
  }
}

TEST_F(BannerTest, EachLetterClicksUnlessSoundIsOff) {
  for (float soundOff : {kFalse, kTrue}) {
    newGame(pc::kNever);
    gs().soundOff = soundOff;
    drawBanner(" GAME OVER ", 50, BannerStyle::Inverse);
    const auto& calls = machine->speaker.musicCalls();
    ASSERT_EQ(calls.size(), isTrue(soundOff) ? 0u : 11u);
    for (const auto& call : calls) EXPECT_EQ(call.text, "MB t200 l64;e");
  }
}

// The line builds up from left to right: halfway through each letter's pause exactly the
// letters so far stand on the screen.
TEST_F(BannerTest, LettersAppearOneAfterTheOther) {
  const BannerCase c{"Enemy destroyed..", 10, BannerStyle::Plain, 88, 223};
  const int length = static_cast<int>(c.text.size());
  std::vector<std::string> shown;  // per shot: '1' for each letter whose block is written
  host->onShot = [&](const host::Shot&, const pc::Screen& screen) {
    std::string letters;
    for (int i = 0; i < length; ++i) {
      bool written = false;
      for (int x = c.left + 8 * i; x < c.left + 8 * i + 8; ++x) {
        written = written || screen.readPixel(x, c.top + 12) != kUntouched;
      }
      letters += written ? '1' : '0';
    }
    shown.push_back(letters);
  };
  for (int i = 0; i < length; ++i) host->addShot({(2 * i + 1) * game::kBannerLetterPause / 2, ""});
  drawOnPaintedScreen(c);
  ASSERT_EQ(shown.size(), static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) {
    std::string want = std::string(static_cast<size_t>(i + 1), '1') +
                       std::string(static_cast<size_t>(length - i - 1), '0');
    EXPECT_EQ(shown[static_cast<size_t>(i)], want);
  }
}

}  // namespace
