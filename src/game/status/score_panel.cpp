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
constexpr int kScoreRow = 4;
// The panel frame's left and right edges, at the right end of text columns 32 and 40.
constexpr int kFrameLeftX = 255, kFrameRightX = 319;
constexpr int kCellSize = 8;

// " #####" gives six characters; a score of 100000 or more gets a "%" and more digits, which
// would run past the last column: such a line starts further left so that it ends there.
int scoreColumn(float score) {
  int digits = static_cast<int>(std::to_string(static_cast<long long>(score)).size());
  int width = digits > 5 ? 2 + digits : 6;
  int column = kLastColumn + 1 - width;
  return column < kPanelColumn ? column : kPanelColumn;
}
// A line that ends in column 40, or starts in column 32, covers a pixel column of the panel
// frame with its cells' background: what stood there is put back, so the frame stays whole.
void printKeepingFrame(int column, float score) {
  const int top = (kScoreRow - 1) * kCellSize, bottom = top + kCellSize - 1;
  const Sprite left = captureSprite(kFrameLeftX, top, kFrameLeftX, bottom);
  const Sprite right = captureSprite(kFrameRightX, top, kFrameRightX, bottom);
  moveCursor(kScoreRow, column);
  printUsing(" #####", score);
  if (column <= kFrameLeftX / kCellSize + 1) putSprite(kFrameLeftX, top, left, PutMode::Pset);
  putSprite(kFrameRightX, top, right, PutMode::Pset);
}

}  // namespace

void drawScorePanel() {
  moveCursor(2, kPanelColumn);
  printLine("Score:");
  moveCursor(3, kPanelColumn);
  printLine("      ");
  const int column = scoreColumn(gs().score);
  if (column < kPanelColumn) {
    printKeepingFrame(column, gs().score);
    return;
  }
  moveCursor(kScoreRow, column);
  printUsing(" #####", gs().score);
}

}  // namespace game
