// Hits, explosions and what follows them, on prepared states through the headless machine.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/pacing.h"
#include "game/space/space.h"
#include "game/status/status.h"
#include "game_fixture.h"

namespace {

using game::Entry;
using game::gs;
using pc::PutMode;

// These tests set the game's state by hand, call one game routine and check what it left in the
// state and on the screen. A routine that jumps to another part of the game is called through
// outcomeOf, which gives the Entry it jumped to, or nothing when it simply returned. SetUp parks
// both enemies at x 319, out of the missile's way, so a test places only what it needs. Loops over
// cases share one machine, so each pass must put back what a hit changed. Time is the virtual
// host's clock, and its shots show the screen in the middle of an explosion.
class HitsTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    gs().soundOff = game::kTrue;
    gs().level = 1;
    gs().phase = 1;
    gs().waveNumber = 1;
    gs().shipsLeft = 3;
    gs().shipX = 130;
    gs().shipY = 190;
    gs().enemy1X = gs().enemy2X = 319;
    gs().enemy1Y = gs().enemy2Y = 100;
  }

  // Sets the state only and draws nothing: a test that needs the missile's picture on the screen
  // must put it there itself.
  void aimMissile(float x, float y) {
    gs().missileActive = game::kTrue;
    gs().missileX = x;
    gs().missileY = y;
  }

  // Nothing but the ship at (130, 190) on the whole screen.
  bool onlyShipOnScreen() {
    const pc::Sprite& s = game::sprites().shipSprite;
    for (int y = 0; y < pc::kScreenHeight; ++y) {
      for (int x = 0; x < pc::kScreenWidth; ++x) {
        // The ship fills columns 130 to 139 and rows 190 to 199. Inside that block the sprite's
        // own zero pixels must be black as well, and outside it one leftover pixel of an explosion
        // or the panel is enough to fail.
        bool inside = x >= 130 && x < 140 && y >= 190;
        if (pixel(x, y) != (inside ? s.at(x - 130, y - 190) : 0)) return false;
      }
    }
    return true;
  }

  // Looks at columns 0 to 254, left of the panel's frame at 255. A drawn ship would count as a
  // leftover, so this suits tests that set the ship's place without drawing it.
  bool playfieldBlank() {
    for (int y = 0; y < pc::kScreenHeight; ++y) {
      for (int x = 0; x < 255; ++x) {
        if (pixel(x, y) != 0) return false;
      }
    }
    return true;
  }
};

// The loops run two steps past the box on each side. With the enemy at (100, 50) a missile hits
// from x 99 to 107 and y 39 to 51, that is from 1 left to 7 right of the enemy and from 11 above
// to 1 below; 98, 108, 38 and 52 already miss.
TEST_F(HitsTest, MissileBoxAroundAnEnemyIsStrict) {
  for (float mx = 97; mx <= 109; ++mx) {
    for (float my = 37; my <= 53; ++my) {
      // A hit leaves the enemy down, parked at 319 and the score raised, so all of it is set again
      // before the next position.
      gs().enemy1Down = game::kFalse;
      gs().enemy1X = 100;
      gs().enemy1Y = 50;
      gs().score = 0;
      aimMissile(mx, my);
      const bool inside = mx >= 99 && mx <= 107 && my >= 39 && my <= 51;
      const auto target = outcomeOf([] { game::checkMissileHits(); });
      ASSERT_EQ(target.has_value(), inside) << mx << "," << my;
      EXPECT_EQ(gs().score, inside ? 75 : 0);
      EXPECT_EQ(gs().enemy1X, inside ? 319 : 100);
      if (inside) {
        EXPECT_EQ(*target, Entry::AsteroidSteps);
      }
    }
  }
}

TEST_F(HitsTest, DestroyedEnemyScoresIsParkedAndItsPictureWiped) {
  struct Case {
    int enemy;
    float x, y;
    float points;
  };
  // The y 3 case has its explosion cut by the top of the screen. The missile is aimed 3 right of
  // and 1 above each enemy, which lies inside the hit box.
  for (const Case& c :
       {Case{1, 100, 50, 75}, Case{2, 100, 50, 200}, Case{2, 60, 3, 200}, Case{1, 20, 175, 75}}) {
    gs().score = 1000;
    // The other enemy is up but parked, so the hit does not clear the wave and the jump stays
    // AsteroidSteps.
    gs().enemy1Down = gs().enemy2Down = game::kFalse;
    gs().enemy1X = gs().enemy2X = 319;
    // References, not copies: after the hit they read the parked position, while the place of the
    // hit is looked for in blastX and blastY.
    float& x = c.enemy == 1 ? gs().enemy1X : gs().enemy2X;
    float& y = c.enemy == 1 ? gs().enemy1Y : gs().enemy2Y;
    x = c.x;
    y = c.y;
    pc::putSprite(static_cast<int>(c.x), static_cast<int>(c.y), game::sprites().enemySprite,
                  PutMode::Pset);
    aimMissile(c.x + 3, c.y - 1);
    EXPECT_EQ(outcomeOf([] { game::checkMissileHits(); }), Entry::AsteroidSteps);
    EXPECT_EQ(gs().score, 1000 + c.points);
    EXPECT_EQ(x, 319);
    EXPECT_TRUE(game::isTrue(c.enemy == 1 ? gs().enemy1Down : gs().enemy2Down));
    EXPECT_FALSE(game::isTrue(gs().missileActive));
    EXPECT_EQ(game::current().space.blastX, c.x);
    EXPECT_EQ(game::current().space.blastY, c.y);
    EXPECT_TRUE(playfieldBlank()) << "enemy " << c.enemy << " at " << c.x << "," << c.y;
    EXPECT_TRUE(showsText(4, 34, c.enemy == 1 ? "  1075" : "  1200")) << "the panel shows it";
  }
}

// After the rings a block of the asteroid's size is wiped from 6 rows above the enemy (from
// row 0 near the top): it takes what the rings' gaps left of the enemy and its shots.
TEST_F(HitsTest, ExplosionWipesTheBlockAroundTheEnemy) {
  for (float y : {3.0f, 50.0f}) {
    pc::clearScreen();
    gs().enemy1Down = game::kFalse;
    gs().enemy1X = 60, gs().enemy1Y = y;
    const int top = std::max(0, static_cast<int>(y) - 6);
    // A ground of colour 3 makes every pixel that was not wiped visible. For y 50 the block is
    // rows 44 to 62, for y 3 it is rows 0 to 18.
    pc::fillBox(55, 0, 80, 100, 3);
    aimMissile(63, y - 1);
    outcomeOf([] { game::checkMissileHits(); });
    for (int row = top; row <= top + 18; ++row) {
      for (int x = 60; x <= 73; ++x) ASSERT_EQ(pixel(x, row), 0) << x << "," << row << " y " << y;
    }
    // At y 50 the rings reach down to row 65, below the block's last row 62, so the row under the
    // block need not keep its colour there.
    if (top > 0) continue;
    // Near the top the block reaches further down than the rings: it ends at row 18.
    for (int x = 60; x <= 73; ++x) EXPECT_EQ(pixel(x, 19), 3) << x;
  }
}

// The missile is 3 right of enemy 1 and 1 right of enemy 2, inside both boxes. A score of 75
// rather than 275 shows that one missile takes one enemy.
TEST_F(HitsTest, EnemyOneGoesFirstWhenBothBoxesHold) {
  gs().enemy1X = 100, gs().enemy1Y = 50;
  gs().enemy2X = 102, gs().enemy2Y = 50;
  aimMissile(103, 45);
  EXPECT_EQ(outcomeOf([] { game::checkMissileHits(); }), Entry::AsteroidSteps);
  EXPECT_TRUE(game::isTrue(gs().enemy1Down));
  EXPECT_FALSE(game::isTrue(gs().enemy2Down));
  EXPECT_EQ(gs().enemy2X, 102);
  EXPECT_EQ(gs().score, 75);
}

TEST_F(HitsTest, ExplosionRingsShowInTheirColourThenVanish) {
  gs().enemy2X = 100, gs().enemy2Y = 50;
  aimMissile(101, 45);
  std::vector<int> atRingsDrawn;
  const pc::Micros t0 = host->now();
  // After the fifteenth ring is drawn and before the first one is wiped.
  host->addShot({t0 + 15 * game::kExplosionRingPause - 1, "rings"});
  host->onShot = [&](const host::Shot&, const pc::Screen& screen) {
    // For an enemy at (100, 50) the rings' centre is (105, 53). The first two points lie one pixel
    // from it, the others on the outer edge: 15 pixels away across but 12 up and down.
    for (auto [x, y] : {std::pair{105, 52}, {104, 53}, {90, 53}, {120, 53}, {105, 41}, {105, 65}}) {
      atRingsDrawn.push_back(screen.readPixel(x, y));
    }
  };
  EXPECT_EQ(outcomeOf([] { game::checkMissileHits(); }), Entry::AsteroidSteps);
  EXPECT_EQ(atRingsDrawn, std::vector<int>(6, 2));
  // Fifteen rings drawn and fifteen wiped, with one pause for each.
  EXPECT_EQ(host->now() - t0, 30 * game::kExplosionRingPause);
  EXPECT_TRUE(playfieldBlank());
}

// The rings of an enemy near the panel cut its frame, but the panel's text is drawn again
// after them.
TEST_F(HitsTest, RingsNearThePanelCutItsFrameButNotItsText) {
  // The rings' centres are at x 245 and 250, and their reach of 15 takes them to 260 and 265, both
  // across the frame's column 255.
  for (auto [x, y] : {std::pair{240.0f, 80.0f}, {245.0f, 5.0f}}) {
    pc::clearScreen();
    pc::drawBox(255, 199, 319, 0);
    gs().score = 0;
    game::drawScorePanel();
    gs().enemy1Down = game::kFalse;
    gs().enemy1X = x, gs().enemy1Y = y;
    aimMissile(x + 1, y - 1);
    outcomeOf([] { game::checkMissileHits(); });
    int gaps = 0;
    for (int row = 0; row < pc::kScreenHeight; ++row) gaps += pixel(255, row) == 0;
    EXPECT_GT(gaps, 0) << x << "," << y;
    EXPECT_TRUE(showsText(2, 34, "Score:")) << x << "," << y;
    EXPECT_TRUE(showsText(4, 34, "    75")) << x << "," << y;
  }
}

// White counts in the missile's top row and in the row 12 below it, from column 0 to 8. For a
// missile at (60, 120) white at (68, 132) stops it, while (69, 120), (60, 131) and (64, 133) do
// not.
TEST_F(HitsTest, WhiteAtTheMissilesHeadStopsIt) {
  struct Case {
    int dx, dy;  // white pixel relative to the missile's corner
    bool stops;
  };
  const Case cases[] = {
      {0, 0, true},  {8, 0, true},   {9, 0, false},  {-1, 0, false}, {0, 12, true},
      {8, 12, true}, {0, 11, false}, {4, 13, false}, {4, -1, false},
  };
  for (const Case& c : cases) {
    pc::clearScreen();
    pc::putSprite(60, 120, game::sprites().missileSprite, PutMode::Pset);
    aimMissile(60, 120);
    pc::setPixel(60 + c.dx, 120 + c.dy, 3);
    // Being stopped is no jump: the routine returns and only the missile's state and picture
    // change.
    EXPECT_EQ(outcomeOf([] { game::checkMissileHits(); }), std::nullopt);
    EXPECT_EQ(game::isTrue(gs().missileActive), !c.stops) << c.dx << "," << c.dy;
    EXPECT_EQ(pixel(60, 125), c.stops ? 0 : 2) << "the picture is wiped when stopped";
  }
}

// Real pictures in the missile's way: an asteroid, an enemy shot, the panel frame.
TEST_F(HitsTest, AsteroidsShotsAndThePanelStopTheMissile) {
  struct Case {
    const char* what;
    float shipX;
    bool stops;
  };
  // The missile starts 5 right of the ship and its last tested column is 8 further: from 242 that
  // is 255, the frame, and from 241 it is 254, just clear of it.
  for (const Case& c : {Case{"frame", 242, true}, Case{"frame", 241, false},
                        Case{"asteroid", 100, true}, Case{"shot", 100, true}}) {
    pc::clearScreen();
    pc::drawBox(255, 199, 319, 0);
    if (std::string(c.what) == "asteroid")
      pc::putSprite(100, 150, game::sprites().asteroidSprite, PutMode::Pset);
    if (std::string(c.what) == "shot")
      pc::putSprite(107, 160, game::sprites().enemyShotSprite, PutMode::Pset);
    gs().shipX = c.shipX;
    // A missile that was not stopped is still active from the case before, and the flag checked at
    // the end must come from this case's key.
    gs().missileActive = game::kFalse;
    pc::putSprite(static_cast<int>(c.shipX), 190, game::sprites().shipSprite, PutMode::Xor);
    press('8');
    game::playerInput();
    game::advanceMissile();  // the picture at y 168
    game::playerInput();
    EXPECT_EQ(game::isTrue(gs().missileActive), !c.stops) << c.what << " ship at " << c.shipX;
    EXPECT_EQ(pixel(static_cast<int>(c.shipX) + 5, 172), c.stops ? 0 : 2) << c.what;
  }
}

// A shot hits over the ship's ten columns, offsets 0 to 9. An asteroid is 14 wide, so it also hits
// from the left: with the ship at 100, one at 87 covers 87 to 100 and touches, one at 86 ends at
// 99 and misses.
TEST_F(HitsTest, LandingWindowsOverTheShip) {
  struct Case {
    bool asteroid;
    float dx;  // hitTestX - shipX
    bool hits;
  };
  const Case cases[] = {
      {false, -1, false}, {false, 0, true},  {false, 9, true}, {false, 10, false},
      {true, -14, false}, {true, -13, true}, {true, 9, true},  {true, 10, false},
  };
  for (const Case& c : cases) {
    gs().shipsLeft = 2;
    gs().shipX = 100;
    gs().hitTestX = 100 + c.dx;
    pc::clearScreen();
    pc::putSprite(100, 190, game::sprites().shipSprite, PutMode::Xor);
    const auto target =
        outcomeOf([&] { c.asteroid ? game::checkAsteroidLanding() : game::checkShotLanding(); });
    EXPECT_EQ(target.has_value(), c.hits) << (c.asteroid ? "asteroid " : "shot ") << c.dx;
    if (!c.hits) continue;
    EXPECT_EQ(*target, Entry::SetUpPlayfield);
    EXPECT_EQ(gs().shipsLeft, 1);
    // The flag is already cleared when the jump is made, so the next ship does not start as hit.
    EXPECT_FALSE(game::isTrue(game::current().space.shipHit));
    EXPECT_TRUE(onlyShipOnScreen()) << "screen cleared and the ship drawn at 130,190";
  }
}

TEST_F(HitsTest, ShipExplodesInCyanAroundItsNose) {
  gs().shipX = 100;
  gs().hitTestX = 100;
  std::vector<int> ring;
  host->addShot({host->now() + 15 * game::kExplosionRingPause - 1, "rings"});
  host->onShot = [&](const host::Shot&, const pc::Screen& screen) {
    // The centre is (105, 190), so these are the left, right and top ends of the outer ring; its
    // lower end would be below the screen.
    ring = {screen.readPixel(90, 190), screen.readPixel(120, 190), screen.readPixel(105, 178)};
  };
  outcomeOf([] { game::checkShotLanding(); });
  EXPECT_EQ(ring, (std::vector<int>{1, 1, 1}));
}

TEST_F(HitsTest, LosingTheLastShipLeadsToTheGameOverMenu) {
  // No ships in reserve: the one in play is the last, and losing it takes the count to -1.
  gs().shipsLeft = 0;
  gs().hitTestX = 130;
  press('p', host->now() + 20'000'000, 100'000);
  std::optional<Entry> target;
  try {
    target = outcomeOf([] { game::checkShotLanding(); });
  } catch (const pc::RunEnded&) {
  }
  EXPECT_EQ(target, Entry::NewGame);
  EXPECT_EQ(gs().shipsLeft, -1);
}

TEST_F(HitsTest, ClearingAWaveBringsTheEnemiesBackOrEndsThePhase) {
  struct Case {
    float wave;
    Entry target;
    float waveAfter, phaseAfter;
  };
  // Enemy 1 is already down, so hitting enemy 2 clears the wave. Wave 1 leads to wave 2 of the
  // same phase; clearing wave 2 raises the phase to 2 and leaves the wave number at 3.
  for (const Case& c : {Case{1, Entry::AsteroidSteps, 2, 1}, Case{2, Entry::BeginPhase, 3, 2}}) {
    gs().waveNumber = c.wave;
    gs().phase = 1;
    gs().score = 0;
    gs().enemy1Down = game::kTrue;
    gs().enemy1X = 319;
    gs().enemy2Down = game::kFalse;
    gs().enemy2X = 100, gs().enemy2Y = 50;
    // The frame is the marker for the last check: pixel (255, 100) stays 3 unless the screen was
    // cleared.
    pc::drawBox(255, 199, 319, 0);
    aimMissile(101, 45);
    EXPECT_EQ(outcomeOf([] { game::checkMissileHits(); }), c.target);
    EXPECT_EQ(gs().score, 200);
    EXPECT_EQ(gs().waveNumber, c.waveAfter);
    EXPECT_EQ(gs().phase, c.phaseAfter);
    EXPECT_FALSE(game::isTrue(gs().enemy1Down) || game::isTrue(gs().enemy2Down));
    EXPECT_EQ(std::vector<float>({gs().enemy1X, gs().enemy1Y, gs().enemy2X, gs().enemy2Y}),
              std::vector<float>({160, 100, 100, 100}));
    const bool cleared = c.target == Entry::BeginPhase;
    EXPECT_EQ(pixel(255, 100), cleared ? 0 : 3) << "the screen is cleared when the phase ends";
  }
}

}  // namespace
