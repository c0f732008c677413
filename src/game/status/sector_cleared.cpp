// The reward for destroying the base: rings spread from the core over a rising run of
// tones, the bonus, two big lines and the victory tune, then play goes on one level higher
// while the tune plays on beneath the shots.
#include "game/flow/flow.h"
#include "game/flow/game_state.h"
#include "game/flow/transfer.h"
#include "game/game.h"
#include "game/pacing.h"
#include "game/status/status.h"
#include "platform/pc.h"

namespace game {

using namespace pc;

namespace {

constexpr int kRingX = 160, kRingY = 25;  // the core
constexpr float kBonus = 2500;

// The rising tones, one per ring step. Each step lasts one tone, with sound on or off: the
// tones are queued in the background and would not hold the rings back by themselves.
struct RingTones {
  float hz = 100;
  void step() {
    if (!isTrue(gs().soundOff)) {
      soundTone(hz, 0.5, {SoundKind::Effect, "sector cleared"});
      hz = hz + 50;
    }
    pause(kSectorRingStep);
  }
};

void spreadRings() {
  RingTones tones;
  int inner = 1;
  for (int r = 1; r <= 10; ++r) {  // the rings grow
    drawCircle(kRingX, kRingY, r, 3);
    tones.step();
  }
  for (int outer = 10; outer < 60; ++outer) {  // the band of nine rings moves out
    drawCircle(kRingX, kRingY, inner, 0);
    drawCircle(kRingX, kRingY, outer, 3);
    tones.step();
    ++inner;
  }
  for (int i = 0; i < 10; ++i) {  // and fades
    drawCircle(kRingX, kRingY, inner, 0);
    ++inner;
    tones.step();
  }
}

void playVictoryTune() {
  constexpr const char* kFirst = "t175 o3 l8;gb;o4;dg;o3;a;o4f#;l4;g;o3;gg";
  for (const char* line :
       {kFirst, kFirst, "o4;e;l8dc;o3ba;o4 l4;d;l8c;o3bag", "l12;ab;o4c;l4 o3;df#g;o1;d;o0;g"}) {
    playMusic(line, {SoundKind::Tune, "victory"});
  }
}

}  // namespace

void runSectorCleared() {
  spreadRings();
  gs().score = gs().score + kBonus;
  clearScreen();
  drawBanner("Enemy destroyed..", 10, BannerStyle::Plain);
  drawBanner("Move to next sector..", 35, BannerStyle::Plain);
  playVictoryTune();  // always plays, whatever the sound switch says, on into the next level
  moveCursor(23, 1);
  printLine("   Press any key to continue....");
  gs().keyPressed = awaitKey();
  gs().level = gs().level + 1;
  clearScreen();
  putSprite(130, 190, sprites().shipSprite, PutMode::Xor);
  goTo(Entry::SetUpPlayfield);
}

}  // namespace game
