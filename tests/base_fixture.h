// The base assault of level 4 set up on the headless machine, with a way to run a given
// number of its passes and to type keys at chosen passes.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "game/base/base.h"
#include "game_fixture.h"

class BaseFixture : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    prepareLevel4();
  }

  // A new game whose clock starts at `clockStart` (seconds since midnight).
  void restartAt(int clockStart) {
    newGame(pc::kNever, clockStart);
    prepareLevel4();
  }

  // A fresh game state at level 4 and the assault set up on it.
  static void enter() {
    game::gs() = game::GameState{};
    prepareLevel4();
    game::setUpBaseAssault();
  }

  // The game as the last space phase of level 3 leaves it.
  static void prepareLevel4() {
    game::gs().level = 4;
    game::gs().phase = 1;
    game::gs().score = 0;
    game::gs().shipsLeft = 3;
    game::gs().asteroidSpeed = 3;
  }

  struct StopPasses {};

  // Runs the assault's pass loop for `n` passes, unless it transfers control first (the
  // Transfer then propagates). Before pass k (1-based), `beforePass(k)` is called and the key
  // of `keysAt[k]` is typed, to be read at the end of that pass. Returns the passes run.
  int runPasses(int n) {
    int passes = 0;
    game->onPass = [&, n](const game::PassEvent& pass) {
      EXPECT_EQ(pass.loop, game::PassLoop::Base);
      if (passes == n) throw StopPasses{};
      ++passes;
      if (beforePass) beforePass(passes);
      if (auto it = keysAt.find(passes); it != keysAt.end()) press(it->second, host->now(), 1);
    };
    try {
      game::runBaseAssault();
    } catch (const StopPasses&) {
    }
    game->onPass = nullptr;
    return passes;
  }

  // Takes both guards' pictures off the screen, so that nothing stands in a missile's way.
  static void liftGuards() {
    for (const game::BaseGuard* g :
         {&game::current().assault.upperGuard, &game::current().assault.lowerGuard}) {
      pc::putSprite(static_cast<int>(g->x), static_cast<int>(g->y), game::sprites().guardSprite,
                    pc::PutMode::Xor);
    }
  }

  std::map<int, int> keysAt;
  std::function<void(int)> beforePass;
};
