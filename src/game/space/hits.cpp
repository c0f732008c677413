// The collisions of space combat and the explosion that follows each destruction.
#include <algorithm>

#include "game/flow/game_state.h"
#include "game/flow/transfer.h"
#include "game/game.h"
#include "game/pacing.h"
#include "game/space/space.h"
#include "game/status/status.h"
#include "platform/pc.h"

namespace game {

using namespace pc;

namespace {

constexpr float kLastRing = 15;
constexpr int kWhite = 3;
constexpr float kEnemy1Points = 75;
constexpr float kEnemy2Points = 200;
constexpr float kParkedX = 319;

// The strict box around an enemy's top-left corner that the missile's corner must enter.
bool missileInBox(float enemyX, float enemyY) {
  return enemyX - 2 < gs().missileX && gs().missileX < enemyX + 8 && enemyY - 12 < gs().missileY &&
         gs().missileY < enemyY + 2;
}

[[noreturn]] void destroyEnemy(float& x, float y, float& down, float points) {
  current().space.blastX = x;
  current().space.blastY = y;
  gs().score = gs().score + points;
  gs().drawColour = 2;
  down = kTrue;
  x = kParkedX;  // out of every missile's reach until the wave ends
  explode();
}

[[noreturn]] void hitShip() {
  current().space.blastX = gs().shipX;
  current().space.blastY = gs().shipY - 3;
  gs().drawColour = 1;
  gs().shipsLeft = gs().shipsLeft - 1;
  current().space.shipHit = kTrue;
  explode();
}

bool whiteAt(float x, float y) { return readPixel(at(x), at(y)) == kWhite; }

// Both enemies of the wave down: they come back for the next wave, or the phase is over.
void clearWave() {
  gs().enemy1Down = kFalse;
  gs().enemy2Down = kFalse;
  gs().enemy1X = 160;
  gs().enemy1Y = 100;
  gs().enemy2X = 100;
  gs().enemy2Y = 100;
  gs().waveNumber = gs().waveNumber + 1;
  if (gs().waveNumber == 3) {
    gs().phase = gs().phase + 1;
    clearScreen();
    goTo(Entry::BeginPhase);
  }
}

[[noreturn]] void loseShip() {
  current().space.shipHit = kFalse;
  clearScreen();
  putSprite(130, 190, sprites().shipSprite, PutMode::Xor);
  checkGameOver();  // with no ship left this shows the game-over screen and does not return
  goTo(Entry::SetUpPlayfield);
}

}  // namespace

// The rings grow one by one, a pause after each, and the blast radius is left at the last.
void drawRings(float x, float y, int colour) {
  for (gs().blastRadius = 1; gs().blastRadius <= kLastRing;
       gs().blastRadius = gs().blastRadius + 1) {
    drawCircle(at(x + 5), at(y + 3), at(gs().blastRadius), colour);
    pause(kExplosionRingPause);
  }
}

void checkMissileHits() {
  if (missileInBox(gs().enemy1X, gs().enemy1Y)) {
    destroyEnemy(gs().enemy1X, gs().enemy1Y, gs().enemy1Down, kEnemy1Points);
  }
  if (missileInBox(gs().enemy2X, gs().enemy2Y)) {
    destroyEnemy(gs().enemy2X, gs().enemy2Y, gs().enemy2Down, kEnemy2Points);
  }
  // Anything white at the missile's head, or where the head was a pass ago, stops it.
  current().space.scanEndX = gs().missileX + 8;
  for (float x = gs().missileX; x <= current().space.scanEndX; x = x + 1) {
    if (whiteAt(x, gs().missileY) || whiteAt(x, gs().missileY + 12)) {
      putSprite(at(gs().missileX), at(gs().missileY), sprites().missileEraser, PutMode::Pset);
      gs().missileActive = kFalse;
    }
  }
}

void checkShotLanding() {
  if (gs().shipX - 1 < gs().hitTestX && gs().hitTestX < gs().shipX + 10) hitShip();
}

void checkAsteroidLanding() {
  if (gs().shipX - 14 < gs().hitTestX && gs().hitTestX < gs().shipX + 10) hitShip();
}

void explode() {
  const SpaceLocals& s = current().space;
  drawRings(s.blastX, s.blastY, at(gs().drawColour));
  drawRings(s.blastX, s.blastY, 0);  // wipes the rings together with whatever lay under them
  putSprite(at(current().space.blastX), at(std::max(0.0f, current().space.blastY - 6)),
            sprites().asteroidEraser, PutMode::Pset);
  drawScorePanel();
  if (isTrue(gs().enemy1Down) && isTrue(gs().enemy2Down)) clearWave();
  if (isTrue(current().space.shipHit)) loseShip();
  gs().missileActive = kFalse;
  goTo(Entry::AsteroidSteps);
}

}  // namespace game
