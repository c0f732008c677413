// The phase announcement, the step to the next level and into the base assault, and the
// ship lost to an empty fuel gauge.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "game/pacing.h"
#include "game/status/status.h"
#include "game_fixture.h"
#include "platform/pacing.h"

using namespace game;

namespace {

struct BaseAssaultEntered {};

class PhaseTest : public GameFixture {
 protected:
  // Runs announcePhase; true when it returned, false when it went on into the base assault
  // (stopped at the assault's first pass).
  bool announce() {
    game->onPass = [](const PassEvent& pass) {
      if (pass.loop == PassLoop::Base) throw BaseAssaultEntered{};
    };
    try {
      announcePhase();
    } catch (const BaseAssaultEntered&) {
      return false;
    }
    return true;
  }

  bool screenBlank() const {
    for (int y = 0; y < pc::kScreenHeight; ++y) {
      for (int x = 0; x < pc::kScreenWidth; ++x) {
        if (pixel(x, y) != 0) return false;
      }
    }
    return true;
  }

  // True when the screen shows only `sprite` at (x, y).
  bool showsOnly(const pc::Sprite& sprite, int x0, int y0) const {
    for (int y = 0; y < pc::kScreenHeight; ++y) {
      for (int x = 0; x < pc::kScreenWidth; ++x) {
        bool inside = x >= x0 && x < x0 + sprite.width && y >= y0 && y < y0 + sprite.height;
        int want = inside ? sprite.at(x - x0, y - y0) : 0;
        if (pixel(x, y) != want) return false;
      }
    }
    return true;
  }
};

TEST_F(PhaseTest, NumberTextHasASignPlaceThenTheDigits) {
  struct Case {
    float v;
    std::string text;
  };
  for (const Case& c :
       {Case{0, " 0"}, Case{1, " 1"}, Case{10, " 10"}, Case{-3, "-3"}, Case{123456, " 123456"}}) {
    EXPECT_EQ(numberText(c.v), c.text) << c.v;
  }
}

TEST_F(PhaseTest, PhaseFourBecomesTheNextLevelAndBaseLevelsGoOnIntoTheAssault) {
  struct Case {
    float level, phase;
    float nextLevel, nextPhase;
    bool returns;
  };
  const std::vector<Case> cases = {
      {1, 1, 1, 1, true},  {1, 3, 1, 3, true},    {1, 4, 2, 1, true},   {3, 4, 4, 1, false},
      {7, 4, 8, 1, false}, {11, 4, 12, 1, false}, {15, 4, 16, 1, true}, {5, 1, 5, 1, true},
  };
  for (const Case& c : cases) {
    newGame(pc::kNever);
    gs().shipsLeft = 3;
    gs().level = c.level;
    gs().phase = c.phase;
    gs().waveNumber = 3;
    gs().enemy1ShotActive = kTrue;
    gs().enemy2ShotActive = kTrue;
    EXPECT_EQ(announce(), c.returns) << c.level << ":" << c.phase;
    EXPECT_EQ(gs().level, c.nextLevel);
    EXPECT_EQ(gs().phase, c.nextPhase);
    EXPECT_EQ(gs().waveNumber, 1);
    EXPECT_EQ(gs().enemy1ShotActive, kFalse);
    EXPECT_EQ(gs().enemy2ShotActive, kFalse);
    if (c.returns) {
      EXPECT_TRUE(screenBlank());
    }
  }
}

// The announcement clears the playfield and leaves the screen blank for half a second
// before the frame and the bars appear.
TEST_F(PhaseTest, AnnouncementBeginsWithHalfASecondOfBlankScreen) {
  gs().soundOff = kTrue;
  gs().level = 1, gs().phase = 2;
  pc::fillBox(0, 0, 319, 199, 3);
  const pc::Micros shown = host->now() + 1000 * pc::kBusyWaitTurn;
  std::vector<bool> blank, framed;
  host->onShot = [&](const host::Shot&, const pc::Screen& s) {
    blank.push_back(
        std::all_of(s.pixels().begin(), s.pixels().end(), [](auto p) { return p == 0; }));
    framed.push_back(s.readPixel(109, 48) == 3);
  };
  host->addShot({shown - 1, ""});
  host->addShot({shown + 1, ""});
  announce();
  EXPECT_EQ(blank, (std::vector<bool>{true, false}));
  EXPECT_EQ(framed, (std::vector<bool>{false, true}));
}

// The frame around the two bars, seen just before the announcement clears the screen.
TEST_F(PhaseTest, AnnouncementShowsTwoBarsInAFrame) {
  struct Case {
    float level;
    int levelLeft, levelRight;
  };
  for (const Case& c : {Case{1, 112, 199}, Case{10, 108, 203}}) {
    auto prepare = [&] {
      gs().level = c.level;
      gs().phase = 2;
    };
    newGame(pc::kNever);
    prepare();
    announcePhase();
    const pc::Micros end = host->now();

    newGame(pc::kNever);
    prepare();
    std::vector<std::uint8_t> shot;
    host->onShot = [&](const host::Shot&, const pc::Screen& s) {
      shot.assign(s.pixels().begin(), s.pixels().end());
    };
    host->addShot({end - 1, ""});
    announcePhase();
    ASSERT_FALSE(shot.empty());

    // -1: a pixel of a letter, not checked here.
    auto expected = [&](int x, int y) {
      auto bar = [&](int left, int right, int top) -> std::optional<int> {
        if (y < top || y >= top + 24 || x < left || x > right) return std::nullopt;
        return x < left + 8 || x > right - 8 ? 3 : -1;  // both ends are spaces
      };
      if (auto v = bar(c.levelLeft, c.levelRight, 51)) return *v;
      if (auto v = bar(112, 199, 75)) return *v;
      bool side = (x == 109 || x == 202) && y >= 48 && y <= 101;
      bool edge = (y == 48 || y == 101) && x >= 109 && x <= 202;
      return side || edge ? 3 : 0;
    };
    for (int y = 40; y < 110; ++y) {
      for (int x = 100; x < 212; ++x) {
        int want = expected(x, y);
        if (want >= 0) {
          ASSERT_EQ(shot[static_cast<size_t>(y * pc::kScreenWidth + x)], want)
              << "level " << c.level << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(PhaseTest, OutOfFuelCostsAShipAndSetsUpThePlayfieldOrEndsTheGame) {
  struct Case {
    float ships;
    float shipsAfter;
    Entry target;
  };
  for (const Case& c : {Case{2, 1, Entry::SetUpPlayfield}, Case{1, 0, Entry::SetUpPlayfield},
                        Case{0, -1, Entry::NewGame}}) {
    newGame(pc::kNever);
    gs().shipsLeft = c.ships;
    gs().level = 2;
    gs().phase = 3;
    current().bannerTop = 75;
    press('p', 0);  // for the menu, should the title screen come
    EXPECT_EQ(transferOf([] { runOutOfFuel(); }), c.target) << c.ships;
    EXPECT_EQ(gs().shipsLeft, c.shipsAfter);
    EXPECT_EQ(gs().level, 2);
    EXPECT_EQ(gs().phase, 3);
    if (c.target == Entry::SetUpPlayfield) {
      EXPECT_TRUE(showsOnly(sprites().shipSprite, 130, 190));
      EXPECT_EQ(machine->keyboard.waiting(), 1);  // nothing read the keyboard
    } else {
      EXPECT_EQ(machine->screen.background(), 1);  // the title screen
    }
  }
}

// The message stands where the last banner stood, over the playfield as it is.
TEST_F(PhaseTest, OutOfFuelMessageStandsAtTheLastBannersTop) {
  struct Case {
    void (*before)();
    int top;
  };
  const std::vector<Case> cases = {
      {[] {
         gs().level = 1;
         gs().phase = 1;
         announcePhase();
       },
       75},
      {[] {
         drawBanner("Move to next sector..", 35, BannerStyle::Plain);
         pc::clearScreen();
       },
       35},
  };
  for (const Case& c : cases) {
    newGame(pc::kNever);
    gs().shipsLeft = 2;
    c.before();
    pc::setPixel(5, 150, 2);  // something of the playfield
    std::vector<std::uint8_t> shot;
    host->onShot = [&](const host::Shot&, const pc::Screen& s) {
      shot.assign(s.pixels().begin(), s.pixels().end());
    };
    host->addShot({host->now() + 27 * game::kBannerLetterPause / 2, ""});  // all 14 letters
    transferOf([] { runOutOfFuel(); });
    ASSERT_FALSE(shot.empty());
    auto at = [&](int x, int y) { return shot[static_cast<size_t>(y * pc::kScreenWidth + x)]; };
    for (int y = c.top; y < c.top + 24; ++y) {
      EXPECT_EQ(at(100, y), 3) << y;
      EXPECT_EQ(at(211, y), 3) << y;
      EXPECT_EQ(at(99, y), 0) << y;
      EXPECT_EQ(at(212, y), 0) << y;
    }
    EXPECT_EQ(at(150, c.top - 1), 0);
    EXPECT_EQ(at(150, c.top + 24), 0);
    EXPECT_EQ(at(5, 150), 2);
  }
}

}  // namespace
