// The title and game-over screen: its picture, its tune, and the menu's keys.
#include <optional>
#include <string>
#include <vector>

#include "game/pacing.h"
#include "game/status/status.h"
#include "game_fixture.h"
#include "platform/font.h"

using namespace game;

namespace {

const std::vector<std::string> kTitleTune = {
    "t100 l32 o3;cd#cd#cd#cd#cd#cd#cd#cd#",
    "o2;bd bd bd bd bd bd bd bd",
    "cacacacabdbdbdbd;o3;cd#cd#cd#cd#",
    "f#d#f#d#f#d#f#d#f#d#f#d#f#d#f#d#f#d#f#d#f#d#",
};

// The letters of "Q U A S T R E L L" and " GAME OVER ", one click each.
constexpr size_t kTitleClicks = 17 + 11;

// True when the tall letter ch (each font row three times) stands with its left edge at x.
bool tallLetterShows(const pc::Screen& screen, int left, int top, char ch, bool inverse) {
  const pc::Glyph& glyph = pc::kBiosFont[static_cast<unsigned char>(ch)];
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 8; ++x) {
      int want = (glyph[static_cast<size_t>(y / 3)] >> (7 - x)) & 1 ? 3 : 0;
      if (screen.readPixel(left + x, top + y) != (inverse ? 3 - want : want)) return false;
    }
  }
  return true;
}

class TitleTest : public GameFixture {
 protected:
  // The screen with no game running; the menu's key decides where it goes. nullopt when the
  // menu was still waiting for a key as the script ran out.
  std::optional<Entry> showTitle() {
    gs().shipsLeft = -1;
    try {
      return transferOf([] { checkGameOver(); });
    } catch (const pc::RunEnded&) {
      return std::nullopt;
    }
  }
};

TEST_F(TitleTest, ReturnsAtOnceWhileShipsRemain) {
  for (float ships : {0.0f, 1.0f, 3.0f}) {
    gs().shipsLeft = ships;
    gs().enemy1Down = kTrue;
    pc::setPixel(5, 150, 2);
    checkGameOver();
    EXPECT_EQ(pixel(5, 150), 2);
    EXPECT_EQ(gs().enemy1Down, kTrue);
    EXPECT_EQ(host->now(), 0);
  }
}

// Start-up shows the one screen there is between games: the first title of a run says
// " GAME OVER " over a score of 0.
TEST_F(TitleTest, TheFirstTitleOfARunSaysGameOverOverAScoreOfNothing) {
  newGame(20 * 1000000);  // the run ends while the title's menu waits for a key
  press(' ', 500000);     // the instructions' key
  EXPECT_THROW(game::startUp(), pc::RunEnded);
  const pc::Screen& screen = machine->screen;
  for (int i = 0; i < 9; ++i) {
    EXPECT_TRUE(tallLetterShows(screen, 120 + 8 * i, 50, "GAME OVER"[i], true)) << i;
  }
  EXPECT_TRUE(showsText(2, 34, "Score:"));
  EXPECT_TRUE(showsText(4, 34, "     0 "));  // " #####" as the panel prints it
  EXPECT_TRUE(showsText(11, 17, "(P)lay"));
}

TEST_F(TitleTest, ScreenShowsBannersFrameMenuScoreAndRays) {
  gs().enemy1Down = kTrue;
  gs().enemy2Down = kTrue;
  press('p', 0);
  ASSERT_EQ(showTitle(), Entry::NewGame);
  const pc::Screen& screen = machine->screen;
  EXPECT_EQ(gs().enemy1Down, kFalse);
  EXPECT_EQ(gs().enemy2Down, kFalse);
  EXPECT_EQ(screen.background(), 1);
  EXPECT_EQ(screen.palette(), 1);

  // The frame, with the white bar two pixels inside it.
  for (int x = 110; x <= 201; ++x) {
    EXPECT_EQ(pixel(x, 48), 3) << x;
    EXPECT_EQ(pixel(x, 108), 3) << x;
  }
  for (int y = 48; y <= 108; ++y) {
    EXPECT_EQ(pixel(110, y), 3) << y;
    EXPECT_EQ(pixel(201, y), 3) << y;
  }
  for (int y = 50; y <= 73; ++y) {
    EXPECT_EQ(pixel(111, y), 0) << y;
    EXPECT_EQ(pixel(112, y), 3) << y;
    EXPECT_EQ(pixel(199, y), 3) << y;
    EXPECT_EQ(pixel(200, y), 0) << y;
  }
  EXPECT_TRUE(tallLetterShows(screen, 88, 10, 'Q', false));
  EXPECT_TRUE(tallLetterShows(screen, 216, 10, 'L', false));
  EXPECT_TRUE(tallLetterShows(screen, 120, 50, 'G', true));
  EXPECT_TRUE(tallLetterShows(screen, 184, 50, 'R', true));
  EXPECT_TRUE(showsText(11, 17, "(P)lay"));
  EXPECT_TRUE(showsText(12, 17, "(E)xit"));
  EXPECT_TRUE(showsText(13, 17, "(S)ound"));
  EXPECT_TRUE(showsText(2, 34, "Score:"));

  // Rays' end points: pairs to the bottom take the colour of the left one's x, pairs to the
  // sides that of their y; the last side pair ends where the last bottom ray on the left does.
  struct End {
    int x, y, colour;
  };
  const std::vector<End> ends = {
      {156, 199, 1}, {154, 199, 2}, {158, 199, 2}, {152, 199, 3}, {160, 199, 3}, {2, 199, 3},
      {310, 199, 3}, {312, 199, 1}, {0, 199, 2},   {316, 199, 2}, {0, 197, 3},   {316, 197, 3},
      {0, 195, 1},   {316, 195, 1}, {0, 111, 1},   {316, 111, 1}, {0, 109, 2},   {316, 109, 2},
  };
  for (const End& e : ends) EXPECT_EQ(pixel(e.x, e.y), e.colour) << e.x << "," << e.y;
  EXPECT_EQ(pixel(0, 108), 0);  // the fan stays below the apex
  EXPECT_EQ(pixel(0, 198), 0);  // side rays land on every second row only
  EXPECT_EQ(pixel(317, 199), 0);
}

// Every ray is drawn from the apex down, so the rays to the bottom edge, in pairs at the same
// distance left and right of the apex, are mirror images: below the apex and within the
// bottom fan the left half mirrors the right half pixel for pixel (the side rays, to x 0
// and x 316, are not symmetric, so only the triangle the bottom rays fill is compared).
TEST_F(TitleTest, TheBottomRaysMirrorEachOtherAboutTheApex) {
  press('p', 0);
  ASSERT_EQ(showTitle(), Entry::NewGame);
  int compared = 0;
  for (int y = 110; y <= 199; ++y) {
    // The bottom fan spans x 156 - w to 156 + w on row y, w = 156 (y - 109) / 90, less the
    // rows' last pixels, where the side rays arrive.
    const int w = 156 * (y - 109) / 90 - 2;
    for (int d = 1; d <= w; ++d) {
      ASSERT_EQ(pixel(156 - d, y), pixel(156 + d, y)) << "x 156 -/+ " << d << ", y " << y;
      ++compared;
    }
  }
  EXPECT_GT(compared, 6000);
}

TEST_F(TitleTest, TunePlaysWhateverTheSoundSwitchSaysButClicksOnlyWithSound) {
  for (float soundOff : {kFalse, kTrue}) {
    newGame(pc::kNever);
    gs().soundOff = soundOff;
    press('p', 0);
    ASSERT_EQ(showTitle(), Entry::NewGame);
    const auto& calls = machine->speaker.musicCalls();
    const size_t clicks = isTrue(soundOff) ? 0 : kTitleClicks;
    ASSERT_EQ(calls.size(), clicks + kTitleTune.size());
    for (size_t i = 0; i < kTitleTune.size(); ++i) EXPECT_EQ(calls[clicks + i].text, kTitleTune[i]);
  }
}

TEST_F(TitleTest, MenuKeys) {
  struct Case {
    std::vector<int> keys;
    std::optional<Entry> target;
    float soundOff;
    pc::DisplayMode mode;
  };
  const std::vector<Case> cases = {
      {{'p'}, Entry::NewGame, kFalse, pc::DisplayMode::Graphics},
      {{'P'}, Entry::NewGame, kFalse, pc::DisplayMode::Graphics},
      {{'e'}, Entry::EndProgram, kFalse, pc::DisplayMode::Text},
      {{'E'}, Entry::EndProgram, kFalse, pc::DisplayMode::Text},
      {{'s'}, std::nullopt, kTrue, pc::DisplayMode::Graphics},
      {{'s', 'S', 's', 'p'}, Entry::NewGame, kTrue, pc::DisplayMode::Graphics},
      {{'x', pc::kKeyF1, pc::kKeyEnter, '5', 'p'},
       Entry::NewGame,
       kFalse,
       pc::DisplayMode::Graphics},
      {{'x', 'e', 'p'}, Entry::EndProgram, kFalse, pc::DisplayMode::Text},
  };
  for (const Case& c : cases) {
    newGame(pc::kNever);
    pc::Micros at = 0;
    for (int key : c.keys) press(key, at += 20000);  // typed while the screen is drawn
    EXPECT_EQ(showTitle(), c.target) << c.keys.size() << " keys, first " << c.keys[0];
    EXPECT_EQ(gs().soundOff, c.soundOff);
    EXPECT_EQ(machine->screen.mode(), c.mode);
  }
}

// A key typed early waits in the buffer and is acted on as soon as the menu reads; a later
// one is acted on when it comes.
TEST_F(TitleTest, MenuActsOnAKeyAsSoonAsItCanBeRead) {
  const pc::Micros drawn = static_cast<pc::Micros>(kTitleClicks) * game::kBannerLetterPause;
  struct Case {
    pc::Micros pressed, acted;
  };
  for (const Case& c : {Case{0, drawn}, Case{5000000, 5000000}}) {
    newGame(pc::kNever);
    press('p', c.pressed);
    ASSERT_EQ(showTitle(), Entry::NewGame);
    EXPECT_EQ(host->now(), c.acted);
  }
}

}  // namespace
