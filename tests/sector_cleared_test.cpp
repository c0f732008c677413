// The sector cleared: rings with their rising tones, the bonus, the two lines, the victory
// tune, the prompt, and play going on one level higher.
#include <cstdint>
#include <string>
#include <vector>

#include "base_fixture.h"
#include "game/pacing.h"
#include "game/status/status.h"
#include "sprite_data.h"

using namespace game;

namespace {

const std::vector<std::string> kVictoryTune = {
    "t175 o3 l8;gb;o4;dg;o3;a;o4f#;l4;g;o3;gg", "t175 o3 l8;gb;o4;dg;o3;a;o4f#;l4;g;o3;gg",
    "o4;e;l8dc;o3ba;o4 l4;d;l8c;o3bag", "l12;ab;o4c;l4 o3;df#g;o1;d;o0;g"};

constexpr pc::Micros kPromptShot = 59'000'000;  // long after the tune has been queued
constexpr pc::Micros kKeyAt = 60'000'000;

}  // namespace

class SectorClearedTest : public BaseFixture, public testing::WithParamInterface<bool> {
 protected:
  // Runs the sequence on the base screen; screens are kept at the shots' times.
  void run() {
    enter();
    gs().score = 160;
    gs().soundOff = GetParam() ? kTrue : kFalse;
    start = host->now();
    for (int step : {30, 60}) host->addShot({start + step * game::kSectorRingStep + 1000, "ring"});
    host->addShot({start + kPromptShot, "prompt"});
    host->onShot = [this](const host::Shot&, const pc::Screen& s) { shots.push_back(s); };
    press(' ', start + kKeyAt);
    ASSERT_EQ(transferOf([] { runSectorCleared(); }), Entry::SetUpPlayfield);
    ASSERT_EQ(shots.size(), 3u);
  }
  bool soundOff() const { return GetParam(); }

  pc::Micros start = 0;
  std::vector<pc::Screen> shots;
};

// One step per tone length, with sound off too: 31 steps in, the band is the rings of radius
// 22 to 30; 61 steps in, radius 51 is wiped and the band is 52 to 59.
TEST_P(SectorClearedTest, TheRingsSpreadAtOneStepPerTone) {
  run();
  const pc::Screen& mid = shots[0];
  EXPECT_EQ(mid.readPixel(165, 25), 0);  // radius 5, wiped
  EXPECT_EQ(mid.readPixel(185, 25), 3);  // radius 25, standing
  EXPECT_EQ(mid.readPixel(195, 25), 2);  // radius 35, not yet reached: the sky
  const pc::Screen& late = shots[1];
  EXPECT_EQ(late.readPixel(211, 25), 0);  // radius 51, wiped
  EXPECT_EQ(late.readPixel(212, 25), 3);
  EXPECT_EQ(late.readPixel(219, 25), 3);  // radius 59, the outermost ring
  EXPECT_EQ(late.readPixel(220, 25), 2);  // radius 60, not drawn: the sky
}

TEST_P(SectorClearedTest, RisingTonesOnlyWithSoundOn) {
  run();
  const auto& calls = machine->speaker.musicCalls();
  ASSERT_FALSE(calls.empty());
  std::vector<double> tones;
  for (const pc::ToneSegment& s : host->timeline()) {
    if (s.hz > 0 && s.start < calls.front().called) tones.push_back(s.hz);
  }
  std::vector<double> expected;
  if (!soundOff()) {
    for (int k = 0; k < 70; ++k) expected.push_back(100 + 50 * k);
  }
  EXPECT_EQ(tones, expected);
  EXPECT_GE(calls.front().called - start, 70 * game::kSectorRingStep);
}

TEST_P(SectorClearedTest, TheVictoryTuneAlwaysPlays) {
  run();
  std::vector<std::string> texts;
  for (const auto& c : machine->speaker.musicCalls()) texts.push_back(c.text);
  ASSERT_GE(texts.size(), 4u);
  if (soundOff()) {
    EXPECT_EQ(texts, kVictoryTune);  // no banner clicks either
  } else {
    EXPECT_EQ(std::vector<std::string>(texts.end() - 4, texts.end()), kVictoryTune);
  }
}

TEST_P(SectorClearedTest, TheTwoLinesAndThePromptWaitForAKey) {
  run();
  pc::Screen prompt = shots[2];
  pc::clearScreen();
  drawBanner("Enemy destroyed..", 10, BannerStyle::Plain);
  drawBanner("Move to next sector..", 35, BannerStyle::Plain);
  pc::moveCursor(23, 1);
  pc::printLine("   Press any key to continue....");
  EXPECT_TRUE(prompt.pixels() == machine->screen.pixels());
}

TEST_P(SectorClearedTest, PlayGoesOnOneLevelHigherWithTheBonus) {
  run();
  EXPECT_EQ(gs().score, 160 + 2500);
  EXPECT_EQ(gs().level, 5);
  EXPECT_EQ(gs().phase, 1);
  EXPECT_EQ(gs().keyPressed, " ");
  EXPECT_GE(host->now() - start, kKeyAt);
  // A blank screen but for the ship at (130, 190), as the playfield's set-up expects.
  EXPECT_EQ(spriteRows(pc::captureSprite(130, 190, 139, 199)), spriteRows(sprites().shipSprite));
  int lit = 0, shipLit = 0;
  for (std::uint8_t p : machine->screen.pixels()) lit += p != 0;
  for (std::uint8_t p : sprites().shipSprite.pixels) shipLit += p != 0;
  EXPECT_EQ(lit, shipLit);
}

INSTANTIATE_TEST_SUITE_P(Sound, SectorClearedTest, testing::Values(false, true),
                         [](const auto& test) { return test.param ? "SoundOff" : "SoundOn"; });
