// The pass loop of the base assault: the ship and its missile, the shield band, the core,
// and the win that leads on to the next level.
#include <string>
#include <vector>

#include "base_fixture.h"
#include "game/status/status.h"
#include "sprite_data.h"

using namespace game;

namespace {

// The screen with the ship's picture at x taken off again.
std::vector<std::uint8_t> withoutShip(const pc::Screen& screen, float x) {
  pc::Screen copy = screen;
  copy.putSprite(static_cast<int>(x), 185, sprites().shipSprite, pc::PutMode::Xor);
  return {copy.pixels().begin(), copy.pixels().end()};
}

// The fire key as the game reads it. A string of its own: assigning the one-letter literal
// makes GCC 12 at -O3 warn falsely (its bug 105329).
const std::string kFire = "8";

// Fires from a ship at shipX (the missile climbs from shipX + 4).
void fireFrom(float shipX) {
  pc::putSprite(static_cast<int>(gs().shipX), 185, sprites().shipSprite, pc::PutMode::Xor);
  gs().shipX = shipX;
  pc::putSprite(static_cast<int>(gs().shipX), 185, sprites().shipSprite, pc::PutMode::Xor);
  gs().keyPressed = kFire;
  handleAssaultKey();
}

// Flies the missile until it stops (at most 40 steps); returns the steps and the last Y.
struct Flight {
  int steps = 0;
  float lastY = 0;
};
Flight flyToTheEnd() {
  Flight f;
  while (isTrue(current().assault.assaultMissileActive) && f.steps < 40) {
    advanceAssaultMissile();
    ++f.steps;
    f.lastY = current().assault.assaultMissileY;
  }
  return f;
}

void takeTheBand() {
  for (int i = 0; i < 16; ++i) erodeShield();
}

}  // namespace

using AssaultTest = BaseFixture;

// A clock whose passes reseed so that the upper guard's roll drops a bomb and the lower's
// does not: the pass runs on the time of day of its start.
int clockWhereOnlyTheUpperGuardDrops() {
  for (int minute = 1; minute < 60; ++minute) {
    for (int second = 1; second < 50; ++second) {
      pc::Random r;
      r.seedRandom(second * minute);
      int upper = 1 + static_cast<int>(20 * r.randomUnit());
      int lower = 1 + static_cast<int>(20 * r.randomUnit());
      if (upper > 15 && lower <= 15) return 12 * 3600 + minute * 60 + second;
    }
  }
  return -1;
}

// One pass in its order. The guards drop their bombs from where they stood, then step; they
// turn where their probes meet colour at the place stepped to; a bomb dropped this pass falls
// its first 7 pixels in it; the key comes last, so a missile it fires climbs from the next pass.
TEST_F(AssaultTest, APassDropsStepsTurnsFallsAndReadsTheKeyInThatOrder) {
  int clock = clockWhereOnlyTheUpperGuardDrops();
  ASSERT_GT(clock, 0);
  restartAt(clock);
  enter();
  AssaultState& a = current().assault;
  const float upperX = a.upperGuard.x, upperY = a.upperGuard.y;
  const float lowerX = a.lowerGuard.x;
  ASSERT_FALSE(isTrue(a.lowerGuard.movingLeft));
  // A pixel where the lower guard's right probe will look from its next place, and not from
  // this one.
  pc::setPixel(static_cast<int>(lowerX) + 4 + 22, static_cast<int>(a.lowerGuard.y), 1);
  keysAt[1] = '8';
  runPasses(1);
  ASSERT_TRUE(isTrue(a.upperGuard.bombActive));
  EXPECT_EQ(a.upperGuard.bombX, upperX + 10) << "dropped from where the guard stood";
  EXPECT_EQ(a.upperGuard.bombY, upperY + 6 + 7) << "fell in the pass it was dropped";
  EXPECT_NE(a.upperGuard.x, upperX);
  EXPECT_EQ(a.lowerGuard.x, lowerX + 4);
  EXPECT_TRUE(isTrue(a.lowerGuard.movingLeft)) << "probed before stepping";
  ASSERT_TRUE(isTrue(a.assaultMissileActive));
  EXPECT_EQ(a.assaultMissileY, gs().shipY - 6) << "the missile climbed in the pass it was fired";
}

TEST_F(AssaultTest, TheCoreShowsFrameBOnTheFirstPassThenAlternates) {
  enter();
  std::vector<std::string> cores;
  beforePass = [&](int) { cores.push_back(spriteRows(pc::captureSprite(154, 17, 166, 29))); };
  runPasses(4);
  cores.push_back(spriteRows(pc::captureSprite(154, 17, 166, 29)));
  std::string a = spriteRows(sprites().coreFrameA), b = spriteRows(sprites().coreFrameB);
  EXPECT_EQ(cores, (std::vector<std::string>{a, b, a, b, a}));
}

TEST_F(AssaultTest, KeysMoveTheShipWithinTheScreenAndFire) {
  struct Case {
    float startX;
    const char* key;
    float endX;
    bool fires;
  };
  const Case cases[] = {
      {160, "4", 157, false}, {160, "6", 163, false}, {160, "8", 160, true},
      {160, "x", 160, false}, {1, "4", 0, false},     {0, "4", 0, false},
      {309, "6", 310, false}, {310, "6", 310, false}, {310, "8", 310, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.startX << " key " << c.key);
    enter();
    pc::putSprite(160, 185, sprites().shipSprite, pc::PutMode::Xor);
    gs().shipX = c.startX;
    pc::putSprite(static_cast<int>(c.startX), 185, sprites().shipSprite, pc::PutMode::Xor);
    auto before = withoutShip(machine->screen, c.startX);
    size_t jingles = machine->speaker.musicCalls().size();
    gs().keyPressed = c.key;
    handleAssaultKey();
    EXPECT_EQ(gs().shipX, c.endX);
    EXPECT_EQ(current().assault.assaultMissileActive, c.fires ? kTrue : kFalse);
    EXPECT_EQ(machine->speaker.musicCalls().size(), jingles + (c.fires ? 1 : 0));
    if (!c.fires) {
      EXPECT_TRUE(withoutShip(machine->screen, c.endX) == before) << "the ship is not in place";
      continue;
    }
    EXPECT_EQ(current().assault.assaultMissileX, c.endX + 4);
    EXPECT_EQ(current().assault.assaultMissileY, 179);
    int x = static_cast<int>(c.endX) + 4;
    pc::putSprite(x, 179, sprites().missileSprite, pc::PutMode::Xor);
    EXPECT_TRUE(withoutShip(machine->screen, c.endX) == before) << "more than a missile added";
  }
}

TEST_F(AssaultTest, EightWhileTheMissileFliesFiresNothing) {
  enter();
  fireFrom(150);
  advanceAssaultMissile();
  size_t jingles = machine->speaker.musicCalls().size();
  gs().keyPressed = kFire;
  handleAssaultKey();
  EXPECT_EQ(machine->speaker.musicCalls().size(), jingles);
  EXPECT_EQ(current().assault.assaultMissileX, 154);
  EXPECT_EQ(current().assault.assaultMissileY, 174);
}

TEST_F(AssaultTest, APassReadsOneKeyAndTheMissileClimbsFivePerPass) {
  enter();
  keysAt = {{1, '6'}, {2, '8'}};
  std::vector<std::pair<float, float>> missile;
  beforePass = [&](int pass) {
    if (pass >= 3)
      missile.push_back({current().assault.assaultMissileX, current().assault.assaultMissileY});
  };
  runPasses(4);
  EXPECT_EQ(gs().shipX, 163);
  EXPECT_EQ(missile, (std::vector<std::pair<float, float>>{{167, 179}, {167, 174}}));
}

TEST_F(AssaultTest, EachPassReseedsFromSecondsTimesMinutes) {
  restartAt(12 * 3600 + 34 * 60 + 56);
  enter();
  pc::Random expected;
  beforePass = [&](int) {
    expected = machine->random;
    expected.seedRandom(56 * 34);
    expected.randomUnit();  // one roll per guard, neither has a bomb falling
    expected.randomUnit();
  };
  runPasses(1);
  EXPECT_EQ(machine->random.state(), expected.state());
}

// While the whole band stands, a missile anywhere across it is stopped below row 88 and
// takes that row; a guard's gun in its way stops it without points.
TEST_F(AssaultTest, TheStandingBandStopsAMissileAndLosesItsLowestRow) {
  struct Case {
    float missileX;
    bool guardsAway;
    float stopY, shieldRow, score;
  };
  const Case cases[] = {{94, true, 89, 87, 10},
                        {95, true, 89, 87, 10},
                        {160, true, 89, 87, 10},
                        {224, true, 89, 87, 10},
                        {120, false, 104, 88, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "missile x " << c.missileX);
    enter();
    if (c.guardsAway) liftGuards();
    fireFrom(c.missileX - 4);
    Flight f = flyToTheEnd();
    EXPECT_EQ(current().assault.assaultMissileActive, kFalse);
    EXPECT_EQ(f.lastY, c.stopY);
    EXPECT_EQ(current().assault.shieldRow, c.shieldRow);
    EXPECT_EQ(gs().score, c.score);
    for (int x = 95; x <= 225; ++x) {
      ASSERT_EQ(pixel(x, 88), c.score > 0 ? 0 : 2) << x;
      ASSERT_EQ(pixel(x, 87), 2) << x;
    }
  }
}

TEST_F(AssaultTest, SixteenHitsTakeTheWholeBand) {
  enter();
  liftGuards();
  for (int hit = 1; hit <= 16; ++hit) {
    fireFrom(156);
    flyToTheEnd();
    ASSERT_EQ(current().assault.shieldRow, 88 - hit);
  }
  EXPECT_EQ(gs().score, 160);
  for (int y = 73; y <= 88; ++y) {
    for (int x = 95; x <= 225; ++x) ASSERT_EQ(pixel(x, y), 0) << x << ", " << y;
  }
}

// With the band gone: the core window destroys the base, the core's frame stops a missile,
// and the magenta sky above the tower counts as one more shield hit.
TEST_F(AssaultTest, WithTheBandGoneTheMissileMeetsTheTower) {
  struct Case {
    float missileX;
    float stopY;  // 0: the base is destroyed
    float shieldRow;
  };
  const Case cases[] = {{155, 0, 72},  {160, 0, 72},  {168, 0, 72},  {154, 29, 72},
                        {143, 14, 71}, {153, 14, 71}, {169, 14, 71}, {177, 14, 71}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "missile x " << c.missileX);
    enter();
    liftGuards();
    takeTheBand();
    fireFrom(c.missileX - 4);
    if (c.stopY == 0) {
      press(' ', host->now(), 1);  // for the prompt after the rings
      for (int pass = 1; pass < 30; ++pass) advanceAssaultMissile();
      EXPECT_EQ(transferOf([] { advanceAssaultMissile(); }), Entry::SetUpPlayfield);
      EXPECT_EQ(current().assault.assaultMissileY, 29);
      continue;
    }
    Flight f = flyToTheEnd();
    EXPECT_EQ(f.lastY, c.stopY);
    EXPECT_EQ(current().assault.shieldRow, c.shieldRow);
    EXPECT_EQ(gs().score, c.shieldRow == 71 ? 170 : 160);
  }
}

TEST_F(AssaultTest, WinningLevelFourGoesOnAtLevelFive) {
  enter();
  liftGuards();
  takeTheBand();
  fireFrom(156);
  press('\r', host->now(), 1);
  EXPECT_EQ(transferOf([] { flyToTheEnd(); }), Entry::SetUpPlayfield);
  EXPECT_EQ(gs().level, 5);
  EXPECT_EQ(gs().phase, 1);
  EXPECT_EQ(gs().score, 160 + 2500);
  EXPECT_EQ(gs().asteroidSpeed, 3);
  EXPECT_EQ(gs().shipsLeft, 3);
}
