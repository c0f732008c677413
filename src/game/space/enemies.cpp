// The two enemy ships of a wave: their fire, their random walk and their falling shots.
#include <algorithm>
#include <cmath>

#include "game/flow/flow.h"
#include "game/flow/game_state.h"
#include "game/game.h"
#include "game/space/space.h"
#include "platform/pc.h"

namespace game {

using namespace pc;

namespace {

constexpr float kEnemyMinX = 2, kEnemyMaxX = 245;
constexpr float kEnemyMinY = 2, kEnemyMaxY = 175;
constexpr float kShotStep = 10;
constexpr float kShotLandsBelow = 190;

// The variables of one enemy and its shot, so both enemies share one set of steps.
struct EnemyRef {
  float& x;
  float& y;
  float& down;
  float& shotActive;
  float& shotX;
  float& shotY;
  float& fireRoll;
  float& oldX;
  float& oldY;
};

// The members are references, so a copy of the result still writes to the game's own variables.
// Any k other than 1 gives the second enemy.
EnemyRef enemy(int k) {
  if (k == 1) {
    return {gs().enemy1X,
            gs().enemy1Y,
            gs().enemy1Down,
            gs().enemy1ShotActive,
            gs().enemy1ShotX,
            gs().enemy1ShotY,
            gs().fireRoll1,
            current().space.oldEnemy1X,
            current().space.oldEnemy1Y};
  }
  return {gs().enemy2X,
          gs().enemy2Y,
          gs().enemy2Down,
          gs().enemy2ShotActive,
          gs().enemy2ShotX,
          gs().enemy2ShotY,
          gs().fireRoll2,
          current().space.oldEnemy2X,
          current().space.oldEnemy2Y};
}

void decideFire(EnemyRef e) {
  if (isTrue(e.down)) return;
  e.fireRoll = randomWhole(20);
  // The chance grows with the level: at level 1 only rolls 18 and 19 of 0 to 19 exceed 17, 2 in
  // 20, while at level 7 rolls 12 to 19 exceed 11, 8 in 20.
  if (18 - gs().level < e.fireRoll) {
    e.shotX = e.x;
    e.shotY = e.y;
    e.shotActive = kTrue;
    playEnemyShotJingle();
  }
}

// One term per level range: the higher the level, the more restless the walk.
float randomStep() {
  // The step is -3 to 3 at first, -7 to 7 from level 3 and -12 to 12 from level 7.
  float step = randomWhole(7) - 3;
  if (gs().level > 2) step = step + randomWhole(9) - 4;
  if (gs().level > 6) step = step + randomWhole(11) - 5;
  return step;
}

void moveEnemy(EnemyRef e) {
  e.x = e.x + randomStep();
  e.y = e.y + randomStep();
  if (e.x < kEnemyMinX) e.x = kEnemyMinX;
  if (e.x > kEnemyMaxX) e.x = kEnemyMaxX;
  if (e.y > kEnemyMaxY) e.y = kEnemyMaxY;
  if (e.y < kEnemyMinY) e.y = kEnemyMinY;
  // Wipe before drawing: the old and new places usually overlap, and the other order would cut
  // into the new picture.
  putSprite(at(e.oldX), at(e.oldY), sprites().enemyEraser, PutMode::Pset);
  putSprite(at(e.x), at(e.y), sprites().enemySprite, PutMode::Pset);
}

}  // namespace

void decideEnemyFire() {
  decideFire(enemy(1));
  decideFire(enemy(2));
}

// A shot keeps falling after its enemy is destroyed. If the first shot hits the ship, the transfer
// leaves this routine and the second enemy does not move in that pass.
void moveEnemies() {
  current().space.oldEnemy1X = gs().enemy1X;
  current().space.oldEnemy1Y = gs().enemy1Y;
  current().space.oldEnemy2X = gs().enemy2X;
  current().space.oldEnemy2Y = gs().enemy2Y;
  if (!isTrue(gs().enemy1Down)) moveEnemy(enemy(1));
  if (isTrue(gs().enemy1ShotActive)) advanceEnemyShot(1);
  if (!isTrue(gs().enemy2Down)) moveEnemy(enemy(2));
  if (isTrue(gs().enemy2ShotActive)) advanceEnemyShot(2);
}

void advanceEnemyShot(int k) {
  EnemyRef e = enemy(k);
  // Wipes the picture of the pass before, one step higher. A shot fired near the top has no such
  // row, as 2 - 10 is negative, so the row is held at 0.
  putSprite(at(e.shotX), at(std::max(0.0f, e.shotY - kShotStep)), sprites().enemyShotEraser,
            PutMode::Pset);
  putSprite(at(e.shotX), at(e.shotY), sprites().enemyShotSprite, PutMode::Pset);
  e.shotY = e.shotY + kShotStep;
  // A shot fired at y 100 is drawn down to 190; the step to 200 then lands it.
  if (e.shotY > kShotLandsBelow) {
    e.shotActive = kFalse;
    // shotY has already moved on, so the last picture is one step above it.
    putSprite(at(e.shotX), at(e.shotY - kShotStep), sprites().enemyShotEraser, PutMode::Pset);
    gs().hitTestX = e.shotX;
    // Does not return when the ship is hit, so the shot must be inactive and wiped by now.
    checkShotLanding();
  }
}

}  // namespace game
