// Hours of random play through the whole game: space combat at several levels, the base
// assault won and lost, game overs and new games from the title menu, each run writing its
// trace and its sound. Run under the sanitizers, any memory error or undefined behaviour on
// the way ends the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "game/pacing.h"
#include "host/synth.h"
#include "replay/key_script.h"
#include "runner/run.h"
#include "soak/random_keys.h"
#include "test_files.h"

namespace {

constexpr pc::Micros kSecond = 1'000'000;

// QUASTRELL_SOAK_PASSES=n asks for n passes of play in all instead of the default.
long totalPasses() {
  constexpr long kDefaultPasses = 1'000'000;
  const char* asked = std::getenv("QUASTRELL_SOAK_PASSES");
  if (asked == nullptr) return kDefaultPasses;
  long n = std::strtol(asked, nullptr, 10);
  return n > 0 ? n : kDefaultPasses;
}

std::vector<pc::KeyEvent> scriptKeys(const std::string& name) {
  std::ifstream in(std::string(QUASTRELL_TEST_DATA) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<pc::KeyEvent> keys;
  std::string error;
  EXPECT_TRUE(replay::parseKeyScript(text.str(), keys, error)) << name << ": " << error;
  return keys;
}

struct Start {
  int level;             // 0: from start-up, through the instructions, intro and title menu
  const char* script;    // played first, random keys after it ends (or nullptr)
  pc::Micros runLength;  // 0: one run for all the passes of this start
  soak::KeyMix mix;
};

// A random player rarely clears a phase and loses a game in about a minute, so the levels
// are reached by starting there, in short runs; the run from start-up plays on for hours.
// The base assault's script wins it and goes on into level 5.
const Start kStarts[] = {
    {0, nullptr, 0, {true}},         {1, nullptr, 120 * kSecond, {}},
    {3, nullptr, 120 * kSecond, {}}, {7, nullptr, 120 * kSecond, {}},
    {4, nullptr, 120 * kSecond, {}}, {4, "base_win.keys", 120 * kSecond, {}},
    {8, nullptr, 120 * kSecond, {}}, {12, nullptr, 120 * kSecond, {}},
};

std::uint32_t u32(const std::string& d, size_t at) {
  std::uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) {
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + i])) << (8 * i);
  }
  return v;
}

// The files a run leaves are whole: a trace line for every pass, the sound up to --until.
void checkFiles(const runner::Options& options, const runner::Result& result) {
  std::string trace = readFile(options.tracePath);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), result.passes + 1);
  if (options.audioPath.empty()) return;
  std::string wav = readFile(options.audioPath);
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(u32(wav, 40), wav.size() - 44);
  EXPECT_EQ(static_cast<std::int64_t>(wav.size() - 44), 2 * host::samplesUntil(options.until));
}

// Every run writes its trace; the first run of each start writes its sound as well (a WAV
// takes some fifty times longer to render than the play it comes from).
runner::Result playOnce(const Start& start, pc::Micros length, unsigned seed, bool sound,
                        const ScratchDir& scratch) {
  runner::Options options;
  options.tracePath = scratch.file("trace.tsv");
  if (sound) options.audioPath = scratch.file("sound.wav");
  if (start.level > 0) options.startLevel = start.level;
  options.until = length;
  pc::Micros from = 0;
  if (start.script != nullptr) {
    options.keys = scriptKeys(start.script);
    for (const pc::KeyEvent& e : options.keys) from = std::max(from, e.time);
  }
  for (const pc::KeyEvent& e : soak::randomKeys(seed, from, length, start.mix)) {
    options.keys.push_back(e);
  }
  std::ostringstream out;
  runner::Result result = runner::run(options, out);
  if (result.exitStatus == 0) checkFiles(options, result);
  return result;
}

// Plays from `start` until at least `passes` passes of play, in runs with keys of their own.
long soak(const Start& start, long passes, unsigned& seed) {
  // A pass takes one tick; banners, fly-ins and the title screen take some of the time.
  pc::Micros length =
      start.runLength > 0 ? start.runLength : passes * game::kSpacePassPeriod * 3 / 2;
  long played = 0;
  ScratchDir scratch;
  while (played < passes) {
    runner::Result result =
        playOnce(start, length, seed++, played == 0 && start.runLength > 0, scratch);
    EXPECT_EQ(result.exitStatus, 0) << result.error;
    // A run that stops playing (a wait that never ends, the program ending) is left far
    // short of a pass every third tick.
    EXPECT_GT(result.passes, length / game::kSpacePassPeriod / 3)
        << "level " << start.level << ", seed " << seed - 1;
    if (result.passes == 0) break;
    played += result.passes;
  }
  return played;
}

TEST(SoakTest, RandomPlayThroughEveryPartOfTheGame) {
  long perStart = totalPasses() / static_cast<long>(std::size(kStarts)) + 1;
  unsigned seed = 1;
  long played = 0;
  for (const Start& start : kStarts) played += soak(start, perStart, seed);
  EXPECT_GE(played, totalPasses());
  std::printf("%ld passes of play\n", played);
}

}  // namespace
