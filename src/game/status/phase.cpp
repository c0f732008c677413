// The announcement that opens every phase, the step from one level to the next, and the
// ship lost to an empty fuel gauge.
#include <cmath>
#include <cstdio>
#include <string>

#include "game/base/base.h"
#include "game/flow/game_state.h"
#include "game/flow/transfer.h"
#include "game/game.h"
#include "game/status/status.h"
#include "platform/pc.h"

namespace game {

using namespace pc;

std::string numberText(float v) {
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.0f", std::fabs(static_cast<double>(v)));
  std::string text(1, v < 0 ? '-' : ' ');
  return text + digits;
}

void announcePhase() {
  clearScreen();
  busyWait(1000);
  if (gs().phase == 4) {
    gs().level = gs().level + 1;
    gs().phase = 1;
  }
  gs().enemy1ShotActive = kFalse;
  gs().enemy2ShotActive = kFalse;
  gs().waveNumber = 1;
  drawBox(109, 48, 202, 101, 3);
  drawBanner(" Level: " + numberText(gs().level) + " ", 51, BannerStyle::Inverse);
  drawBanner(" Phase: " + numberText(gs().phase) + " ", 75, BannerStyle::Inverse);
  busyWait(5000);
  clearScreen();
  if (isBaseLevel(gs().level)) enterBaseAssault();
}

void runOutOfFuel() {
  drawBanner(" Out of feul! ", static_cast<int>(current().bannerTop), BannerStyle::Inverse);
  gs().shipsLeft = gs().shipsLeft - 1;
  clearScreen();
  putSprite(130, 190, sprites().shipSprite, PutMode::Xor);
  checkGameOver();  // the last ship: the title screen takes over from here
  goTo(Entry::SetUpPlayfield);
}

}  // namespace game
