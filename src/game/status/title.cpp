// The screen between games, title and game over at once, with its menu.
#include <string>

#include "game/flow/flow.h"
#include "game/flow/game_state.h"
#include "game/flow/transfer.h"
#include "game/game.h"
#include "game/status/status.h"
#include "platform/pc.h"

namespace game {

using namespace pc;

namespace {

constexpr int kApexX = 156;
constexpr int kApexY = 109;
constexpr int kBlue = 1;

constexpr const char* kTitleTune[] = {
    "t100 l32 o3;cd#cd#cd#cd#cd#cd#cd#cd#",
    "o2;bd bd bd bd bd bd bd bd",
    "cacacacabdbdbdbd;o3;cd#cd#cd#cd#",
    "f#d#f#d#f#d#f#d#f#d#f#d#f#d#f#d#f#d#f#d#f#d#",
};

void drawMenu() {
  moveCursor(11, 17);
  printLine("(P)lay");
  moveCursor(12, 17);
  printLine("(E)xit");
  moveCursor(13, 17);
  printLine("(S)ound");
}

// A fan of rays from just below the frame: pairs to the bottom edge, then pairs to the
// left and right edges, each pair in the colour its end point picks.
void drawRays() {
  for (int k = 0; k <= 78; ++k) {
    const int x = kApexX - 2 * k;
    const int c = x % 3 + 1;
    drawLine(kApexX, kApexY, x, 199, c);
    drawLine(kApexX, kApexY, kApexX + 2 * k, 199, c);
  }
  for (int y = 199; y >= kApexY; y -= 2) {
    const int c = y % 3 + 1;
    drawLine(kApexX, kApexY, 0, y, c);
    drawLine(kApexX, kApexY, 316, y, c);
  }
}

// The tune plays whatever the sound switch says; the clicks of the title word have put the
// music into the background, so the menu is read while it sounds.
void playTitleTune() {
  for (const char* part : kTitleTune) playMusic(part, {SoundKind::Tune, "title"});
}

[[noreturn]] void runMenu() {
  // A run told to start with the sound off has it switched off as the menu's S would.
  if (current().options.soundOff) gs().soundOff = kTrue;
  for (;;) {
    gs().keyPressed = awaitKey();
    if (gs().keyPressed == "P" || gs().keyPressed == "p") {
      endSounds(SoundKind::Tune);  // the tune belongs to this screen
      goTo(Entry::NewGame);
    }
    if (gs().keyPressed == "E" || gs().keyPressed == "e") {
      setTextMode();
      goTo(Entry::EndProgram);
    }
    if (gs().keyPressed == "S" || gs().keyPressed == "s") gs().soundOff = kTrue;
  }
}

}  // namespace

void checkGameOver() {
  if (gs().shipsLeft != -1) return;
  gs().enemy1Down = kFalse;
  gs().enemy2Down = kFalse;
  clearScreen();
  setPalette(kBlue);
  drawBanner("Q U A S T R E L L", 10, BannerStyle::Plain);
  drawBox(110, 48, 201, 108, 3);
  drawBanner(" GAME OVER ", 50, BannerStyle::Inverse);
  drawMenu();
  drawScorePanel();
  drawRays();
  playTitleTune();
  runMenu();
}

}  // namespace game
