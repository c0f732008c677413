#include "game/game.h"

#include <cassert>

namespace game {

namespace detail {
Game* currentGame = nullptr;
}

using detail::currentGame;

Game::Game(pc::Host& host) : machine(host) {
  assert(currentGame == nullptr);
  currentGame = this;
}

Game::~Game() {
  if (currentGame == this) currentGame = nullptr;
}

bool isBaseLevel(float level) { return level == 4 || level == 8 || level == 12; }

void reportPass(PassLoop loop, bool fresh) {
  Game& g = current();
  if (g.onPass) g.onPass(PassEvent{loop, fresh, g.machine.host.now(), g});
}

}  // namespace game
