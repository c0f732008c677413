// The score in the top right corner of the graphics screen.
#include <string>

#include "game/flow/game_state.h"
#include "game/game.h"
#include "game/status/status.h"
#include "platform/pc.h"

namespace game {

using namespace pc;

namespace {
constexpr int kPanelColumn = 34;
constexpr int kLastColumn = 40;

// " #####" gives six characters; a score of 100000 or more gets a "%" and more digits, which
// would run past the last column: such a line starts further left so that it ends there.
int scoreColumn(float score) {
  int digits = static_cast<int>(std::to_string(static_cast<long long>(score)).size());
  int width = digits > 5 ? 2 + digits : 6;
  int column = kLastColumn + 1 - width;
  return column < kPanelColumn ? column : kPanelColumn;
}
}  // namespace

void drawScorePanel() {
  moveCursor(2, kPanelColumn);
  printLine("Score:");
  moveCursor(3, kPanelColumn);
  printLine("      ");
  moveCursor(4, scoreColumn(gs().score));
  printUsing(" #####", gs().score);
}

}  // namespace game
