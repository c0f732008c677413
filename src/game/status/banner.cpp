// Big-letter banners: each letter is printed into the top-left text cell with the ordinary
// font, captured, wiped off again, stretched to three times its height and put in its place
// on the line. The screen itself is the font store.
#include <cstddef>
#include <string>
#include <string_view>

#include "game/flow/game_state.h"
#include "game/game.h"
#include "game/pacing.h"
#include "game/status/status.h"
#include "platform/pc.h"

namespace game {

using namespace pc;

namespace {

constexpr int kCellSize = 8;
constexpr int kStretch = 3;

// The letter cell with every row repeated three times: 8 wide, 24 high.
Sprite tallLetter(const Sprite& cell) {
  Sprite tall;
  tall.width = cell.width;
  tall.height = cell.height * kStretch;
  tall.pixels.reserve(static_cast<size_t>(tall.width * tall.height));
  const auto width = static_cast<std::ptrdiff_t>(cell.width);
  for (auto row = cell.pixels.begin(); row != cell.pixels.end(); row += width) {
    for (int copy = 0; copy < kStretch; ++copy)
      tall.pixels.insert(tall.pixels.end(), row, row + width);
  }
  return tall;
}

Sprite letterCell(char letter) {
  moveCursor(1, 1);
  printLine(std::string_view(&letter, 1));
  Sprite cell = captureSprite(0, 0, kCellSize - 1, kCellSize - 1);
  moveCursor(1, 1);
  printLine(" ");
  return cell;
}

}  // namespace

void drawBanner(const std::string& text, int top, BannerStyle style) {
  current().bannerTop = static_cast<float>(top);
  const int length = static_cast<int>(text.size());
  const int left = 160 - 4 * length - 12;
  const PutMode mode = style == BannerStyle::Plain ? PutMode::Pset : PutMode::Preset;
  for (int i = 1; i <= length; ++i) {
    const Sprite tall = tallLetter(letterCell(text[static_cast<size_t>(i - 1)]));
    if (!isTrue(gs().soundOff)) playMusic("MB t200 l64;e", {SoundKind::Click, "click"});
    putSprite(left + kCellSize * i, top, tall, mode);
    pause(kBannerLetterPause);
  }
}

}  // namespace game
