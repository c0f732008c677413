// Transfers of control: a routine that ends by going on at one of the game's entry points
// instead of returning throws a Transfer naming it. Each target is caught in exactly one
// place (the entry loop of startUp, or the pass of runMainLoop for the asteroid steps), so
// every routine in between is left and no nesting builds up.
#pragma once

namespace game {

enum class Entry {
  NewGame,         // a fresh game
  BeginPhase,      // banners and fly-in of a phase
  SetUpPlayfield,  // a fresh playfield within the current phase
  AsteroidSteps,   // the asteroid steps of the current pass of play
  EndProgram,      // the menu's E: text mode, then the program ends
};

struct Transfer {
  Entry target;
};

[[noreturn]] inline void goTo(Entry target) { throw Transfer{target}; }

}  // namespace game
