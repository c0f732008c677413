// The pass loop of the base assault: the guards and their bombs, the player's missile, the
// blinking core and the player's key.
#include <string>

#include "game/base/base.h"
#include "game/flow/flow.h"
#include "game/flow/game_state.h"
#include "game/status/status.h"
#include "platform/pacing.h"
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
  reseed();
  launchGuardBomb(assault.upperGuard);
  launchGuardBomb(assault.lowerGuard);
  stepGuard(assault.upperGuard);
  stepGuard(assault.lowerGuard);
  probeGuardEdges(assault.upperGuard);
  probeGuardEdges(assault.lowerGuard);
  if (isTrue(assault.upperGuard.bombActive)) advanceGuardBomb(assault.upperGuard);
  if (isTrue(assault.lowerGuard.bombActive)) advanceGuardBomb(assault.lowerGuard);
  if (isTrue(assault.assaultMissileActive)) advanceAssaultMissile();
  blinkCore();
  redrawGuards();
  gs.keyPressed = pollKey();
  if (gs.keyPressed != "") handleAssaultKey();
}

void putMissile() {
  putSprite(static_cast<int>(assault.assaultMissileX), static_cast<int>(assault.assaultMissileY),
            missileSprite, PutMode::Xor);
}

}  // namespace

void runBaseAssault() {
  for (;;) {
    pacePass(kBasePassPeriod);
    notifyPass(PassLoop::Base);
    runPass();
  }
}

void blinkCore() {
  if (!isTrue(assault.coreShowsFrameA)) {
    putSprite(kCoreX, kCoreY, coreFrameA, PutMode::Pset);
    assault.coreShowsFrameA = kTrue;
  } else {
    putSprite(kCoreX, kCoreY, coreFrameB, PutMode::Pset);
    assault.coreShowsFrameA = kFalse;
  }
}

void handleAssaultKey() {
  float oldX = gs.shipX;
  if (gs.keyPressed == "4") gs.shipX = gs.shipX - 3;
  if (gs.keyPressed == "6") gs.shipX = gs.shipX + 3;
  if (gs.shipX < kShipMinX) gs.shipX = kShipMinX;
  if (gs.shipX > kShipMaxX) gs.shipX = kShipMaxX;
  if (!isTrue(assault.assaultMissileActive) && gs.keyPressed == "8") {
    assault.assaultMissileActive = kTrue;
    assault.assaultMissileX = gs.shipX + 4;
    assault.assaultMissileY = gs.shipY - 6;
    putMissile();
    playMissileJingle();
  }
  putSprite(static_cast<int>(oldX), kShipRowY, shipSprite, PutMode::Xor);
  putSprite(static_cast<int>(gs.shipX), kShipRowY, shipSprite, PutMode::Xor);
}

void advanceAssaultMissile() {
  putMissile();
  assault.assaultMissileY = assault.assaultMissileY - 5;
  putMissile();
  int x = static_cast<int>(assault.assaultMissileX);
  int y = static_cast<int>(assault.assaultMissileY);
  // The probe above the missile's top meets magenta: the shield band, or a sky row beside it.
  if (readPixel(x + 1, y - 1) == 2 && y < 95) {
    putMissile();
    assault.assaultMissileActive = kFalse;
    erodeShield();
    return;
  }
  if (y < 31 && x > 154 && x < 169) runSectorCleared();
  if (readPixel(x, y) != 0) {
    assault.assaultMissileActive = kFalse;
    putMissile();
  }
}

// The lowest standing row goes, whichever magenta pixel was hit; once the band is gone the
// line falls inside the black base, where it shows nothing.
void erodeShield() {
  int row = static_cast<int>(assault.shieldRow);
  drawLine(95, row, 225, row, 0);
  assault.shieldRow = assault.shieldRow - 1;
  gs.score = gs.score + 10;
  drawScorePanel();
}

}  // namespace game
