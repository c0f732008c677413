// Hours of random play through the whole game: space combat at several levels, the base
// assault won and lost, game overs and new games from the title menu, each run writing its
// trace and its sound. Run under the sanitizers, any memory error or undefined behaviour on
// the way ends the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The longest a run may go without a pass of play: a game over, the title menu until the
// player's next P (soak::kMenuPressEvery at most), the next game's fly-in and banners, or a
// won base's tune, with room to spare. A wait that never ends (the game stuck), or the
// program ending, leaves the rest of the run without a pass.
constexpr pc::Micros kLongestWithoutPlay = 30 * kSecond;

// The longest stretch of the run with no pass of play, from the trace's times (virtual
// seconds with three decimals), the run's start and end included.
pc::Micros longestWithoutPlay(const std::string& trace, pc::Micros end) {
  pc::Micros previous = 0, longest = 0;
  size_t at = trace.find('\n');
  while (at != std::string::npos && at + 1 < trace.size()) {
    pc::Micros t = std::llround(std::strtod(trace.c_str() + at + 1, nullptr) * 1e6);
    longest = std::max(longest, t - previous);
    previous = t;
    at = trace.find('\n', at + 1);
  }
  return std::max(longest, end - previous);
}

// The files a run leaves are whole: a trace line for every pass, the sound up to --until.
// Play never stands still for long.
void checkFiles(const runner::Options& options, const runner::Result& result) {
  std::string trace = readFile(options.tracePath);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), result.passes + 1);
  EXPECT_LE(longestWithoutPlay(trace, options.until), kLongestWithoutPlay)
      << "level " << options.startLevel.value_or(0);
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
    SCOPED_TRACE("level " + std::to_string(start.level) + ", seed " + std::to_string(seed));
    runner::Result result =
        playOnce(start, length, seed++, played == 0 && start.runLength > 0, scratch);
    EXPECT_EQ(result.exitStatus, 0) << result.error;
    EXPECT_GT(result.passes, 0) << "level " << start.level << ", seed " << seed - 1;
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
