// The two guards of the base: they patrol sideways, turn where a probe pixel meets colour,
// and drop bombs that cost a ship when they land under it.
#include <cmath>

#include "game/base/base.h"
#include "game/flow/flow.h"
#include "game/flow/game_state.h"
#include "game/game.h"
#include "game/space/space.h"
#include "game/status/status.h"
#include "platform/pc.h"

namespace game {

using namespace pc;

namespace {

constexpr float kGuardStep = 4;
constexpr float kBombFall = 7;
constexpr double kInaudibleHz = 32767;  // the turn's tone: above hearing, one tick long
constexpr SoundTag kProbe{SoundKind::Probe, "probe"};

void putGuard(float x, float y) {
  putSprite(static_cast<int>(x), static_cast<int>(y), sprites().guardSprite, PutMode::Xor);
}

void putBomb(const BaseGuard& guard) {
  putSprite(static_cast<int>(guard.bombX), static_cast<int>(guard.bombY), sprites().enemyShotSprite,
            PutMode::Xor);
}

}  // namespace

void launchGuardBomb(BaseGuard& guard) {
  if (isTrue(guard.bombActive)) return;
  float& roll = gs().*guard.fireRoll;
  roll = 1 + randomWhole(20);
  if (roll <= 15) return;
  guard.bombActive = kTrue;
  playBaseShotJingle();
  guard.bombX = guard.x + 10;
  guard.bombY = guard.y + 6;
  putBomb(guard);
}

void stepGuard(BaseGuard& guard) {
  guard.previousX = guard.x;
  guard.previousY = guard.y;
  guard.x = isTrue(guard.movingLeft) ? guard.x - kGuardStep : guard.x + kGuardStep;
}

// Any colour but black turns the guard: the sky beyond the base, a bomb, a missile. The
// picture still stands at the previous position, and the probes lie outside it.
void probeGuardEdges(BaseGuard& guard) {
  int x = static_cast<int>(guard.x);
  int y = static_cast<int>(guard.y);
  if (readPixel(x - 1, y + guard.leftProbeDy) != 0) {
    guard.movingLeft = kFalse;
    soundTone(kInaudibleHz, 1, kProbe);
  }
  if (readPixel(x + 22, y) != 0) {
    guard.movingLeft = kTrue;
    soundTone(kInaudibleHz, 1, kProbe);
  }
}

void advanceGuardBomb(BaseGuard& guard) {
  putBomb(guard);
  guard.bombY = guard.bombY + kBombFall;
  putBomb(guard);
  if (guard.bombY > guard.bombFloor) {
    guard.bombActive = kFalse;
    putBomb(guard);
    testBombHitsShip(guard.bombX);
  }
}

void redrawGuards() {
  const AssaultState& a = current().assault;
  for (const BaseGuard* guard : {&a.upperGuard, &a.lowerGuard}) {
    putGuard(guard->previousX, guard->previousY);
    putGuard(guard->x, guard->y);
  }
}

// Only x is compared: a landing bomb always reaches the ship's rows.
void testBombHitsShip(float x) {
  if (gs().shipX - 1 < x && x < gs().shipX + 10) {
    gs().shipsLeft = gs().shipsLeft - 1;
    loseShipInAssault();
  }
}

void loseShipInAssault() {
  drawRings(gs().shipX, gs().shipY, 1);
  drawRings(gs().shipX, gs().shipY, 0);
  putSprite(static_cast<int>(gs().shipX), static_cast<int>(gs().shipY) - 4,
            sprites().asteroidEraser, PutMode::Pset);
  checkGameOver();
  moveCursor(3, 6);
  printNumber(gs().shipsLeft);
  putSprite(static_cast<int>(gs().shipX), static_cast<int>(gs().shipY), sprites().shipSprite,
            PutMode::Xor);
}

}  // namespace game
