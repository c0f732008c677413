// The three short tunes that mark the shots of the game; each tests the sound switch itself,
// so the firing routines call it unconditionally.
//
// The speaker has one voice and every pass queues its engine hum, so a jingle queued behind
// the sound of earlier passes would be heard seconds after its shot, and the queue, once
// full, would hold the game back. So a jingle takes the speaker: the player's missile from
// all sound queued before it, so that it is heard the moment it is fired; an enemy's or a
// guard's shot from the sound of earlier passes only, so that two shots of one volley are
// heard one after the other.
#include "game/flow/flow.h"
#include "game/flow/game_state.h"
#include "game/game.h"
#include "platform/pc.h"

namespace game {

namespace {
void playJingle(void (*takeSpeaker)(), const char* music, const char* name) {
  if (isTrue(gs().soundOff)) return;
  takeSpeaker();
  pc::playMusic(music, {pc::SoundKind::Jingle, name});
}
}  // namespace

void playMissileJingle() { playJingle(pc::cutAllSound, "mb t200 l16 o1;dd#dd#d", "missile"); }
void playEnemyShotJingle() {
  playJingle(pc::cutSoundOfEarlierPasses, "MB T200 L16 O3;BB-A#AA-G#", "enemy shot");
}
void playBaseShotJingle() {
  playJingle(pc::cutSoundOfEarlierPasses, "MB T200 L16 O2;CEG;O3;C", "base shot");
}

}  // namespace game
