// Space combat: the player's ship and missile, the enemies and their shots, the asteroids,
// and the hits with their explosions.
#pragma once

namespace game {

void playerInput();  // ship.cpp
void advanceMissile();

void decideEnemyFire();  // enemies.cpp
void moveEnemies();
void advanceEnemyShot(int k);

void placeAsteroid();  // asteroids.cpp
void drawAsteroids();
bool maybeAddAsteroid();
void dropAsteroids();
void recycleAsteroids();

void checkMissileHits();  // hits.cpp
void checkShotLanding();
void checkAsteroidLanding();
[[noreturn]] void explode();
// An explosion's rings of `colour` about (x + 5, y + 3), radius 1 to 15: the space blast's and
// the ship's in the base assault.
void drawRings(float x, float y, int colour);

// Own variables of the space routines that observers may read.
struct SpaceLocals {
  float oldShipX = 0, oldShipY = 0;
  float oldEnemy1X = 0, oldEnemy1Y = 0, oldEnemy2X = 0, oldEnemy2Y = 0;
  float blastX = 0, blastY = 0;
  float shipHit = 0;
  float scanEndX = 0;
};

}  // namespace game
