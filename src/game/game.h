// One run of the game: all of its state, and the machine it plays on. The routines are free
// functions, as the game names them; they reach the current game through current(), as they
// reach the machine through the functions of platform/pc.h. A new run is a fresh Game.
#pragma once

#include <functional>

#include "game/base/base.h"
#include "game/flow/game_state.h"
#include "game/space/space.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/screen.h"

namespace game {

// The sprites the game draws its moving objects with: the nine shared ones, made once at
// start-up, and the three of the base assault, made again at every entry.
struct Sprites {
  pc::Sprite asteroidSprite, asteroidEraser, shipSprite, enemySprite, enemyEraser, enemyShotSprite,
      enemyShotEraser, missileSprite, missileEraser;
  pc::Sprite coreFrameA, coreFrameB, guardSprite;
};

// Which loop a pass belongs to.
enum class PassLoop { Space, Base };

class Game;

// Told at the start of every pass of play, after its pacing wait.
struct PassEvent {
  PassLoop loop;
  // The first pass of its loop since an entry point (a fresh playfield, the base assault's
  // first pass): the time since the previous pass is not a pass's length.
  bool fresh;
  pc::Micros start;  // the pass's start on the game's clock
  const Game& game;  // its state at that moment
};

// How a run begins, besides its keys.
struct StartOptions {
  // Sound off as the title menu's S sets it: from the first time the menu reads the keys
  // (after start-up), or from the first banner of a game started with startAt.
  bool soundOff = false;
};

// One run: the one scoped object that makes a game current together with its machine, and
// ends both when it goes. One at a time; a routine of the game called with no game running
// stops the program with a message saying so, in every build.
class Game {
 public:
  // A fresh game on a fresh machine over `host`; it and its machine are current until it
  // is destroyed.
  explicit Game(pc::Host& host);
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  pc::Machine machine;
  GameState state;
  Sprites sprites;
  SpaceLocals space;
  AssaultState assault;
  float bannerTop = 0;  // top y of the most recent banner
  StartOptions options;
  // Told of every pass of play (the runner's trace and report, benchmarks, tests).
  std::function<void(const PassEvent&)> onPass;
};

namespace detail {
// The game made last and not yet destroyed; only Game sets it.
extern Game* currentGame;
}  // namespace detail

// The current game. Inline: every gs() of every routine goes through it, and a call of its
// own each cost the headless run a twentieth of its time.
inline Game& current() {
  if (detail::currentGame == nullptr) [[unlikely]]
    pc::stopForWantOf("a routine of the game was called with no game running");
  return *detail::currentGame;
}
// The shorthands the routines use for the current game's variables and sprites.
inline GameState& gs() { return current().state; }
inline Sprites& sprites() { return current().sprites; }

// The program: the instructions page, the intro, the title screen and its menu, and the
// games played from it, until the menu's E. Returns when the program ends.
void startUp(const StartOptions& options = {});
// A new game at `level` and `phase`, as a player who got there would find it: start-up's
// graphics steps and the title screen's effect on the speaker, then the menu's P with the
// level and phase changed. Runs until the program ends.
void startAt(int level, int phase, const StartOptions& options = {});
// Levels 4, 8 and 12 are the base assault.
bool isBaseLevel(float level);

// Tells the current game's listener of a pass about to run.
void reportPass(PassLoop loop, bool fresh);

}  // namespace game
