/*
 * Ties the current-game pointer to the lifetime of a Game, refusing a second while one lives, and
 * hands each reported pass, stamped with the host's time, to the listener if one is set.
 */
#include "game/game.h"

namespace game {

namespace detail {
Game* currentGame = nullptr;
}

using detail::currentGame;

// The machine, built first, is current already.
Game::Game(pc::Host& host) : machine(host) {
  if (currentGame != nullptr) pc::stopForWantOf("one run at a time (a second game was started)");
  currentGame = this;
}

Game::~Game() { currentGame = nullptr; }

bool isBaseLevel(float level) { return level == 4 || level == 8 || level == 12; }

void reportPass(PassLoop loop, bool fresh) {
  Game& g = current();
  if (g.onPass) g.onPass(PassEvent{loop, fresh, g.machine.host.now(), g});
}

}  // namespace game
