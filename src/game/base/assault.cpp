// The pass loop of the base assault: the guards and their bombs, the player's missile, the
// blinking core and the player's key.
#include <string>

#include "game/base/base.h"
#include "game/flow/flow.h"
#include "game/flow/game_state.h"
#include "game/game.h"
#include "game/pacing.h"
#include "game/status/status.h"
#include "platform/pc.h"

namespace game {

using namespace pc;

namespace {

constexpr int kShipRowY = 185;
constexpr int kCoreX = 154, kCoreY = 17;
constexpr float kShipMinX = 0, kShipMaxX = 310;  // the ship's picture stays on the screen

// Seconds times minutes of the time of day: every pass within one second gets the same seed.
void reseed() {
  std::string t = clockTime();  // "hh:mm:ss"
  seedRandom(std::stoi(t.substr(6, 2)) * std::stoi(t.substr(3, 2)));
}

void runPass() {
  AssaultState& a = current().assault;
  reseed();
  launchGuardBomb(a.upperGuard);
  launchGuardBomb(a.lowerGuard);
  stepGuard(a.upperGuard);
  stepGuard(a.lowerGuard);
  probeGuardEdges(a.upperGuard);
  probeGuardEdges(a.lowerGuard);
  if (isTrue(a.upperGuard.bombActive)) advanceGuardBomb(a.upperGuard);
  if (isTrue(a.lowerGuard.bombActive)) advanceGuardBomb(a.lowerGuard);
  if (isTrue(a.assaultMissileActive)) advanceAssaultMissile();
  blinkCore();
  redrawGuards();
  gs().keyPressed = pollKey();
  if (gs().keyPressed != "") handleAssaultKey();
}

void putMissile() {
  const AssaultState& a = current().assault;
  putSprite(at(a.assaultMissileX), at(a.assaultMissileY), sprites().missileSprite, PutMode::Xor);
}

}  // namespace

void runBaseAssault() {
  for (bool fresh = true;; fresh = false) {
    pacePass(kBasePassPeriod);
    reportPass(PassLoop::Base, fresh);
    runPass();
  }
}

void blinkCore() {
  AssaultState& a = current().assault;
  if (!isTrue(a.coreShowsFrameA)) {
    putSprite(kCoreX, kCoreY, sprites().coreFrameA, PutMode::Pset);
    a.coreShowsFrameA = kTrue;
  } else {
    putSprite(kCoreX, kCoreY, sprites().coreFrameB, PutMode::Pset);
    a.coreShowsFrameA = kFalse;
  }
}

void handleAssaultKey() {
  AssaultState& a = current().assault;
  float oldX = gs().shipX;
  if (gs().keyPressed == "4") gs().shipX = gs().shipX - 3;
  if (gs().keyPressed == "6") gs().shipX = gs().shipX + 3;
  if (gs().shipX < kShipMinX) gs().shipX = kShipMinX;
  if (gs().shipX > kShipMaxX) gs().shipX = kShipMaxX;
  if (!isTrue(a.assaultMissileActive) && gs().keyPressed == "8") {
    a.assaultMissileActive = kTrue;
    a.assaultMissileX = gs().shipX + 4;
    a.assaultMissileY = gs().shipY - 6;
    putMissile();
    playMissileJingle();
  }
  putSprite(static_cast<int>(oldX), kShipRowY, sprites().shipSprite, PutMode::Xor);
  putSprite(static_cast<int>(gs().shipX), kShipRowY, sprites().shipSprite, PutMode::Xor);
}

void advanceAssaultMissile() {
  AssaultState& a = current().assault;
  putMissile();
  a.assaultMissileY = a.assaultMissileY - 5;
  putMissile();
  int x = static_cast<int>(a.assaultMissileX);
  int y = static_cast<int>(a.assaultMissileY);
  // The probe above the missile's top meets magenta: the shield band, or a sky row beside it.
  if (readPixel(x + 1, y - 1) == 2 && y < 95) {
    putMissile();
    a.assaultMissileActive = kFalse;
    erodeShield();
    return;
  }
  if (y < 31 && x > 154 && x < 169) runSectorCleared();
  if (readPixel(x, y) != 0) {
    a.assaultMissileActive = kFalse;
    putMissile();
  }
}

// The lowest standing row goes, whichever magenta pixel was hit; once the band is gone the
// line falls inside the black base, where it shows nothing.
void erodeShield() {
  AssaultState& a = current().assault;
  int row = static_cast<int>(a.shieldRow);
  drawLine(95, row, 225, row, 0);
  a.shieldRow = a.shieldRow - 1;
  gs().score = gs().score + 10;
  drawScorePanel();
}

}  // namespace game
