// The enemy ships' fire, walk and shots on a prepared state through the headless machine.
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "game/space/space.h"
#include "game_fixture.h"

namespace {

using game::gs;
using pc::PutMode;

// Sets up fields of the shared state from gs(), runs moveEnemies, decideEnemyFire or
// advanceEnemyShot, and then checks those fields, the screen's pixels or the random generator.
// SetUp gives each test level 1, a ship at 130,190 and three ships left, and the tests override
// what they need. Where the order or number of random draws matters, a test copies the machine's
// generator before the call, draws from the copy in the expected order and compares results or end
// states. The two helpers read the screen: one recognises a shot's picture, the other an empty
// band of columns.
class EnemiesTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    // Silent by default; the jingle test switches sound back on before it counts music calls.
    gs().soundOff = game::kTrue;
    gs().level = 1;
    // The shot tests depend on this place: a shot landing in column 50 is far from the ship, while
    // one at 130,190 hits it.
    gs().shipX = 130;
    gs().shipY = 190;
    gs().shipsLeft = 3;
  }

  // A shot's picture is two columns wide and ten rows high: a blank top row, then nine rows of
  // colour 3. For a shot at 50,100 that means row 100 is 0 and rows 101 to 109 are 3.
  bool shotShownAt(int x, int y) {
    for (int row = 1; row < 10; ++row) {
      if (pixel(x, y + row) != 3 || pixel(x + 1, y + row) != 3) return false;
    }
    return pixel(x, y) == 0 && pixel(x + 1, y) == 0;
  }

  // Both column bounds are inclusive, and the full screen height is searched.
  bool blankColumns(int x1, int x2) {
    for (int y = 0; y < pc::kScreenHeight; ++y) {
      for (int x = x1; x <= x2; ++x) {
        if (pixel(x, y) != 0) return false;
      }
    }
    return true;
  }
};

// Restarts enemy 1 from the same place for every step, so the extremes seen are those of a single
// step. The reach is 3 at level 2, 7 at levels 3 and 6, and 12 at level 7, being 3, 3 + 4 and 3 +
// 4 + 5. The first two cases start on the limits: from 2,2 nothing goes below 2, and from 245,175
// nothing goes above.
TEST_F(EnemiesTest, WalkStaysWithinItsStepAndTheLimits) {
  struct Case {
    float level, x, y;
    float minX, maxX, minY, maxY;
  };
  const Case cases[] = {
      {1, 2, 2, 2, 5, 2, 5},           {2, 245, 175, 242, 245, 172, 175},
      {3, 100, 100, 93, 107, 93, 107}, {6, 100, 100, 93, 107, 93, 107},
      {7, 100, 100, 88, 112, 88, 112},
  };
  // With enemy 2 down, only enemy 1 walks here.
  gs().enemy2Down = game::kTrue;
  gs().enemy2X = 319;
  for (const Case& c : cases) {
    gs().level = c.level;
    float minX = 999, maxX = -999, minY = 999, maxY = -999;
    // The widest step at level 7 needs all three terms at their extreme, 1 chance in 7 * 9 * 11 =
    // 693, so 20000 tries meet it about 29 times on each side.
    for (int i = 0; i < 20000; ++i) {
      gs().enemy1X = c.x;
      gs().enemy1Y = c.y;
      game::moveEnemies();
      minX = std::min(minX, gs().enemy1X);
      maxX = std::max(maxX, gs().enemy1X);
      minY = std::min(minY, gs().enemy1Y);
      maxY = std::max(maxY, gs().enemy1Y);
    }
    EXPECT_EQ(minX, c.minX) << "level " << c.level;
    EXPECT_EQ(maxX, c.maxX) << "level " << c.level;
    EXPECT_EQ(minY, c.minY) << "level " << c.level;
    EXPECT_EQ(maxY, c.maxY) << "level " << c.level;
  }
}

// The walk draws every x term of an enemy before its y terms, enemy 1 before enemy 2.
TEST_F(EnemiesTest, WalkDrawsInItsOrder) {
  gs().level = 7;
  // Both enemies start more than 12 from every limit, so the limits cannot alter the expected
  // sums.
  gs().enemy1X = 60, gs().enemy1Y = 50;
  gs().enemy2X = 150, gs().enemy2Y = 120;
  // A copy by value: drawing from it leaves the machine's generator where it was.
  pc::Random twin = machine->random;
  // One coordinate's step at level 7 takes three draws, giving -3 to 3, -4 to 4 and -5 to 5 in
  // that order.
  auto step = [&] {
    float s = std::floor(twin.randomUnit() * 7.0f) - 3;
    s += std::floor(twin.randomUnit() * 9.0f) - 4;
    return s + std::floor(twin.randomUnit() * 11.0f) - 5;
  };
  // Declarators in one declaration are evaluated left to right, so this line itself fixes the draw
  // order x1, y1, x2, y2. Splitting or reordering it changes what is expected.
  const float x1 = 60 + step(), y1 = 50 + step(), x2 = 150 + step(), y2 = 120 + step();
  game::moveEnemies();
  EXPECT_EQ(gs().enemy1X, x1);
  EXPECT_EQ(gs().enemy1Y, y1);
  EXPECT_EQ(gs().enemy2X, x2);
  EXPECT_EQ(gs().enemy2Y, y2);
  // Equal end states show that the walk took exactly these twelve draws and no more.
  EXPECT_EQ(machine->random.state(), twin.state());
}

TEST_F(EnemiesTest, EnemyTwoIsDrawnOverEnemyOneAndTheOldPlacesWiped) {
  gs().enemy1X = 100, gs().enemy1Y = 100;
  gs().enemy2X = 104, gs().enemy2Y = 101;
  // The old pictures must be on screen first, or there would be nothing for the walk to wipe.
  pc::putSprite(100, 100, game::sprites().enemySprite, PutMode::Pset);
  pc::putSprite(104, 101, game::sprites().enemySprite, PutMode::Pset);
  game::moveEnemies();
  const int x1 = static_cast<int>(gs().enemy1X), y1 = static_cast<int>(gs().enemy1Y);
  const int x2 = static_cast<int>(gs().enemy2X), y2 = static_cast<int>(gs().enemy2Y);
  // At level 1 a step is at most 3, so the 9 by 9 pictures stay within 97 to 115 across and 97 to
  // 112 down, inside this window. Pixels outside both new places must be 0, which covers the old
  // places too.
  for (int y = 80; y < 130; ++y) {
    for (int x = 80; x < 130; ++x) {
      int want = 0;
      // Enemy 2 is tested first because its picture wins wherever the two overlap.
      if (x >= x2 && x < x2 + 9 && y >= y2 && y < y2 + 9) {
        want = game::sprites().enemySprite.at(x - x2, y - y2);
      } else if (x >= x1 && x < x1 + 9 && y >= y1 && y < y1 + 9) {
        // Enemy 2's eraser may have cut into enemy 1 where its old place overlaps.
        bool underOldTwo = x >= 104 && x < 113 && y >= 101 && y < 110;
        if (underOldTwo) continue;
        want = game::sprites().enemySprite.at(x - x1, y - y1);
      }
      ASSERT_EQ(pixel(x, y), want) << x << "," << y;
    }
  }
}

// Over a white field every step puts each enemy whole, its black block included, and wipes
// its old place: no enemy colour is left anywhere but under the two enemies.
TEST_F(EnemiesTest, WalkPutsTheEnemiesWholeAndLeavesNoTrail) {
  gs().level = 7;
  gs().enemy1X = 60, gs().enemy1Y = 60;
  gs().enemy2X = 170, gs().enemy2Y = 130;
  // The field has to be non-zero: on a black screen the enemy's own black pixels could not be told
  // from pixels that were never put.
  pc::fillBox(0, 0, 254, 199, 3);
  const pc::Sprite& sprite = game::sprites().enemySprite;
  auto at = [](float v) { return static_cast<int>(v); };
  for (int step = 1; step <= 40; ++step) {
    game::moveEnemies();
    // Enemy 2 is drawn later and would cover enemy 1 if they met, so this check relies on the two
    // staying apart; they start 110 columns and 70 rows from each other.
    ASSERT_TRUE(showsSprite(sprite, at(gs().enemy1X), at(gs().enemy1Y))) << "step " << step;
    ASSERT_TRUE(showsSprite(sprite, at(gs().enemy2X), at(gs().enemy2Y))) << "step " << step;
  }
  auto under = [&](int x, int y, float ex, float ey) {
    return x >= at(ex) && x < at(ex) + 9 && y >= at(ey) && y < at(ey) + 9;
  };
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    for (int x = 0; x < 255; ++x) {
      if (under(x, y, gs().enemy1X, gs().enemy1Y) || under(x, y, gs().enemy2X, gs().enemy2Y))
        continue;
      // 0 is a wiped place and 3 is untouched field; any other colour would be a remnant of an
      // enemy.
      ASSERT_TRUE(pixel(x, y) == 0 || pixel(x, y) == 3) << x << "," << y;
    }
  }
}

// An enemy fires when its roll of 0 to 19 plus the level reaches 19. At level 5 the rolls 14 to 19
// fire, 6 chances in 20; at level 19 every roll does.
TEST_F(EnemiesTest, FireChanceGrowsWithTheLevel) {
  struct Case {
    float level;
    float lowestFiringRoll;
  };
  for (const Case& c : {Case{1, 18}, Case{5, 14}, Case{18, 1}, Case{19, 0}}) {
    gs().level = c.level;
    std::set<float> fired, held;
    for (int i = 0; i < 500; ++i) {
      // Both flags are cleared before each pass, so a set flag afterwards belongs to this pass's
      // roll and not to an earlier shot.
      gs().enemy1ShotActive = gs().enemy2ShotActive = game::kFalse;
      gs().enemy1X = 40, gs().enemy1Y = 60;
      gs().enemy2X = 90, gs().enemy2Y = 70;
      game::decideEnemyFire();
      (game::isTrue(gs().enemy1ShotActive) ? fired : held).insert(gs().fireRoll1);
      (game::isTrue(gs().enemy2ShotActive) ? fired : held).insert(gs().fireRoll2);
      if (game::isTrue(gs().enemy1ShotActive)) {
        // A new shot starts at its enemy's own coordinates.
        ASSERT_EQ(std::make_pair(gs().enemy1ShotX, gs().enemy1ShotY), std::make_pair(40.0f, 60.0f));
      }
      if (game::isTrue(gs().enemy2ShotActive)) {
        ASSERT_EQ(std::make_pair(gs().enemy2ShotX, gs().enemy2ShotY), std::make_pair(90.0f, 70.0f));
      }
    }
    ASSERT_FALSE(fired.empty()) << "level " << c.level;
    // The sets are ordered, so begin is the lowest firing roll and rbegin the highest.
    EXPECT_EQ(*fired.begin(), c.lowestFiringRoll) << "level " << c.level;
    EXPECT_EQ(*fired.rbegin(), 19);
    // At level 19 no roll is held back, and an empty set has no last element to read.
    if (c.lowestFiringRoll > 0) {
      ASSERT_FALSE(held.empty()) << "level " << c.level;
      // The highest held roll lies just below the lowest firing one, so the two ranges do not
      // overlap.
      EXPECT_EQ(*held.rbegin(), c.lowestFiringRoll - 1);
    }
  }
}

TEST_F(EnemiesTest, EnemyOneRollsBeforeEnemyTwo) {
  pc::Random twin = machine->random;
  int differing = 0;
  for (int i = 0; i < 20; ++i) {
    gs().enemy1ShotActive = gs().enemy2ShotActive = game::kFalse;
    const float first = std::floor(twin.randomUnit() * 20.0f);
    const float second = std::floor(twin.randomUnit() * 20.0f);
    differing += first != second;
    game::decideEnemyFire();
    ASSERT_EQ(std::make_pair(gs().fireRoll1, gs().fireRoll2), std::make_pair(first, second));
  }
  // Equal pairs look the same in either order, so at least one pair must differ for the loop to
  // prove which enemy rolls first.
  EXPECT_GT(differing, 0);
}

TEST_F(EnemiesTest, BothMayFireInOnePassEachWithItsJingle) {
  gs().soundOff = game::kFalse;
  // At level 19 even a roll of 0 fires, so the outcome does not depend on the generator.
  gs().level = 19;
  game::decideEnemyFire();
  EXPECT_TRUE(game::isTrue(gs().enemy1ShotActive));
  EXPECT_TRUE(game::isTrue(gs().enemy2ShotActive));
  // Must stop the test on failure, since the next line indexes the second call.
  ASSERT_EQ(machine->speaker.musicCalls().size(), 2u);
  EXPECT_EQ(machine->speaker.musicCalls()[1].text, "MB T200 L16 O3;BB-A#AA-G#");
}

TEST_F(EnemiesTest, ADestroyedEnemyTakesNoRoll) {
  gs().level = 19;
  gs().enemy1Down = game::kTrue;
  // A marker value: it must survive the pass, showing that no roll was stored for the destroyed
  // enemy.
  gs().fireRoll1 = 7;
  pc::Random twin = machine->random;
  // Stands for enemy 2's single roll; the end states match only if enemy 1 drew nothing.
  twin.randomUnit();
  game::decideEnemyFire();
  EXPECT_EQ(gs().fireRoll1, 7);
  EXPECT_FALSE(game::isTrue(gs().enemy1ShotActive));
  EXPECT_TRUE(game::isTrue(gs().enemy2ShotActive));
  EXPECT_EQ(machine->random.state(), twin.state());
}

// A pass at row 180 or above shows the shot and moves it down 10; a pass below 180 lands it. From
// 100 it is shown at 100, 110 and so on to 180, nine times, and the tenth pass, at 190, lands it.
// From 175 it is shown once and lands at 185; from 181 it lands at once.
TEST_F(EnemiesTest, ShotFallsTenRowsAPassAndLandsAfter180) {
  struct Case {
    float from;
    std::vector<int> shown;
  };
  std::vector<int> fromHundred;
  for (int y = 100; y <= 180; y += 10) fromHundred.push_back(y);
  for (const Case& c : {Case{100, fromHundred}, Case{175, {175}}, Case{181, {}}}) {
    gs().enemy1ShotActive = game::kTrue;
    gs().enemy1ShotX = 50;
    gs().enemy1ShotY = c.from;
    std::vector<int> shown;
    int steps = 0;
    while (game::isTrue(gs().enemy1ShotActive)) {
      // Read before the call, because the step draws the shot at its present row and only then
      // moves it down.
      int y = static_cast<int>(gs().enemy1ShotY);
      game::advanceEnemyShot(1);
      ++steps;
      if (game::isTrue(gs().enemy1ShotActive)) {
        ASSERT_TRUE(shotShownAt(50, y)) << "from " << c.from << " at " << y;
        shown.push_back(y);
      }
    }
    EXPECT_EQ(shown, c.shown) << "from " << c.from;
    EXPECT_EQ(steps, static_cast<int>(c.shown.size()) + 1);
    EXPECT_EQ(gs().hitTestX, 50);
    // The band takes in the shot's two columns, the eraser's third and a margin on both sides.
    EXPECT_TRUE(blankColumns(48, 54)) << "its last picture is wiped as it lands";
  }
}

// Each step wipes a block three columns wide from ten rows above the shot (from row 0 for a
// shot fired near the top), then draws the shot.
TEST_F(EnemiesTest, ShotStepWipesTheTenRowsAbove) {
  struct Case {
    float y;
    int wipedFrom;
  };
  for (const Case& c : {Case{2, 0}, Case{100, 90}}) {
    pc::clearScreen();
    // Three columns are filled to match the eraser's width, in the shot's own colour 3.
    pc::fillBox(50, 0, 52, 120, 3);
    gs().enemy1ShotActive = game::kTrue;
    gs().enemy1ShotX = 50;
    gs().enemy1ShotY = c.y;
    game::advanceEnemyShot(1);
    for (int y = 0; y <= 120; ++y) {
      // The block stays ten rows high at the top edge: a shot at 2 wipes rows 0 to 9, which
      // overlap its own rows 2 to 11, so the wipe has to come before the drawing. A shot at 100
      // wipes rows 90 to 99.
      const bool wiped = y >= c.wipedFrom && y < c.wipedFrom + 10;
      // Column 52 is under the eraser but outside the two-column shot, so it shows the wipe alone.
      EXPECT_EQ(pixel(52, y), wiped ? 0 : 3) << "row " << y << ", shot at " << c.y;
    }
    EXPECT_TRUE(shotShownAt(50, static_cast<int>(c.y)));
  }
}

// A shot that lands beside the ship, at its x - 1 or - 2, costs nothing; but its last
// picture stood in the ship's rows, and its 3-pixel eraser wipes the ship's first columns
// there until the ship is next drawn: at x - 1 it cuts into the ship's picture (at x - 2 it
// wipes only the first column, which the fighter leaves blank).
TEST_F(EnemiesTest, AShotLandingBesideTheShipCutsIntoItsPicture) {
  for (int beside : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "at the ship's x - " << beside);
    pc::clearScreen();
    const int x = static_cast<int>(gs().shipX), y = static_cast<int>(gs().shipY);
    // Xor gives the plain picture only on a blank background, hence the clearing at the start of
    // each round.
    pc::putSprite(x, y, game::sprites().shipSprite, PutMode::Xor);
    const pc::Sprite ship = game::sprites().shipSprite;
    gs().enemy1ShotActive = game::kTrue;
    gs().enemy1ShotX = gs().shipX - static_cast<float>(beside);
    gs().enemy1ShotY = 180;  // its last picture at 190
    while (game::isTrue(gs().enemy1ShotActive)) game::advanceEnemyShot(1);
    EXPECT_EQ(gs().shipsLeft, 3) << "no hit";
    int cut = 0;
    for (int row = 0; row < ship.height; ++row) {
      for (int column = 0; column < ship.width; ++column) {
        // The ship's blank pixels read 0 whether wiped or not, so they tell nothing.
        if (ship.at(column, row) == 0) continue;
        const bool shown = pixel(x + column, y + row) != 0;
        // The eraser covers three columns from the shot's x. At the ship's x - 1 that reaches ship
        // columns 0 and 1, at x - 2 only column 0.
        const bool underTheEraser = column <= 2 - beside && y + row >= 190;
        if (underTheEraser) {
          cut += shown ? 0 : 1;
        } else {
          EXPECT_TRUE(shown) << column << "," << row;
        }
      }
    }
    if (beside == 1) {
      EXPECT_GT(cut, 0) << "the eraser cut into the ship";
    } else {
      // Here the wiped column holds no ship pixels, so there is no cut to count; the sprite itself
      // is checked for that blank column.
      for (int row = 0; row < ship.height; ++row) EXPECT_EQ(ship.at(0, row), 0);
    }
  }
}

// The shot stands on the ship below row 180, so this pass lands it as a hit. Control then leaves
// moveEnemies for SetUpPlayfield before enemy 2's turn.
TEST_F(EnemiesTest, ShotOneCostingTheShipStopsTheRestOfTheStep) {
  gs().enemy1Down = game::kTrue;
  gs().enemy1X = 319;
  gs().enemy2X = 60, gs().enemy2Y = 60;
  gs().enemy1ShotActive = game::kTrue;
  gs().enemy1ShotX = 130;
  gs().enemy1ShotY = 190;
  const auto before = machine->random.state();
  EXPECT_EQ(transferOf([] { game::moveEnemies(); }), game::Entry::SetUpPlayfield);
  EXPECT_EQ(gs().shipsLeft, 2);
  // The unchanged generator is the firmer evidence, since a step can also come out as 0 and leave
  // the position as it was.
  EXPECT_EQ(machine->random.state(), before) << "enemy 2 did not move";
  EXPECT_EQ(std::make_pair(gs().enemy2X, gs().enemy2Y), std::make_pair(60.0f, 60.0f));
}

// Only the shot's active flag keeps it falling. With both enemies down, one pass still draws the
// shot at 40 and moves it on to 50.
TEST_F(EnemiesTest, ShotKeepsFallingAfterItsEnemyIsDown) {
  gs().enemy1Down = gs().enemy2Down = game::kTrue;
  gs().enemy1X = gs().enemy2X = 319;
  gs().enemy2ShotActive = game::kTrue;
  gs().enemy2ShotX = 20;
  gs().enemy2ShotY = 40;
  game::moveEnemies();
  EXPECT_EQ(gs().enemy2ShotY, 50);
  EXPECT_TRUE(shotShownAt(20, 40));
}

}  // namespace
