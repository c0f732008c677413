// Reduced flashing: the limiter on its own, and over the fly-in as the game plays it.
#include "host/flash_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/game.h"
#include "host/headless_host.h"
#include "platform/screen.h"

namespace {

using pc::Micros;

TEST(FlashLimiterTest, AChangeShowsOnlyWhenTheLastIsOldEnough) {
  host::FlashLimiter limiter;
  struct Step {
    Micros t;
    int wanted, shown;
  };
  const Step steps[] = {
      {0, 1, 1},        // the first frame shows what it is given
      {100000, 1, 1},   //
      {100000, 4, 4},   // the first change: nothing changed before it
      {200000, 5, 4},   // 100 ms later: held back
      {449999, 6, 4},   // still too soon
      {450000, 6, 6},   // 350 ms after the last change
      {460000, 7, 6},   //
      {2000000, 0, 0},  // long after: at once
      {2000001, 0, 0},  //
  };
  for (const Step& s : steps) {
    EXPECT_EQ(limiter.shown(s.wanted, s.t), s.shown) << s.t;
  }
  EXPECT_EQ(limiter.nextChange(), pc::kNever);
  limiter.shown(3, 2100000);
  EXPECT_EQ(limiter.nextChange(), 2000000 + host::kMinFlashGap);
}

// The background at each frame of a 60 Hz display over the first seconds of a game: its
// banners and the fly-in, as the headless host plays them.
std::vector<int> backgroundsAtFrames(Micros frame, Micros until) {
  host::HeadlessHost host(12 * 3600, until);
  for (Micros t = 0; t < until; t += frame) host.addShot(host::Shot{t, ""});
  std::vector<int> backgrounds;
  host.onShot = [&](const host::Shot&, const pc::Screen& screen) {
    backgrounds.push_back(screen.background());
  };
  {
    game::Game game(host);
    try {
      game::startAt(1, 1);
    } catch (const pc::RunEnded&) {
    }
    host.finish();
  }
  return backgrounds;
}

// The most changes in any one second of frames.
int busiestSecond(const std::vector<int>& shown, int framesPerSecond) {
  std::vector<int> changes;
  for (size_t i = 1; i < shown.size(); ++i) {
    if (shown[i] != shown[i - 1]) changes.push_back(static_cast<int>(i));
  }
  int most = 0;
  for (size_t i = 0; i < changes.size(); ++i) {
    size_t j = i;
    while (j < changes.size() && changes[j] - changes[i] < framesPerSecond) ++j;
    most = std::max(most, static_cast<int>(j - i));
  }
  return most;
}

TEST(FlashLimiterTest, TheFlyInChangesTheBackgroundAtMostThreeTimesASecond) {
  constexpr Micros kFrame = 1000000 / 60;
  std::vector<int> game = backgroundsAtFrames(kFrame, 10 * 1000000);
  ASSERT_GT(game.size(), 500u);
  host::FlashLimiter limiter;
  std::vector<int> shown;
  for (size_t i = 0; i < game.size(); ++i) {
    shown.push_back(limiter.shown(game[i], static_cast<Micros>(i) * kFrame));
  }
  // Without the limiter the fly-in flashes at nearly every frame; with it, three at most.
  EXPECT_GT(busiestSecond(game, 60), 40);
  EXPECT_LE(busiestSecond(shown, 60), 3);
  EXPECT_GE(busiestSecond(shown, 60), 2);
  // Once the game's background is still, what is shown catches up within the gap.
  size_t lastChange = 0;
  for (size_t i = 1; i < game.size(); ++i) {
    if (game[i] != game[i - 1]) lastChange = i;
  }
  size_t settled = lastChange + static_cast<size_t>(host::kMinFlashGap / kFrame) + 1;
  ASSERT_LT(settled, shown.size());
  for (size_t i = settled; i < shown.size(); ++i) EXPECT_EQ(shown[i], game[i]) << i;
}

}  // namespace
