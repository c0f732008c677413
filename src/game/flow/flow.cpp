// Start-up, the entry points of the game, the main loop and the fuel gauge.
#include "game/flow/flow.h"

#include <algorithm>

#include "game/flow/game_state.h"
#include "game/flow/transfer.h"
#include "game/game.h"
#include "game/pacing.h"
#include "game/space/space.h"
#include "game/status/status.h"
#include "platform/pc.h"

namespace game {

using namespace pc;

namespace {

// The body of newGame up to its transfer, which startAt shares with the level and phase it is
// asked for.
void setUpNewGame(float level, float phase) {
  setPalette(0, 1);
  gs().score = 0;
  gs().shipsLeft = 3;
  gs().level = level;
  gs().phase = phase;
}

}  // namespace

void startUp(const StartOptions& options) {
  current().options = options;
  showInstructions();
  showIntroLine();
  startGraphics();
  gs().shipsLeft = -1;
  // With no game running, checkGameOver shows the title screen and leaves by a transfer.
  Entry first = Entry::EndProgram;
  try {
    checkGameOver();
  } catch (const Transfer& t) {
    first = t.target;
  }
  runEntries(first);
}

void startAt(int level, int phase, const StartOptions& options) {
  current().options = options;
  startGraphics();
  // The title screen's banner clicks and tune leave the speaker in background mode at T100
  // L32 O3; a string without notes sets just that.
  playMusic("MB T100 L32 O3");
  if (options.soundOff) gs().soundOff = kTrue;
  // newGame, with the level and phase asked for.
  setUpNewGame(static_cast<float>(level), static_cast<float>(phase));
  // A base level skips the phase start that sets the asteroid speed: it keeps what the level
  // before left.
  if (isBaseLevel(gs().level)) gs().asteroidSpeed = static_cast<float>(std::min(level - 1, 7));
  runEntries(Entry::BeginPhase);
}

void startGraphics() {
  setGraphicsMode();
  clearScreen();
  setNumLock();  // the keypad's arrows now give "4", "6" and "8"
  buildSprites();
}

std::string awaitKey() {
  std::string key = pollKey();
  while (key.empty()) {
    waitForKey();
    key = pollKey();
  }
  return key;
}

// The one place where the entry points are caught: each transfer unwinds every routine
// between it and here, and the loop goes on at its target, so no nesting builds up.
void runEntries(Entry first) {
  Entry next = first;
  for (;;) {
    try {
      switch (next) {
        case Entry::NewGame:
          newGame();
          break;
        case Entry::BeginPhase:
          beginPhase();
          break;
        case Entry::SetUpPlayfield:
          setUpPlayfield();
          break;
        case Entry::AsteroidSteps:  // only ever caught inside a pass
        case Entry::EndProgram:
          return;
      }
    } catch (const Transfer& t) {
      next = t.target;
    }
  }
}

void newGame() {
  setUpNewGame(1, 1);
  goTo(Entry::BeginPhase);
}

void beginPhase() {
  announcePhase();  // at levels 4, 8 and 12 this goes on into the base assault for good
  gs().asteroidSpeed = gs().level > 7 ? 7 : gs().level;
  flyInEnemies();
  goTo(Entry::SetUpPlayfield);
}

namespace {

void drawFuelGauge() {
  drawBox(300, 75, 317, 197, 3);
  floodFill(301, 76, 2, 3);
  moveCursor(9, 34);
  printLine("Fuel:");
}

void drawLivesRow() {
  for (int i = 1; i <= static_cast<int>(gs().shipsLeft); ++i) {
    putSprite(255 + 10 * i, 185, sprites().shipSprite, PutMode::Pset);
  }
}

// Steps 1 to 9 of a pass; an enemy destroyed by the missile goes on at the asteroid steps.
void runPass() {
  try {
    if (!isTrue(gs().enemy1ShotActive) && !isTrue(gs().enemy2ShotActive)) decideEnemyFire();
    playerInput();
    moveEnemies();
    burnFuel();
    advanceMissile();
  } catch (const Transfer& t) {
    if (t.target != Entry::AsteroidSteps) throw;
  }
  drawAsteroids();
  if (maybeAddAsteroid()) return;
  dropAsteroids();
  recycleAsteroids();
}

}  // namespace

void setUpPlayfield() {
  gs().shipX = 130;
  gs().shipY = 190;
  gs().fuelRow = 76;
  gs().fuelTick = 0;
  gs().enemy1X = 160;
  gs().enemy1Y = 100;
  gs().enemy2X = 98;
  gs().enemy2Y = 100;
  gs().missileActive = kFalse;
  if (isTrue(gs().enemy1Down)) gs().enemy1X = 319;
  gs().asteroidCount = 1;
  if (isTrue(gs().enemy2Down)) gs().enemy2X = 319;
  drawBox(255, 199, 319, 0, 3);
  drawScorePanel();
  drawFuelGauge();
  drawLivesRow();
  placeAsteroid();
  runMainLoop();
}

void runMainLoop() {
  for (bool fresh = true;; fresh = false) {
    pacePass(kSpacePassPeriod);
    reportPass(PassLoop::Space, fresh);
    runPass();
  }
}

void burnFuel() {
  if (gs().fuelTick == 5) {
    if (gs().fuelRow > 196) runOutOfFuel();
    drawLine(301, static_cast<int>(gs().fuelRow), 316, static_cast<int>(gs().fuelRow), 0);
    gs().fuelRow = gs().fuelRow + 1;
    gs().fuelTick = 0;
  }
  gs().fuelTick = gs().fuelTick + 1;
}

}  // namespace game
