// The one set of variables of the game, read and written by every routine. Numbers are
// single precision holding whole values; a flag is -1 (true) or 0 (false).
#pragma once

#include <array>
#include <cmath>
#include <string>

#include "platform/pc.h"
#include "platform/screen.h"

namespace game {

inline constexpr float kTrue = -1;
inline constexpr float kFalse = 0;
inline bool isTrue(float flag) { return flag != 0; }
// A whole number held in a game variable, as the screen's operations take it.
inline int at(float v) { return static_cast<int>(v); }
// The whole part of randomUnit() × n, 0 to n - 1. The product is taken in single precision,
// as all the game's numbers are: in double some states give another whole part.
inline float randomWhole(float n) { return std::floor(pc::randomUnit() * n); }

struct GameState {
  // Progress of the game.
  float score = 0;
  float shipsLeft = 0;  // -1: no game is running
  float level = 0;
  float phase = 0;
  float waveNumber = 0;
  float asteroidSpeed = 0;
  float soundOff = 0;

  // The player's ship and missile.
  float shipX = 0, shipY = 0;
  float missileActive = 0;
  float missileX = 0, missileY = 0;

  // The two enemy ships of the wave and their shots.
  float enemy1X = 0, enemy1Y = 0;
  float enemy2X = 0, enemy2Y = 0;
  float enemy1Down = 0, enemy2Down = 0;
  float enemy1ShotActive = 0, enemy2ShotActive = 0;
  float enemy1ShotX = 0, enemy1ShotY = 0;
  float enemy2ShotX = 0, enemy2ShotY = 0;
  float fireRoll1 = 0, fireRoll2 = 0;

  // Asteroids and fuel. Asteroid entries are numbered 1 to 5; entry 0 is unused.
  float asteroidCount = 0;
  std::array<float, 6> asteroidX{}, asteroidY{};
  float asteroidRoll = 0;
  float fuelRow = 0;
  float fuelTick = 0;

  // Work variables.
  std::string keyPressed;
  float hitTestX = 0;
  float drawColour = 0;
  float blastRadius = 0;
  float posY = 0;
};

}  // namespace game
