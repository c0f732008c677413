// The base assault: its screen, its pass loop, and the guards with their bombs.
#pragma once

#include "game/flow/game_state.h"

namespace game {

struct BaseGuard {
  float x = 0, y = 0;
  float movingLeft = 0;
  float previousX = 0, previousY = 0;
  float bombActive = 0;
  float bombX = 0, bombY = 0;
  // What tells the two guards apart besides their positions, set at the assault's entry.
  int leftProbeDy = 0;                   // the left probe point is (x - 1, y + leftProbeDy)
  float bombFloor = 0;                   // the bomb lands when its y exceeds this
  float GameState::*fireRoll = nullptr;  // where the guard's last roll is kept
};

// Phase state, set afresh at every entry.
struct AssaultState {
  BaseGuard upperGuard, lowerGuard;
  float shieldRow = 0;
  float coreShowsFrameA = 0;
  float assaultMissileActive = 0;
  float assaultMissileX = 0, assaultMissileY = 0;
};
[[noreturn]] void enterBaseAssault();  // base_screen.cpp
// Everything enterBaseAssault does before its pass loop: the phase's sprites, the base
// screen, the phase state, the guards and the ship.
void setUpBaseAssault();
[[noreturn]] void runBaseAssault();  // assault.cpp
void blinkCore();
void handleAssaultKey();
void advanceAssaultMissile();
void erodeShield();

void launchGuardBomb(BaseGuard& guard);  // guards.cpp
void stepGuard(BaseGuard& guard);
void probeGuardEdges(BaseGuard& guard);
void advanceGuardBomb(BaseGuard& guard);
void redrawGuards();
void testBombHitsShip(float x);
void loseShipInAssault();

}  // namespace game
