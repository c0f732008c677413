// Start-up, the entry points, the main loop and the fuel gauge.
#pragma once

#include <string>

#include "game/flow/game_state.h"
#include "game/flow/transfer.h"

namespace game {

// Start-up after the text screens: graphics mode, Num Lock, the shared sprites.
void startGraphics();
void newGame();         // ends by going on into beginPhase
void beginPhase();      // ends by going on into setUpPlayfield (or the base assault)
void setUpPlayfield();  // goes on into runMainLoop
[[noreturn]] void runMainLoop();
void burnFuel();
// pollKey again and again until a key comes, sleeping between empty polls; the key.
std::string awaitKey();
// Runs the entry points from `first` until the program ends (the menu's E).
void runEntries(Entry first);

void buildSprites();      // sprites.cpp
void showInstructions();  // instructions.cpp
void showIntroLine();
void playMissileJingle();  // jingles.cpp
void playEnemyShotJingle();
void playBaseShotJingle();

}  // namespace game
