// The three short tunes that mark the shots of the game; each tests the sound switch itself,
// so the firing routines call it unconditionally.
#include "game/flow/flow.h"
#include "game/flow/game_state.h"
#include "platform/pc.h"

namespace game {

namespace {
void playJingle(const char* music) {
  if (isTrue(gs.soundOff)) return;
  pc::playMusic(music);
}
}  // namespace

void playMissileJingle() { playJingle("mb t200 l16 o1;dd#dd#d"); }
void playEnemyShotJingle() { playJingle("MB T200 L16 O3;BB-A#AA-G#"); }
void playBaseShotJingle() { playJingle("MB T200 L16 O2;CEG;O3;C"); }

}  // namespace game
