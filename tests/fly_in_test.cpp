// The enemy fly-in: the glide, the noise and sweep on the timer channel, the flashes, and
// what stands on the screen afterwards.
#include <cmath>
#include <set>
#include <vector>

#include "game/pacing.h"
#include "game/status/status.h"
#include "game_fixture.h"
#include "platform/random.h"
#include "platform/speaker.h"

using namespace game;

namespace {

constexpr int kNoiseDivisors = 17 * 50;
constexpr int kSweepDivisors = 50 * 21;

bool spriteAt(const pc::Screen& screen, const pc::Sprite& sprite, int x0, int y0) {
  for (int y = 0; y < sprite.height; ++y) {
    for (int x = 0; x < sprite.width; ++x) {
      if (screen.readPixel(x0 + x, y0 + y) != sprite.at(x, y)) return false;
    }
  }
  return true;
}

struct FlyInCase {
  float soundOff;
  size_t segments;
  int randomDraws;
  std::set<int> backgrounds;  // seen while it runs
};

std::set<int> range(int from, int to) {
  std::set<int> s;
  for (int k = from; k <= to; ++k) s.insert(k);
  return s;
}

using FlyInTest = GameFixture;

TEST_F(FlyInTest, EnemiesGlideInToTheirPlaces) {
  const std::vector<FlyInCase> cases = {
      {kFalse, kNoiseDivisors + kSweepDivisors, kNoiseDivisors, range(0, 49)},
      {kTrue, 0, 0, {0}},
  };
  for (const FlyInCase& c : cases) {
    newGame(pc::kNever);
    gs().soundOff = c.soundOff;
    pc::Random expectedRandom = machine->random;
    for (int i = 0; i < c.randomDraws; ++i) expectedRandom.randomUnit();

    std::set<int> backgrounds;
    bool firstStepSeen = false;
    host->onShot = [&](const host::Shot& shot, const pc::Screen& screen) {
      backgrounds.insert(screen.background());
      if (shot.time == game::kFlyInStepPause / 2) {
        firstStepSeen = spriteAt(screen, sprites().enemySprite, 240, 100) &&
                        spriteAt(screen, sprites().enemySprite, 18, 100);
      }
    };
    for (pc::Micros t = 0; t < 4000000; t += 1000) host->addShot({t, ""});
    flyInEnemies();
    host->finish();

    const pc::Screen& screen = machine->screen;
    EXPECT_TRUE(firstStepSeen) << c.soundOff;
    EXPECT_EQ(backgrounds, c.backgrounds) << c.soundOff;
    EXPECT_EQ(screen.background(), 0);
    EXPECT_EQ(screen.palette(), 1);
    EXPECT_EQ(machine->random.state(), expectedRandom.state());
    EXPECT_EQ(host->timeline().size(), c.segments);
    for (const pc::ToneSegment& s : host->timeline()) EXPECT_LE(s.end, host->now());

    // Ship and both enemies, nothing else: every glide step erased the step before.
    EXPECT_TRUE(spriteAt(screen, sprites().shipSprite, 130, 190));
    EXPECT_TRUE(spriteAt(screen, sprites().enemySprite, 160, 100));
    EXPECT_TRUE(spriteAt(screen, sprites().enemySprite, 98, 100));
    int lit = 0;
    for (int y = 0; y < pc::kScreenHeight; ++y) {
      for (int x = 0; x < pc::kScreenWidth; ++x) lit += screen.readPixel(x, y) != 0;
    }
    int own = 0;
    for (const pc::Sprite* s :
         {&sprites().shipSprite, &sprites().enemySprite, &sprites().enemySprite}) {
      for (auto p : s->pixels) own += p != 0;
    }
    EXPECT_EQ(lit, own);
  }
}

// The noise divisors are random rolls times 255 to the nearest whole number (0 meaning the
// longest count); the sweep rises from 256 * 25 to 256 * 5 fifty times, and then the
// speaker stops.
TEST_F(FlyInTest, NoiseAndSweepDriveTheTimerChannel) {
  pc::Random rolls = machine->random;
  flyInEnemies();
  const auto& timeline = host->timeline();
  ASSERT_EQ(timeline.size(), static_cast<size_t>(kNoiseDivisors + kSweepDivisors));
  for (int i = 0; i < kNoiseDivisors; ++i) {
    long n = std::lround(rolls.randomUnit() * 255.0f);
    double hz = pc::kTimerHz / static_cast<double>(n == 0 ? 65536 : n);
    ASSERT_DOUBLE_EQ(timeline[static_cast<size_t>(i)].hz, hz) << "noise divisor " << i;
  }
  for (int i = 0; i < kSweepDivisors; ++i) {
    int v = 25 - i % 21;
    ASSERT_DOUBLE_EQ(timeline[static_cast<size_t>(kNoiseDivisors + i)].hz, pc::kTimerHz / (256 * v))
        << "sweep divisor " << i;
  }
  EXPECT_EQ(timeline.back().end, host->now());  // the last divisor ended with the speaker
}

}  // namespace
