// Up to five white asteroids falling from the top of the playfield.
#include <cmath>
#include <string>

#include "game/flow/game_state.h"
#include "game/game.h"
#include "game/space/space.h"
#include "game/status/status.h"
#include "platform/pc.h"

namespace game {

using namespace pc;

namespace {

constexpr float kMostAsteroids = 5;
constexpr float kTopY = 4;
constexpr float kLastDrawnY = 180;

size_t slot(float i) { return static_cast<size_t>(i); }

// A left x from 4 to 239, so that the rock stays left of the panel frame.
float randomColumn() { return 4 + randomWhole(236); }

// "hh:mm:ss": the seconds plus the minutes, 0 to 118.
int clockSeed() {
  std::string t = clockTime();
  return std::stoi(t.substr(6, 2)) + std::stoi(t.substr(3, 2));
}

}  // namespace

void placeAsteroid() {
  seedRandom(clockSeed());
  size_t i = slot(gs().asteroidCount);
  gs().asteroidX[i] = randomColumn();
  gs().asteroidY[i] = kTopY;
}

void drawAsteroids() {
  for (float i = 1; i <= gs().asteroidCount; ++i) {
    putSprite(at(gs().asteroidX[slot(i)]), at(gs().asteroidY[slot(i)]), sprites().asteroidSprite,
              PutMode::Pset);
  }
}

bool maybeAddAsteroid() {
  if (gs().asteroidCount > kMostAsteroids - 1) return false;
  gs().asteroidRoll = randomWhole(20);
  if (gs().asteroidRoll <= 17) return false;
  gs().asteroidCount = gs().asteroidCount + 1;
  placeAsteroid();
  return true;
}

void dropAsteroids() {
  for (float i = 1; i <= gs().asteroidCount; ++i) {
    gs().asteroidY[slot(i)] = gs().asteroidY[slot(i)] + gs().asteroidSpeed + 1;
  }
}

void recycleAsteroids() {
  for (float i = 1; i <= gs().asteroidCount; ++i) {
    float& x = gs().asteroidX[slot(i)];
    float& y = gs().asteroidY[slot(i)];
    if (y <= kLastDrawnY) continue;
    // Wipe the last picture, one fall above.
    putSprite(at(x), at(y - gs().asteroidSpeed - 1), sprites().asteroidEraser, PutMode::Pset);
    gs().hitTestX = x;
    checkAsteroidLanding();  // does not come back when the asteroid lands on the ship
    x = randomColumn();
    y = kTopY;
    gs().score = gs().score + 5;
    drawScorePanel();
  }
}

}  // namespace game
