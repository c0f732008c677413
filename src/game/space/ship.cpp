// The player's fighter at the bottom of the playfield and its one missile.
#include "game/flow/flow.h"
#include "game/flow/game_state.h"
#include "game/game.h"
#include "game/space/space.h"
#include "platform/pc.h"

namespace game {

using namespace pc;

namespace {

constexpr float kShipLeftLimit = 1;
constexpr float kShipRightLimit = 245;
constexpr float kShipStep = 4;
constexpr float kMissileStep = 12;

void wipeMissile() {
  putSprite(at(gs().missileX), at(gs().missileY), sprites().missileEraser, PutMode::Pset);
}

// The ship is always put with Xor: once at its old place to take it off, once at the new.
void redrawShip() {
  putSprite(at(current().space.oldShipX), at(current().space.oldShipY), sprites().shipSprite,
            PutMode::Xor);
  putSprite(at(gs().shipX), at(gs().shipY), sprites().shipSprite, PutMode::Xor);
}

void fireMissile() {
  // A missile in the topmost rows may be replaced; its picture is left where it is.
  if (gs().missileY < 15) gs().missileActive = kFalse;
  if (isTrue(gs().missileActive)) return;
  playMissileJingle();
  gs().missileX = gs().shipX + 5;
  gs().missileY = gs().shipY - 10;
  gs().missileActive = kTrue;
}

}  // namespace

void playerInput() {
  // Runs also with no missile in flight: it then wipes the same background again.
  if (gs().missileY < 12) {
    gs().missileActive = kFalse;
    wipeMissile();
  }
  if (isTrue(gs().missileActive)) checkMissileHits();
  // The engine hum, half a tick on every pass.
  if (!isTrue(gs().soundOff)) soundTone(40, 0.5, {SoundKind::Hum, "hum"});
  gs().keyPressed = pollKey();
  if (gs().keyPressed.empty()) return;
  current().space.oldShipX = gs().shipX;
  current().space.oldShipY = gs().shipY;
  if (gs().keyPressed == "4") {
    gs().shipX = gs().shipX - kShipStep;
    if (gs().shipX < 0) gs().shipX = kShipLeftLimit;
  }
  if (gs().keyPressed == "6") {
    gs().shipX = gs().shipX + kShipStep;
    if (gs().shipX > kShipRightLimit) gs().shipX = kShipRightLimit;
  }
  if (gs().keyPressed != "8") {
    redrawShip();
    return;
  }
  fireMissile();
}

void advanceMissile() {
  if (!isTrue(gs().missileActive)) return;
  gs().missileY = gs().missileY - kMissileStep;
  putSprite(at(gs().missileX), at(gs().missileY + kMissileStep), sprites().missileEraser,
            PutMode::Pset);
  putSprite(at(gs().missileX), at(gs().missileY), sprites().missileSprite, PutMode::Pset);
}

}  // namespace game
