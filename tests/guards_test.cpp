// The guards: their patrols on the base screen, their turns, their bombs and the ship that a
// bomb takes.
#include <algorithm>
#include <vector>

#include "base_fixture.h"
#include "game/pacing.h"
#include "game/status/status.h"
#include "sprite_data.h"

using namespace game;

namespace {

BaseGuard& guardNamed(bool upper) {
  return upper ? current().assault.upperGuard : current().assault.lowerGuard;
}

int tonesOf(const std::vector<pc::ToneSegment>& timeline, double hz) {
  return static_cast<int>(std::count_if(timeline.begin(), timeline.end(),
                                        [hz](const pc::ToneSegment& s) { return s.hz == hz; }));
}

// Advances the random numbers until the next roll of a guard, 1 to 20, is `roll`.
void nextRollIs(pc::Random& random, int roll) {
  for (;;) {
    pc::Random probe = random;
    if (1 + static_cast<int>(20 * probe.randomUnit()) == roll) return;
    random.randomUnit();
  }
}

}  // namespace

using GuardsTest = BaseFixture;

// With nothing but the base screen around them, each guard walks 4 pixels per pass and
// turns where its probe meets the sky: a bounce between two fixed x.
TEST_F(GuardsTest, PatrolBetweenTheEdgesOfTheBase) {
  struct Case {
    bool upper;
    float left, right;  // the turning points
  };
  for (const Case c : {Case{true, 86, 210}, Case{false, 76, 224}}) {
    SCOPED_TRACE(c.upper ? "upper guard" : "lower guard");
    enter();
    const BaseGuard& g = guardNamed(c.upper);
    float expected = g.x;
    float step = isTrue(g.movingLeft) ? -4 : 4;
    for (int pass = 1; pass <= 150; ++pass) {
      stepGuard(current().assault.upperGuard);
      stepGuard(current().assault.lowerGuard);
      probeGuardEdges(current().assault.upperGuard);
      probeGuardEdges(current().assault.lowerGuard);
      redrawGuards();
      expected += step;
      ASSERT_EQ(g.x, expected) << "pass " << pass;
      if (expected == c.left) step = 4;
      if (expected == c.right) step = -4;
    }
  }
}

// In the pass loop each guard's old picture goes as the new one is drawn: after every pass the
// guards' rows hold the base as it stands with each guard once, where it now is, and the bombs
// falling.
TEST_F(GuardsTest, EachPassErasesTheOldPictureAndDrawsTheNew) {
  enter();
  const AssaultState& a = current().assault;
  const pc::Sprite& guard = sprites().guardSprite;
  const int top = static_cast<int>(std::min(a.upperGuard.y, a.lowerGuard.y));
  const int bottom = static_cast<int>(std::max(a.upperGuard.y, a.lowerGuard.y)) + guard.height;
  auto rowsWithoutGuards = [&] {
    pc::Screen copy = machine->screen;
    for (const BaseGuard* g : {&a.upperGuard, &a.lowerGuard}) {
      copy.putSprite(static_cast<int>(g->x), static_cast<int>(g->y), guard, pc::PutMode::Xor);
      if (isTrue(g->bombActive)) {
        copy.putSprite(static_cast<int>(g->bombX), static_cast<int>(g->bombY),
                       sprites().enemyShotSprite, pc::PutMode::Xor);
      }
    }
    auto begin = copy.pixels().begin();
    return std::vector<std::uint8_t>(begin + top * pc::kScreenWidth,
                                     begin + bottom * pc::kScreenWidth);
  };
  const std::vector<std::uint8_t> bare = rowsWithoutGuards();
  int checked = 0, bombs = 0;
  beforePass = [&](int pass) {
    bombs += isTrue(a.upperGuard.bombActive) || isTrue(a.lowerGuard.bombActive);
    ASSERT_TRUE(rowsWithoutGuards() == bare) << "before pass " << pass;
    ++checked;
  };
  runPasses(60);
  EXPECT_EQ(checked, 60);
  EXPECT_GT(bombs, 0);
}

TEST_F(GuardsTest, FirstStepsFromTheEntry) {
  enter();
  std::vector<float> upper, lower;
  for (int pass = 0; pass < 11; ++pass) {
    for (BaseGuard* g : {&current().assault.upperGuard, &current().assault.lowerGuard})
      stepGuard(*g);
    for (BaseGuard* g : {&current().assault.upperGuard, &current().assault.lowerGuard})
      probeGuardEdges(*g);
    redrawGuards();
    upper.push_back(current().assault.upperGuard.x);
    lower.push_back(current().assault.lowerGuard.x);
  }
  EXPECT_EQ(upper, (std::vector<float>{106, 102, 98, 94, 90, 86, 90, 94, 98, 102, 106}));
  EXPECT_EQ(lower, (std::vector<float>{184, 188, 192, 196, 200, 204, 208, 212, 216, 220, 224}));
}

// Each probe that meets a colour turns the guard, with an inaudible tone whatever the sound
// switch says; the right probe is tested last, so meeting both leaves the guard going left.
TEST_F(GuardsTest, ProbesTurnTheGuardWithAnInaudibleTone) {
  struct Case {
    bool upper;
    int leftDy;  // a pixel at (x - 1, y + leftDy); none when 99
    bool right;  // a pixel at (x + 22, y)
    float startLeft, soundOff;
    float endsLeft;
    int tones;
  };
  const Case cases[] = {
      {true, 0, true, kFalse, kFalse, kTrue, 2},   {false, -1, true, kFalse, kFalse, kTrue, 2},
      {true, 0, true, kTrue, kTrue, kTrue, 2},     {true, 0, false, kTrue, kFalse, kFalse, 1},
      {false, -1, false, kTrue, kTrue, kFalse, 1}, {true, 99, true, kFalse, kFalse, kTrue, 1},
      {false, 0, false, kTrue, kFalse, kTrue, 0},  {true, -1, false, kTrue, kFalse, kTrue, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.upper ? "upper" : "lower") << " left dy " << c.leftDy
                                    << " right " << c.right << " sound off " << c.soundOff);
    enter();
    gs().soundOff = c.soundOff;
    BaseGuard& g = guardNamed(c.upper);
    g.movingLeft = c.startLeft;
    int x = static_cast<int>(g.x), y = static_cast<int>(g.y);
    if (c.leftDy != 99) pc::setPixel(x - 1, y + c.leftDy, 3);
    if (c.right) pc::setPixel(x + 22, y, 3);
    size_t before = host->timeline().size();
    probeGuardEdges(g);
    EXPECT_EQ(g.movingLeft, c.endsLeft);
    std::vector<pc::ToneSegment> added(host->timeline().begin() + static_cast<long>(before),
                                       host->timeline().end());
    EXPECT_EQ(tonesOf(added, 32767), c.tones);
    EXPECT_EQ(g.x, x);  // a turn changes only the direction
  }
}

TEST_F(GuardsTest, BombsFallToTheirFloorsAndVanish) {
  struct Case {
    bool upper;
    float firstY, lastShownY, landingY;
    int steps;
  };
  for (const Case c : {Case{true, 101, 178, 185, 12}, Case{false, 116, 179, 186, 10}}) {
    SCOPED_TRACE(c.upper ? "upper guard" : "lower guard");
    enter();
    BaseGuard& g = guardNamed(c.upper);
    std::vector<std::uint8_t> before(machine->screen.pixels().begin(),
                                     machine->screen.pixels().end());
    nextRollIs(machine->random, 16);
    launchGuardBomb(g);
    ASSERT_EQ(g.bombActive, kTrue);
    EXPECT_EQ(g.bombX, g.x + 10);
    EXPECT_EQ(g.bombY, c.firstY);
    int step = 0;
    float shownY = g.bombY;
    while (isTrue(g.bombActive) && step < 20) {
      shownY = g.bombY;
      advanceGuardBomb(g);
      ++step;
      if (isTrue(g.bombActive)) {  // white in the bomb's columns below its empty top row
        int bx = static_cast<int>(g.bombX), by = static_cast<int>(g.bombY);
        EXPECT_EQ(pixel(bx, by + 5), 3) << "step " << step;
        EXPECT_EQ(pixel(bx + 1, by + 9), 3) << "step " << step;
      }
    }
    EXPECT_EQ(step, c.steps);
    EXPECT_EQ(shownY, c.lastShownY);
    EXPECT_EQ(g.bombY, c.landingY);
    EXPECT_EQ(gs().shipsLeft, 3);  // the ship at 160 is not under it
    EXPECT_TRUE(std::equal(before.begin(), before.end(), machine->screen.pixels().begin()))
        << "the bomb left pixels behind";
  }
}

TEST_F(GuardsTest, ARollAboveFifteenDropsABomb) {
  struct Case {
    bool upper;
    int roll;
    bool fires;
  };
  for (const Case c : {Case{true, 1, false}, Case{true, 15, false}, Case{true, 16, true},
                       Case{false, 15, false}, Case{false, 16, true}, Case{false, 20, true}}) {
    SCOPED_TRACE(testing::Message() << (c.upper ? "upper" : "lower") << " roll " << c.roll);
    enter();
    gs().fireRoll1 = gs().fireRoll2 = 0;
    BaseGuard& g = guardNamed(c.upper);
    nextRollIs(machine->random, c.roll);
    launchGuardBomb(g);
    EXPECT_EQ(g.bombActive, c.fires ? kTrue : kFalse);
    EXPECT_EQ(c.upper ? gs().fireRoll1 : gs().fireRoll2, c.roll);
    EXPECT_EQ(c.upper ? gs().fireRoll2 : gs().fireRoll1, 0);
  }
}

TEST_F(GuardsTest, ARollDecidesOnlyWithoutAFallingBomb) {
  struct Case {
    bool upper, bombActive;
    int draws;
  };
  for (const Case c :
       {Case{true, true, 0}, Case{false, true, 0}, Case{true, false, 1}, Case{false, false, 1}}) {
    SCOPED_TRACE(testing::Message() << (c.upper ? "upper" : "lower") << " bomb " << c.bombActive);
    enter();
    BaseGuard& g = guardNamed(c.upper);
    g.bombActive = c.bombActive ? kTrue : kFalse;
    pc::Random expected = machine->random;
    for (int i = 0; i < c.draws; ++i) expected.randomUnit();
    launchGuardBomb(g);
    EXPECT_EQ(machine->random.state(), expected.state());
  }
}

TEST_F(GuardsTest, ALandingBombHitsOnlyWithinTheShipsWidth) {
  struct Case {
    float offset;  // bomb x minus ship x
    bool hits;
  };
  for (const Case c :
       {Case{-1, false}, Case{0, true}, Case{5, true}, Case{9, true}, Case{10, false}}) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset);
    enter();
    testBombHitsShip(gs().shipX + c.offset);
    EXPECT_EQ(gs().shipsLeft, c.hits ? 2 : 3);
  }
}

TEST_F(GuardsTest, LosingAShipWithSparesPutsItBackInPlace) {
  enter();
  gs().shipsLeft = 2;
  gs().shipX = 100;
  pc::putSprite(160, 185, sprites().shipSprite, pc::PutMode::Xor);
  pc::putSprite(100, 185, sprites().shipSprite, pc::PutMode::Xor);
  pc::Micros start = host->now();
  testBombHitsShip(105);
  EXPECT_EQ(gs().shipsLeft, 1);
  EXPECT_EQ(gs().shipX, 100);
  // Fifteen rings grow and fifteen vanish, each standing for one ring pause.
  EXPECT_EQ(host->now() - start, 30 * game::kExplosionRingPause);
  pc::Screen text;
  text.setGraphicsMode();
  text.moveCursor(3, 6);
  text.printNumber(1);
  for (int y = 16; y < 24; ++y) {
    for (int x = 40; x < 64; ++x) EXPECT_EQ(pixel(x, y), text.pixel(x, y)) << x << ", " << y;
  }
  // The ship stands alone on the black block that the rings and the eraser left.
  EXPECT_EQ(spriteRows(pc::captureSprite(100, 185, 109, 194)), spriteRows(sprites().shipSprite));
  for (int y = 181; y <= 199; ++y) {
    for (int x = 100; x <= 113; ++x) {
      if (x > 109 || y < 185 || y > 194) {
        EXPECT_EQ(pixel(x, y), 0) << x << ", " << y;
      }
    }
  }
}

TEST_F(GuardsTest, LosingTheLastShipLeadsToTheGameOverScreen) {
  enter();
  gs().shipsLeft = 0;
  press('p', host->now(), 1);
  EXPECT_EQ(transferOf([] { testBombHitsShip(gs().shipX); }), Entry::NewGame);
  EXPECT_EQ(gs().shipsLeft, -1);
}
