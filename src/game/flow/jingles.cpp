// The three short tunes that mark the shots of the game; each tests the sound switch itself,
// so the firing routines call it unconditionally. The speaker knows them for jingles: one
// sounds its first note before another sound may cut it.
#include "game/flow/flow.h"
#include "game/flow/game_state.h"
#include "game/game.h"
#include "platform/pc.h"

namespace game {

namespace {
void playJingle(const char* music, const char* name) {
  if (isTrue(gs().soundOff)) return;
  pc::playMusic(music, {pc::SoundKind::Jingle, name});
}
}  // namespace

void playMissileJingle() { playJingle("mb t200 l16 o1;dd#dd#d", "missile"); }
void playEnemyShotJingle() { playJingle("MB T200 L16 O3;BB-A#AA-G#", "enemy shot"); }
void playBaseShotJingle() { playJingle("MB T200 L16 O2;CEG;O3;C", "base shot"); }

}  // namespace game
