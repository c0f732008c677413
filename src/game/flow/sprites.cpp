// The nine shared sprites, each drawn with the ordinary drawing operations at the top-left
// corner of the blank screen, captured, and wiped off again.
#include "game/flow/flow.h"
#include "game/flow/game_state.h"
#include "game/game.h"
#include "platform/pc.h"

namespace game {

using namespace pc;

namespace {

// The outline ends at (5, 8), where it began. It has to be closed in colour 3, because the fill
// from (7, 9) stops only at that colour and would otherwise spill over the screen.
void drawRock() {
  drawLine(5, 8, 8, 8);
  for (auto [x, y] : {std::pair{10, 11},
                      {12, 11},
                      {13, 12},
                      {11, 14},
                      {10, 16},
                      {7, 18},
                      {4, 16},
                      {3, 14},
                      {2, 11},
                      {5, 8}}) {
    drawLineTo(x, y);
  }
  floodFill(7, 9, 3, 3);
}

void drawFighter() {
  fillBox(3, 1, 7, 7, 2);
  fillBox(2, 3, 8, 5, 2);
  drawLine(2, 7, 1, 9, 3);
  drawLine(8, 7, 9, 9, 3);
  drawLine(5, 1, 5, 0, 3);
}

void drawEnemy() {
  fillBox(2, 2, 6, 6, 1);
  fillBox(1, 3, 7, 5, 1);
  drawLine(0, 4, 8, 4, 2);
  drawLine(4, 1, 4, 7, 2);
  fillBox(3, 3, 5, 5, 2);
  setPixel(4, 4, 1);
}

void drawShot(int c) {
  drawLine(2, 1, 2, 9, c);
  drawLine(1, 1, 1, 9, c);
}

}  // namespace

// Needs a blank screen at the start, and the clears between captures matter: an eraser is simply a
// capture of the blank corner, so any leftover pixel would be stamped into play with it.
void buildSprites() {
  drawRock();
  sprites().asteroidSprite = captureSprite(0, 0, 13, 18);
  clearScreen();
  sprites().asteroidEraser = captureSprite(0, 0, 13, 18);
  drawFighter();
  sprites().shipSprite = captureSprite(0, 0, 9, 9);
  clearScreen();
  drawEnemy();
  sprites().enemySprite = captureSprite(0, 0, 8, 8);
  clearScreen();
  sprites().enemyEraser = captureSprite(0, 0, 8, 8);
  clearScreen();
  drawShot(3);
  sprites().enemyShotSprite = captureSprite(1, 0, 2, 9);
  clearScreen();
  // One column wider than the shot's picture, and 10 rows tall like it, which matches the 10
  // pixels an enemy shot falls per pass.
  sprites().enemyShotEraser = captureSprite(1, 0, 3, 9);
  drawShot(2);
  sprites().missileSprite = captureSprite(1, 0, 2, 9);
  clearScreen();
  sprites().missileEraser = captureSprite(1, 0, 3, 9);
}

}  // namespace game
