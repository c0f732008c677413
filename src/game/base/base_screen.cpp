// The entry to the base assault: the phase's three sprites, the base screen (which is also
// the phase's collision map), the phase state, the guards and the ship.
#include <cmath>
#include <initializer_list>

#include "game/base/base.h"
#include "game/flow/game_state.h"
#include "game/game.h"
#include "game/status/status.h"
#include "platform/pc.h"

namespace game {

using namespace pc;

namespace {

// One drawing operation of a sprite's recipe, drawn in the top-left corner of the screen.
enum class Op { FillBox, Line, Circle, Box };
struct DrawStep {
  Op op;
  int x1, y1, x2, y2;  // for Circle: centre (x1, y1), radius x2
  int colour;
};

void draw(const DrawStep& s) {
  switch (s.op) {
    case Op::FillBox:
      fillBox(s.x1, s.y1, s.x2, s.y2, s.colour);
      break;
    case Op::Line:
      drawLine(s.x1, s.y1, s.x2, s.y2, s.colour);
      break;
    case Op::Circle:
      drawCircle(s.x1, s.y1, s.x2, s.colour);
      break;
    case Op::Box:
      drawBox(s.x1, s.y1, s.x2, s.y2, s.colour);
      break;
  }
}

// The core: a square crossed by a diamond, a cross through the centre, a small ring and a
// frame. Both frames share the shape and differ in their colours.
struct CoreColours {
  int square, diamond, cross, ring, frame;
};

Sprite buildCore(const CoreColours& c) {
  for (const DrawStep& s :
       {DrawStep{Op::FillBox, 2, 2, 10, 10, c.square}, DrawStep{Op::Line, 6, 2, 10, 6, c.diamond},
        DrawStep{Op::Line, 10, 6, 6, 10, c.diamond}, DrawStep{Op::Line, 6, 10, 2, 6, c.diamond},
        DrawStep{Op::Line, 2, 6, 6, 2, c.diamond}, DrawStep{Op::Line, 0, 6, 12, 6, c.cross},
        DrawStep{Op::Line, 6, 0, 6, 12, c.cross}, DrawStep{Op::Circle, 6, 6, 1, 0, c.ring},
        DrawStep{Op::Box, 0, 0, 12, 12, c.frame}}) {
    draw(s);
  }
  Sprite sprite = captureSprite(0, 0, 12, 12);
  putSprite(0, 0, sprite, PutMode::Xor);
  return sprite;
}

Sprite buildGuard() {
  for (const DrawStep& s :
       {DrawStep{Op::Line, 1, 6, 21, 6, 3}, DrawStep{Op::Line, 11, 9, 11, 12, 3},
        DrawStep{Op::FillBox, 3, 3, 19, 9, 2}, DrawStep{Op::Circle, 6, 6, 1, 0, 3},
        DrawStep{Op::Circle, 6, 6, 2, 0, 0}, DrawStep{Op::Circle, 16, 6, 1, 0, 3},
        DrawStep{Op::Circle, 16, 6, 2, 0, 0}, DrawStep{Op::Box, 3, 3, 19, 9, 1}}) {
    draw(s);
  }
  Sprite sprite = captureSprite(1, 1, 21, 12);
  putSprite(1, 1, sprite, PutMode::Xor);
  return sprite;
}

// Six-row boxes two rows apart: every row pair keeps the colour of the box that starts on it.
void drawSky() {
  for (gs().posY = 1; gs().posY <= 199; gs().posY = gs().posY + 2) {
    gs().drawColour = std::fmod(gs().posY, 3.0f) + 1;
    int y = static_cast<int>(gs().posY);
    fillBox(1, y, 319, y + 5, static_cast<int>(gs().drawColour));
  }
}

// The base's silhouette: the tower, the shoulders, the block and the floor spreading to the
// bottom corners; then its inside is filled black.
void drawBase() {
  drawLine(143, 33, 143, 15, 0);
  drawLineTo(177, 15, 0);
  drawLineTo(177, 33, 0);
  drawLine(143, 33, 127, 50, 0);
  drawLine(177, 33, 193, 50, 0);
  drawLine(95, 50, 127, 50, 0);
  drawLine(95, 50, 95, 88, 0);
  drawLineTo(0, 199, 0);
  drawLine(193, 50, 225, 50, 0);
  drawLine(225, 50, 225, 88, 0);
  drawLineTo(319, 199, 0);
  floodFill(160, 100, 0, 0);
  fillBox(95, 88, 225, 73, 2);  // the shield band
}

}  // namespace

void setUpBaseAssault() {
  clearScreen();
  sprites().coreFrameA = buildCore({3, 0, 1, 2, 3});
  sprites().coreFrameB = buildCore({2, 0, 3, 0, 1});
  sprites().guardSprite = buildGuard();
  drawSky();
  drawBase();
  drawScorePanel();
  moveCursor(2, 2);
  printLine("Ships left:");
  moveCursor(3, 6);
  printNumber(gs().shipsLeft);
  putSprite(154, 17, sprites().coreFrameA, PutMode::Pset);

  AssaultState& a = current().assault;
  a = AssaultState{};
  a.coreShowsFrameA = kTrue;
  a.shieldRow = 88;
  // The upper guard probes to its left at its own top row, the lower one a row above it;
  // their bombs land at different heights, and each keeps its roll in a variable of its own.
  a.upperGuard = BaseGuard{.x = 110,
                           .y = 95,
                           .movingLeft = kTrue,
                           .bombActive = kFalse,
                           .leftProbeDy = 0,
                           .bombFloor = 183,
                           .fireRoll = &GameState::fireRoll1};
  a.lowerGuard = BaseGuard{.x = 180,
                           .y = 110,
                           .movingLeft = kFalse,
                           .bombActive = kFalse,
                           .leftProbeDy = -1,
                           .bombFloor = 185,
                           .fireRoll = &GameState::fireRoll2};
  gs().shipX = 160;
  gs().shipY = 185;
  putSprite(110, 95, sprites().guardSprite, PutMode::Xor);
  putSprite(180, 110, sprites().guardSprite, PutMode::Xor);
  putSprite(160, 185, sprites().shipSprite, PutMode::Xor);
  a.assaultMissileActive = kFalse;
}

void enterBaseAssault() {
  setUpBaseAssault();
  runBaseAssault();
}

}  // namespace game
