// The spine: sprites, the playfield set-up, the fuel gauge, the score panel, the jingles and
// the transfers of control, driven through the headless machine.
#include <malloc.h>

#include <cstdint>

#include "game/space/space.h"
#include "game/status/status.h"
#include "game_fixture.h"
#include "platform/font.h"
#include "sprite_data.h"

using namespace game;

namespace {

const pc::Sprite* builtSprite(const std::string& name) {
  static const std::map<std::string, pc::Sprite Sprites::*> members = {
      {"asteroidSprite", &Sprites::asteroidSprite},
      {"asteroidEraser", &Sprites::asteroidEraser},
      {"shipSprite", &Sprites::shipSprite},
      {"enemySprite", &Sprites::enemySprite},
      {"enemyEraser", &Sprites::enemyEraser},
      {"enemyShotSprite", &Sprites::enemyShotSprite},
      {"enemyShotEraser", &Sprites::enemyShotEraser},
      {"missileSprite", &Sprites::missileSprite},
      {"missileEraser", &Sprites::missileEraser}};
  auto it = members.find(name);
  return it == members.end() ? nullptr : &(sprites().*it->second);
}

// True when text cell (row, column) of the graphics screen shows character ch.
bool cellShows(const pc::Screen& screen, int row, int column, char ch) {
  const pc::Glyph& glyph = pc::kBiosFont[static_cast<unsigned char>(ch)];
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      int want = (glyph[static_cast<size_t>(y)] >> (7 - x)) & 1 ? 3 : 0;
      if (screen.readPixel(8 * (column - 1) + x, 8 * (row - 1) + y) != want) return false;
    }
  }
  return true;
}

bool rowShows(const pc::Screen& screen, int row, int column, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (!cellShows(screen, row, column + static_cast<int>(i), text[i])) return false;
  }
  return true;
}

}  // namespace

using FlowTest = GameFixture;

TEST_F(FlowTest, BuildSpritesMakesTheReferenceSpritesAndLeavesTheScreenBlank) {
  int found = 0;
  for (const auto& [name, reference] : loadReferenceSprites()) {
    const pc::Sprite* built = builtSprite(name);
    if (!built) continue;
    ++found;
    EXPECT_EQ(spriteRows(*built), spriteRows(reference)) << name;
  }
  EXPECT_EQ(found, 9);
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    for (int x = 0; x < pc::kScreenWidth; ++x) ASSERT_EQ(pixel(x, y), 0) << x << "," << y;
  }
}

// The fuel step counted after a set-up: the first row goes on the 6th, the last (196) on
// the 606th, and the 611th runs out of fuel.
TEST_F(FlowTest, FuelGaugeBurnsOneRowEveryFifthPassAndRunsOut) {
  gs().shipsLeft = 2;
  gs().fuelRow = 76;
  gs().fuelTick = 0;
  pc::drawBox(300, 75, 317, 197, 3);
  pc::floodFill(301, 76, 2, 3);
  auto rowBlack = [&](int y) { return pixel(301, y) == 0 && pixel(316, y) == 0; };
  for (int pass = 1; pass <= 610; ++pass) {
    burnFuel();
    if (pass == 5 || pass == 6) {
      EXPECT_EQ(rowBlack(76), pass == 6);
    }
    if (pass == 605 || pass == 606) {
      EXPECT_EQ(rowBlack(196), pass == 606);
    }
  }
  EXPECT_EQ(gs().fuelRow, 197);
  EXPECT_EQ(pixel(300, 196), 3);  // the gauge's frame stays
  EXPECT_EQ(transferOf([] { burnFuel(); }), Entry::SetUpPlayfield);
  EXPECT_EQ(gs().shipsLeft, 1);
}

class SetUpTest : public GameFixture {
 protected:
  // Runs setUpPlayfield until the first pass of play has begun.
  void setUpAndStop(float ships) {
    newGame(1);  // the run ends at the first wait of the pass clock
    gs().shipsLeft = ships;
    gs().level = 1;
    gs().phase = 1;
    gs().asteroidSpeed = 1;
    gs().soundOff = kTrue;
    pc::putSprite(130, 190, sprites().shipSprite, pc::PutMode::Xor);
    int passes = 0;
    game->onPass = [&](const PassEvent&) {
      if (++passes > 1) throw pc::RunEnded{};
    };
    EXPECT_THROW(runEntries(Entry::SetUpPlayfield), pc::RunEnded);
  }
};

TEST_F(SetUpTest, PlayfieldHasFrameScorePanelFullGaugeAndLivesRow) {
  struct Case {
    float ships;
    std::vector<int> shipXs;
  };
  for (const Case& c : {Case{3, {265, 275, 285}}, Case{0, {}}}) {
    setUpAndStop(c.ships);
    const pc::Screen& screen = machine->screen;
    EXPECT_EQ(pixel(255, 0), 3);
    EXPECT_EQ(pixel(319, 199), 3);
    EXPECT_EQ(pixel(255, 100), 3);
    EXPECT_TRUE(rowShows(screen, 2, 34, "Score:"));
    EXPECT_TRUE(rowShows(screen, 9, 34, "Fuel:"));
    EXPECT_EQ(pixel(301, 77), 2);  // full gauge (row 76 may already be gone)
    EXPECT_EQ(pixel(316, 196), 2);
    EXPECT_EQ(pixel(300, 100), 3);
    // The lives row: ships put with Pset at x 265, 275, ... y 185.
    for (int x = 260; x < 300; ++x) {
      bool isShip = false;
      for (int sx : c.shipXs) isShip |= (x >= sx && x < sx + 10);
      for (int y = 185; y < 195; ++y) {
        int want = isShip ? sprites().shipSprite.at(x - (x - 265) / 10 * 10 - 265, y - 185) : 0;
        ASSERT_EQ(pixel(x, y), want) << "ships " << c.ships << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(gs().asteroidCount, 1);
    EXPECT_EQ(gs().shipX, 130);
  }
}

TEST_F(SetUpTest, NewSetUpRefillsTheGaugeAndKeepsDestroyedEnemiesAndShots) {
  setUpAndStop(2);
  for (int i = 0; i < 300; ++i) burnFuel();
  EXPECT_EQ(pixel(301, 100), 0);
  gs().enemy2Down = kTrue;
  gs().enemy1ShotActive = kTrue;
  gs().enemy1ShotY = 120;
  // The clock has passed the end of the run: the set-up is drawn, then the first wait ends it.
  EXPECT_THROW(runEntries(Entry::SetUpPlayfield), pc::RunEnded);
  EXPECT_EQ(pixel(301, 100), 2);
  EXPECT_EQ(gs().fuelRow, 76);
  EXPECT_EQ(gs().enemy2X, 319);
  EXPECT_EQ(gs().enemy1X, 160);
  EXPECT_TRUE(isTrue(gs().enemy1ShotActive));
  EXPECT_EQ(gs().enemy1ShotY, 120);
}

TEST_F(FlowTest, ScorePanelForms) {
  struct Case {
    float score;
    int column;
    std::string row4;
  };
  for (const Case& c : {Case{0, 34, "     0"}, Case{12345, 34, " 12345"}, Case{99999, 34, " 99999"},
                        Case{100000, 33, " %100000"}, Case{1234567, 32, " %1234567"}}) {
    pc::clearScreen();
    gs().score = c.score;
    drawScorePanel();
    const pc::Screen& screen = machine->screen;
    EXPECT_TRUE(rowShows(screen, 2, 34, "Score:")) << c.score;
    EXPECT_TRUE(rowShows(screen, 3, 34, "      ")) << c.score;
    EXPECT_TRUE(rowShows(screen, 4, c.column, c.row4)) << c.score;
    EXPECT_TRUE(rowShows(screen, 5, 1, std::string(40, ' '))) << "nothing wraps: " << c.score;
    auto before = screen.pixels();
    drawScorePanel();
    EXPECT_EQ(before, screen.pixels()) << "a second call changes nothing";
  }
}

// A score too wide for the panel's six columns reaches the cells that hold the panel frame's
// edges (x 255 and x 319): the frame stays whole around it.
TEST_F(FlowTest, AWideScoreKeepsThePanelFrameWhole) {
  struct Case {
    float score;
    std::string inside;  // what columns 33 to 39 show, inside the frame
  };
  for (const Case& c : {Case{100000, " %10000"}, Case{1234567, "%123456"}}) {
    pc::clearScreen();
    pc::drawBox(255, 199, 319, 0, 3);
    gs().score = c.score;
    drawScorePanel();
    for (int y = 0; y < 200; ++y) {
      ASSERT_EQ(pixel(255, y), 3) << c.score << ", y " << y;
      ASSERT_EQ(pixel(319, y), 3) << c.score << ", y " << y;
    }
    EXPECT_TRUE(rowShows(machine->screen, 4, 33, c.inside)) << c.score;
  }
}

TEST_F(FlowTest, JinglesPlayTheirStringsUnlessSoundIsOff) {
  struct Case {
    void (*jingle)();
    const char* text;
  };
  const Case cases[] = {{playMissileJingle, "mb t200 l16 o1;dd#dd#d"},
                        {playEnemyShotJingle, "MB T200 L16 O3;BB-A#AA-G#"},
                        {playBaseShotJingle, "MB T200 L16 O2;CEG;O3;C"}};
  for (const Case& c : cases) {
    newGame(pc::kNever);
    gs().soundOff = kTrue;
    c.jingle();
    EXPECT_TRUE(machine->speaker.musicCalls().empty());
    EXPECT_TRUE(host->timeline().empty());
    gs().soundOff = kFalse;
    pc::Micros before = host->now();
    c.jingle();
    ASSERT_EQ(machine->speaker.musicCalls().size(), 1u);
    EXPECT_EQ(machine->speaker.musicCalls()[0].text, c.text);
    EXPECT_EQ(host->now(), before) << "background: the call returns at once";
    EXPECT_FALSE(host->timeline().empty());
  }
}

// Transfers of control build up neither stack nor heap: 100,000 fresh set-ups, each left by
// a transfer from inside the pass, start their passes at the same depth with the same heap.
TEST_F(SetUpTest, RepeatedTransfersKeepStackAndHeapLevel) {
  gs().shipsLeft = 3;
  gs().level = 1;
  gs().soundOff = kTrue;
  long transfers = 0;
  std::uintptr_t firstDepth = 0;
  size_t heapAfterWarmUp = 0;
  game->onPass = [&](const PassEvent&) {
    volatile int marker = 0;
    auto depth = reinterpret_cast<std::uintptr_t>(&marker);
    if (transfers == 0) firstDepth = depth;
    ASSERT_EQ(depth, firstDepth) << "after " << transfers << " transfers";
    if (transfers == 1000) heapAfterWarmUp = mallinfo2().uordblks;
    if (++transfers == 100000) throw pc::RunEnded{};
    goTo(transfers % 16 ? Entry::SetUpPlayfield : Entry::BeginPhase);
  };
  EXPECT_THROW(runEntries(Entry::SetUpPlayfield), pc::RunEnded);
  EXPECT_EQ(transfers, 100000);
  size_t heapAtEnd = mallinfo2().uordblks;
  EXPECT_LT(heapAtEnd, heapAfterWarmUp + 64 * 1024);
}
