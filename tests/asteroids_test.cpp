// The asteroid field: placing, drawing, falling, adding and recycling, through the headless
// machine.
#include <cmath>
#include <vector>

#include "game/space/space.h"
#include "game_fixture.h"

namespace {

using game::gs;
using pc::PutMode;

class AsteroidsTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    gs().soundOff = game::kTrue;
    gs().level = 1;
    gs().asteroidSpeed = 1;
    gs().shipX = 130;
    gs().shipY = 190;
    gs().shipsLeft = 3;
    gs().asteroidCount = 1;
  }

  // The rock's white pixels at (x, y) match the sprite; the block around it is background.
  bool rockShownAt(int x, int y) { return showsSprite(game::sprites().asteroidSprite, x, y); }

  bool playfieldBlank() {
    for (int y = 0; y < pc::kScreenHeight; ++y) {
      for (int x = 0; x < 255; ++x) {
        if (pixel(x, y) != 0) return false;
      }
    }
    return true;
  }

  // Clock times are seconds since midnight: the host's clock starts at 12:00:00.
  void setClock(int h, int m, int s) {
    host->waitUntil(static_cast<pc::Micros>((h - 12) * 3600 + m * 60 + s) * 1000000);
  }
};

TEST_F(AsteroidsTest, FallsBySpeedPlusOneAndComesBackAtTheTop) {
  struct Case {
    float speed;
    int step;
  };
  // At speed 2 the rock reaches 181, past the last row drawn.
  for (const Case& c : {Case{1, 2}, Case{2, 3}, Case{3, 4}, Case{7, 8}}) {
    gs().asteroidSpeed = c.speed;
    gs().asteroidX[1] = 40;
    gs().asteroidY[1] = 4;
    gs().score = 0;
    std::vector<int> drawn;
    while (gs().score == 0) {
      game::drawAsteroids();
      int y = static_cast<int>(gs().asteroidY[1]);
      ASSERT_TRUE(rockShownAt(40, y)) << "y " << y;
      drawn.push_back(y);
      if (y + c.step > 180) {
        pc::setPixel(40, y, 3);       // the top row of the last picture's block
        pc::setPixel(40, y + 19, 3);  // the row below it
      }
      game::dropAsteroids();
      game::recycleAsteroids();
    }
    std::vector<int> want;
    for (int y = 4; y <= 180; y += c.step) want.push_back(y);
    EXPECT_EQ(drawn, want) << "speed " << c.speed;
    EXPECT_EQ(gs().score, 5);
    EXPECT_TRUE(showsText(4, 34, "     5")) << "the panel shows the points at once";
    EXPECT_EQ(gs().asteroidY[1], 4);
    const int below = drawn.back() + 19;
    EXPECT_EQ(pixel(40, below), 3) << "the eraser covers the last picture's block only";
    pc::setPixel(40, below, 0);
    EXPECT_TRUE(playfieldBlank()) << "the last picture is wiped";
  }
}

TEST_F(AsteroidsTest, RecycledAsteroidTakesTheNextRandomColumnWithoutReseeding) {
  gs().asteroidX[1] = 40;
  gs().asteroidY[1] = 182;
  pc::Random twin = machine->random;
  const float want = 4 + std::floor(twin.randomUnit() * 236.0f);
  game::recycleAsteroids();
  EXPECT_EQ(gs().asteroidX[1], want);
  EXPECT_EQ(gs().asteroidY[1], 4);
  EXPECT_EQ(machine->random.state(), twin.state());
}

// The column's product is taken in single precision: the state 1350708 gives 19 (in double
// 18.99999905 would give 18).
TEST_F(AsteroidsTest, ColumnIsTakenInSinglePrecision) {
  // The state before it: 0x86C7 in the seed's bits and 0x85 in the low byte, which the
  // start state reaches after some draws.
  pc::Random random;
  while ((random.state() & 0xFF) != 0x85) random.randomUnit();
  random.seedRandom(0x86C7);
  machine->random = random;
  gs().asteroidX[1] = 40;
  gs().asteroidY[1] = 182;
  game::recycleAsteroids();
  EXPECT_EQ(machine->random.state(), 1350708u);
  EXPECT_EQ(gs().asteroidX[1], 4 + 19);
  game::drawAsteroids();
  EXPECT_TRUE(rockShownAt(23, 4));
}

TEST_F(AsteroidsTest, LandingOnTheShipCostsItAndEarnsNothing) {
  gs().asteroidCount = 2;
  gs().asteroidX[1] = 40, gs().asteroidY[1] = 182;   // elsewhere: 5 points
  gs().asteroidX[2] = 117, gs().asteroidY[2] = 182;  // over the ship's columns
  EXPECT_EQ(transferOf([] { game::recycleAsteroids(); }), game::Entry::SetUpPlayfield);
  EXPECT_EQ(gs().score, 5);
  EXPECT_EQ(gs().shipsLeft, 2);
  EXPECT_EQ(gs().asteroidY[2], 182) << "the asteroid is not put back";
}

TEST_F(AsteroidsTest, PlacingReseedsFromSecondsPlusMinutes) {
  struct Case {
    int h, m, s;
    int seed;
  };
  for (const Case& c : {Case{12, 0, 0, 0}, Case{12, 1, 23, 24}, Case{13, 59, 59, 118}}) {
    setClock(c.h, c.m, c.s);
    pc::Random twin = machine->random;
    twin.seedRandom(c.seed);
    const float want = 4 + std::floor(twin.randomUnit() * 236.0f);
    gs().asteroidCount = 3;
    game::placeAsteroid();
    EXPECT_EQ(gs().asteroidX[3], want) << c.h << ":" << c.m << ":" << c.s;
    EXPECT_EQ(gs().asteroidY[3], 4);
  }
  EXPECT_TRUE(playfieldBlank()) << "nothing is drawn until the next drawAsteroids";
}

TEST_F(AsteroidsTest, OneInTenPassesAddsAnAsteroidUpToFive) {
  std::vector<float> addedRolls, keptRolls;
  for (int i = 0; i < 2000 && gs().asteroidCount < 5; ++i) {
    const float count = gs().asteroidCount;
    const bool added = game::maybeAddAsteroid();
    EXPECT_EQ(gs().asteroidCount, count + (added ? 1 : 0));
    (added ? addedRolls : keptRolls).push_back(gs().asteroidRoll);
    if (added) {
      EXPECT_EQ(gs().asteroidY[static_cast<size_t>(gs().asteroidCount)], 4);
    }
  }
  ASSERT_EQ(gs().asteroidCount, 5);
  EXPECT_EQ(addedRolls.size(), 4u);
  for (float r : addedRolls) EXPECT_GT(r, 17);
  for (float r : keptRolls) EXPECT_LE(r, 17);
  const auto state = machine->random.state();
  gs().asteroidRoll = 99;
  EXPECT_FALSE(game::maybeAddAsteroid());
  EXPECT_EQ(gs().asteroidRoll, 99) << "with five in play no roll is taken";
  EXPECT_EQ(machine->random.state(), state);
}

TEST_F(AsteroidsTest, HigherNumberIsDrawnOnTop) {
  gs().asteroidCount = 2;
  gs().asteroidX[1] = 40, gs().asteroidY[1] = 50;
  gs().asteroidX[2] = 44, gs().asteroidY[2] = 46;
  game::drawAsteroids();
  EXPECT_TRUE(rockShownAt(44, 46));
}

// A pass that adds an asteroid neither drops nor recycles: seen from the main loop, the
// first asteroid's y stands still across exactly those passes. The new asteroid is drawn
// by the next pass's drawing step, not by the pass that adds it.
TEST_F(AsteroidsTest, APassThatAddsAnAsteroidEndsThere) {
  struct Seen {
    float count, y1;
    float newestX, newestY;  // the highest-numbered asteroid's place
    bool shownThere;         // its picture stands there
    bool shownAtLastPlace;   // its picture stands where it was as this pass's previous began
  };
  std::vector<Seen> seen;
  gs().waveNumber = 1;
  gs().phase = 1;
  pc::putSprite(130, 190, game::sprites().shipSprite, PutMode::Xor);
  game->onPass = [&](const game::PassEvent&) {
    const auto n = static_cast<size_t>(gs().asteroidCount);
    const float x = gs().asteroidX[n], y = gs().asteroidY[n];
    const bool atLast = !seen.empty() && rockShownAt(static_cast<int>(seen.back().newestX),
                                                     static_cast<int>(seen.back().newestY));
    seen.push_back({gs().asteroidCount, gs().asteroidY[1], x, y,
                    rockShownAt(static_cast<int>(x), static_cast<int>(y)), atLast});
    if (seen.size() == 80) throw pc::RunEnded{};
  };
  EXPECT_THROW(game::runEntries(game::Entry::SetUpPlayfield), pc::RunEnded);
  ASSERT_EQ(seen.size(), 80u);
  EXPECT_FALSE(seen[0].shownThere) << "set-up places the first asteroid without drawing it";
  int adds = 0;
  for (size_t i = 1; i < seen.size(); ++i) {
    if (seen[i].count > seen[i - 1].count) {
      ++adds;
      EXPECT_EQ(seen[i].y1, seen[i - 1].y1) << "pass " << i;
      EXPECT_FALSE(seen[i].shownThere) << "pass " << i;
      if (i + 1 < seen.size() && seen[i + 1].count == seen[i].count) {
        EXPECT_TRUE(seen[i + 1].shownAtLastPlace) << "pass " << i + 1;
      }
    } else if (seen[i].count == seen[i - 1].count && seen[i - 1].y1 < 180) {
      EXPECT_EQ(seen[i].y1, seen[i - 1].y1 + 2) << "pass " << i;
    }
  }
  EXPECT_GT(adds, 0);
}

}  // namespace
