/*
 * Holds namespace-level game variables and sprites, and returns them to their default-constructed
 * values in one call. The reset assigns in place, so pointers to these objects stay valid, and it
 * leaves passObserver alone, so an observer set earlier survives it.
 */
#include "game/flow/game_state.h"

#include "game/base/base.h"
#include "game/flow/flow.h"
#include "game/space/space.h"
#include "game/status/status.h"

namespace game {

GameState gs;
pc::Sprite asteroidSprite, asteroidEraser, shipSprite, enemySprite, enemyEraser, enemyShotSprite,
    enemyShotEraser, missileSprite, missileEraser;
SpaceLocals spaceLocals;
AssaultState assault;
pc::Sprite coreFrameA, coreFrameB, guardSprite;
float bannerTop = 0;
std::function<void(PassLoop)> passObserver;

void resetGame() {
  gs = GameState{};
  for (pc::Sprite* s :
       {&asteroidSprite, &asteroidEraser, &shipSprite, &enemySprite, &enemyEraser, &enemyShotSprite,
        &enemyShotEraser, &missileSprite, &missileEraser, &coreFrameA, &coreFrameB, &guardSprite}) {
    *s = pc::Sprite{};
  }
  spaceLocals = SpaceLocals{};
  assault = AssaultState{};
  bannerTop = 0;
}

}  // namespace game
