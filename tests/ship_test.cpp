// The player's ship and missile, driven through the headless machine: keys in, pixels,
// state and sound out.
#include <cmath>
#include <vector>

#include "game/space/space.h"
#include "game_fixture.h"

namespace {

using game::gs;
using pc::PutMode;

// Tests ship movement, the missile and their sound by queuing keys, running single game steps and
// comparing the pixels, the shared game state and the speaker's record. SetUp leaves the picture
// on the screen in step with shipX and the sound off, and the tests build on that: one that moves
// the ship by hand must redraw it, and one about sound must switch it on afterwards.
class ShipTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    gs().soundOff = game::kTrue;
    gs().shipX = 130;
    gs().shipY = 190;
    gs().enemy1X = gs().enemy2X = 319;  // out of the missile's way
    pc::putSprite(130, 190, game::sprites().shipSprite, PutMode::Xor);
  }

  // The ship's picture at x is the only thing on the screen.
  void expectOnlyShipAt(int x) {
    const pc::Sprite& s = game::sprites().shipSprite;
    for (int py = 0; py < pc::kScreenHeight; ++py) {
      for (int px = 0; px < pc::kScreenWidth; ++px) {
        // No bottom edge is tested, so this relies on the picture at row 190 reaching the last row
        // of the screen.
        bool inside = px >= x && px < x + s.width && py >= 190;
        int want = inside ? s.at(px - x, py - 190) : 0;
        ASSERT_EQ(pixel(px, py), want) << "at " << px << "," << py << " ship at " << x;
      }
    }
  }

  // Columns x and x + 1 must be colour 2 in rows y + 1 to y + 9, with the corner (x, y) left
  // black.
  bool missileShownAt(int x, int y) {
    for (int row = 1; row < 10; ++row) {
      if (pixel(x, y + row) != 2 || pixel(x + 1, y + row) != 2) return false;
    }
    return pixel(x, y) == 0;
  }

  // Input comes before the flight, so a missile launched at 180 has already moved to 168 when the
  // first pass ends.
  void pass() {
    game::playerInput();
    game::advanceMissile();
  }
};

// Positions from `from` to `to` in steps of `step`, then `tail`.
std::vector<float> steps(float from, float step, float to, std::vector<float> tail) {
  // A step of 0 would never end the loop. From 126 by -4 to 2 gives 32 positions, and the tail
  // adds the presses that meet the limit.
  std::vector<float> v;
  for (float x = from; step < 0 ? x >= to : x <= to; x += step) v.push_back(x);
  v.insert(v.end(), tail.begin(), tail.end());
  return v;
}

TEST_F(ShipTest, ShipStopsAtItsLimits) {
  struct Case {
    float start;
    char key;
    std::vector<float> seen;  // after each press
  };
  // A last step that would overshoot is cut short: 2 - 4 gives 1, and 242 + 4 gives 245. The
  // repeated value at the end is one more press against the limit.
  const Case cases[] = {
      {130, '4', steps(126, -4, 2, {1, 1})},
      {1, '6', steps(5, 4, 245, {245})},
      {242, '6', {245, 245}},
  };
  for (const Case& c : cases) {
    // XOR drawing over the old picture removes it, so this must run before shipX changes; the
    // second call draws the ship at its new place.
    pc::putSprite(static_cast<int>(gs().shipX), 190, game::sprites().shipSprite, PutMode::Xor);
    gs().shipX = c.start;
    pc::putSprite(static_cast<int>(gs().shipX), 190, game::sprites().shipSprite, PutMode::Xor);
    std::vector<float> seen;
    for (size_t i = 0; i < c.seen.size(); ++i) {
      press(c.key);
      game::playerInput();
      seen.push_back(gs().shipX);
    }
    EXPECT_EQ(seen, c.seen) << "from " << c.start;
    expectOnlyShipAt(static_cast<int>(gs().shipX));
  }
}

TEST_F(ShipTest, KeysThatChangeNothingLeaveTheScreen) {
  struct Case {
    float shipX;
    char key;
  };
  for (const Case& c : {Case{130, '5'}, Case{1, '4'}, Case{245, '6'}, Case{130, 'x'}}) {
    pc::putSprite(static_cast<int>(gs().shipX), 190, game::sprites().shipSprite, PutMode::Xor);
    gs().shipX = c.shipX;
    pc::putSprite(static_cast<int>(gs().shipX), 190, game::sprites().shipSprite, PutMode::Xor);
    // A copy, not a reference, so the later key press cannot alter it.
    const auto before = machine->screen.pixels();
    press(c.key);
    game::playerInput();
    EXPECT_EQ(machine->screen.pixels(), before) << "key " << c.key << " at " << c.shipX;
    EXPECT_EQ(gs().shipX, c.shipX);
  }
}

TEST_F(ShipTest, MissileFliesFromTheNoseTwelveRowsAPass) {
  press('8');
  pass();
  EXPECT_EQ(gs().missileX, 135);
  std::vector<int> shown;
  while (game::isTrue(gs().missileActive)) {
    int y = static_cast<int>(gs().missileY);
    ASSERT_TRUE(missileShownAt(135, y)) << "y " << y;
    shown.push_back(y);
    pass();
  }
  std::vector<int> want;
  // Fifteen positions, 168 down to 0; the pass after row 0 ends the flight.
  for (int y = 168; y >= 0; y -= 12) want.push_back(y);
  EXPECT_EQ(shown, want);
  expectOnlyShipAt(130);  // every picture wiped, the last one by the top test
}

// A flying missile blocks a new shot at rows 36 and 24, but at row 12 the key launches again from
// 180.
TEST_F(ShipTest, FireKeyWhileAMissileFlies) {
  struct Case {
    float missileY;
    bool launches;
  };
  gs().soundOff = game::kFalse;
  for (const Case& c : {Case{36, false}, Case{24, false}, Case{12, true}}) {
    gs().missileActive = game::kTrue;
    gs().missileX = 50;
    gs().missileY = c.missileY;
    pc::putSprite(50, static_cast<int>(c.missileY), game::sprites().missileSprite, PutMode::Pset);
    // Jingles add up over the cases, so the count is taken afresh before the key.
    size_t jingles = machine->speaker.musicCalls().size();
    press('8');
    game::playerInput();
    EXPECT_EQ(gs().missileY, c.launches ? 180 : c.missileY);
    EXPECT_EQ(gs().missileX, c.launches ? 135 : 50);
    EXPECT_EQ(machine->speaker.musicCalls().size(), jingles + (c.launches ? 1 : 0));
    EXPECT_TRUE(missileShownAt(50, static_cast<int>(c.missileY)))
        << "the old picture stays, y " << c.missileY;
    // playerInput left the old picture standing, so it is wiped here before the next case draws
    // its own.
    pc::putSprite(50, static_cast<int>(c.missileY), game::sprites().missileEraser, PutMode::Pset);
  }
}

TEST_F(ShipTest, EveryPassWipesTheIdleMissileBlock) {
  pc::fillBox(0, 0, 3, 10, 3);  // one column and one row wider than the eraser
  game::playerInput();
  for (int y = 0; y <= 10; ++y) {
    for (int x = 0; x <= 3; ++x) {
      EXPECT_EQ(pixel(x, y), (x < 3 && y < 10) ? 0 : 3) << x << "," << y;
    }
  }
}

TEST_F(ShipTest, SoundFollowsTheSwitch) {
  for (float off : {game::kTrue, game::kFalse}) {
    // A fresh machine keeps the first round's sounds out of the second. The pair leaves the
    // fixture set up for the framework's own TearDown, and the switch is set after SetUp because
    // SetUp turns the sound off.
    TearDown();
    SetUp();
    gs().soundOff = off;
    press('8');
    pass();
    pass();
    bool silent = off != 0;
    EXPECT_EQ(host->timeline().empty(), silent);
    EXPECT_EQ(machine->speaker.musicCalls().empty(), silent);
    if (!silent) {
      EXPECT_EQ(machine->speaker.musicCalls().front().text, "mb t200 l16 o1;dd#dd#d");
      EXPECT_EQ(host->timeline().front().hz, 40);
    }
  }
}

// The engine hums at 40 Hz for half a tick from the start of every pass while the sound is
// on, whether a key came or not.
TEST_F(ShipTest, EveryPassHumsHalfATick) {
  gs().soundOff = game::kFalse;
  gs().enemy1Down = gs().enemy2Down = game::kTrue;  // no enemy fires
  gs().asteroidCount = 1;
  gs().asteroidX[1] = 4, gs().asteroidY[1] = 4;
  std::vector<pc::Micros> starts;
  const auto target = runSpacePasses(8, [&](int pass) {
    // Noted before the pass does anything that takes time, since the hum must begin at exactly
    // this moment.
    starts.push_back(host->now());
    if (pass % 3 == 0) press('4');
  });
  ASSERT_EQ(target, std::nullopt);
  std::vector<pc::ToneSegment> hum;
  for (const pc::ToneSegment& s : host->timeline()) {
    // Silent stretches are in the timeline too, with 0 Hz, and are left out.
    if (s.hz != 0) hum.push_back(s);
  }
  ASSERT_EQ(hum.size(), starts.size());
  const pc::Micros halfTick = std::llround(0.5 * pc::kTickMicros);
  for (size_t i = 0; i < hum.size(); ++i) {
    EXPECT_EQ(hum[i].hz, 40) << "pass " << i + 1;
    EXPECT_EQ(hum[i].start, starts[i]) << "pass " << i + 1;
    EXPECT_EQ(hum[i].end - hum[i].start, halfTick) << "pass " << i + 1;
  }
  // Passes count from 1, so keys come in passes 3 and 6: 130 - 2 * 4 = 122.
  EXPECT_EQ(gs().shipX, 122) << "both keys were read";
}

}  // namespace
