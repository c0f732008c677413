// The two enemy ships glide in from the sides over speaker noise, then a rising sweep
// plays fifty times while the background flashes through the adapter's colours.
#include <cmath>

#include "game/flow/game_state.h"
#include "game/game.h"
#include "game/pacing.h"
#include "game/status/status.h"
#include "platform/pc.h"

namespace game {

using namespace pc;

namespace {

constexpr int kEnemyY = 100;
constexpr int kStep = 5;
constexpr int kNoiseDivisors = 50;
constexpr int kSweeps = 50;

// Random divisors written straight to the timer, each sounding for a moment; 0 stands for
// the timer's longest count.
void playNoise() {
  for (int i = 0; i < kNoiseDivisors; ++i) {
    const float product = randomUnit() * 255.0f;
    const long n = std::lround(product);  // half away from zero, as the interpreter rounds
    setToneDivisor(n == 0 ? 65536 : static_cast<int>(n));
    pause(kFlyInDivisorTime);
  }
}

void glideIn() {
  int left = 13;
  for (int right = 240; right >= 160; right -= kStep) {
    left += kStep;
    putSprite(right + kStep, kEnemyY, sprites().enemyEraser, PutMode::Pset);
    putSprite(right, kEnemyY, sprites().enemySprite, PutMode::Pset);
    putSprite(left - kStep, kEnemyY, sprites().enemyEraser, PutMode::Pset);
    putSprite(left, kEnemyY, sprites().enemySprite, PutMode::Pset);
    if (isTrue(gs().soundOff)) {
      pause(kFlyInStepPause);  // no noise to take the time: the glide must still be seen
    } else {
      playNoise();
    }
  }
}

// Divisors 256 * 25 down to 256 * 5: about 186 Hz up to 932 Hz, then the next background.
void sweepAndFlash() {
  speakerOn();
  for (int k = 1; k <= kSweeps; ++k) {
    for (int v = 25; v >= 5; --v) {
      setToneDivisor(256 * v);
      pause(kFlyInSweepDivisorTime);
    }
    setPalette(k);
  }
  speakerOff();
}

}  // namespace

void flyInEnemies() {
  putSprite(130, 190, sprites().shipSprite, PutMode::Xor);
  speakerOn();
  glideIn();
  if (!isTrue(gs().soundOff)) sweepAndFlash();
  setPalette(0, 1);
}

}  // namespace game
