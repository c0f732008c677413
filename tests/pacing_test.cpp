// The pace of play: one pass per pass period with sound on and off, jingles heard with their
// shots, and a held key that stops when it is released. Measured on the virtual clock over
// the committed minute-long fights.
#include "game/pacing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "game/status/status.h"
#include "game_fixture.h"
#include "runner/runner.h"
#include "test_files.h"

namespace {

std::map<std::string, double> reportOf(runner::Options options) {
  options.report = true;
  std::ostringstream out;
  runner::Result r = runner::run(options, out);
  EXPECT_EQ(r.exitStatus, 0) << r.error;
  std::map<std::string, double> figures;
  std::istringstream in(out.str());
  std::string name;
  double value;
  while (in >> name >> value) figures[name] = value;
  return figures;
}

runner::Options fight(int level) {
  std::string keys =
      std::string(QUASTRELL_TEST_DATA) + "/fight_level" + std::to_string(level) + ".keys";
  runner::Options o;
  std::string error;
  EXPECT_TRUE(runner::parseKeyScript(readFile(keys), o.keys, error)) << error;
  o.startLevel = level;
  o.until = 67'000'000;
  return o;
}

const double kPeriodMs = game::kSpacePassPeriod / 1000.0;

}  // namespace

TEST(Pacing, FightsKeepThePassPeriodAndSoundTheirJinglesOnTime) {
  struct Case {
    int level;
    double passP95Limit;  // times the pass period
    double jingleP95LimitMs;
  };
  for (const Case& c : {Case{1, 1.1, 150}, Case{7, 1.5, 400}}) {
    std::map<std::string, double> r = reportOf(fight(c.level));
    EXPECT_GT(r["passes"], 300) << "level " << c.level;
    EXPECT_NEAR(r["pass_ms_p50"], kPeriodMs, 0.05) << "level " << c.level;
    EXPECT_LE(r["pass_ms_p95"], c.passP95Limit * kPeriodMs) << "level " << c.level;
    EXPECT_LE(r["jingle_delay_ms_p95"], c.jingleP95LimitMs) << "level " << c.level;
    EXPECT_EQ(r["held_back_ms"], 0) << "no pass waits for the speaker, level " << c.level;
  }
}

TEST(Pacing, SoundOnAndOffGiveTheSamePace) {
  runner::Options on = fight(1);
  runner::Options off = fight(1);
  off.silent = true;
  std::map<std::string, double> withSound = reportOf(on), silent = reportOf(off);
  EXPECT_EQ(withSound["pass_ms_p50"], silent["pass_ms_p50"]);
  EXPECT_EQ(withSound["pass_ms_p95"], silent["pass_ms_p95"]);
}

// Holding "4" for two seconds (from the right edge, where "6" held first has put the ship)
// moves the ship about once a pass; after the release it moves at most once more (the one
// repeat that may still wait in the buffer). At this time of day nothing hits the ship.
TEST(Pacing, AHeldKeyStopsTheShipWithinOnePassOfItsRelease) {
  ScratchDir scratch;
  std::string trace = scratch.file("trace.tsv");
  runner::Options o;
  std::string error;
  ASSERT_TRUE(runner::parseKeyLine("5.7-7.7 6", o.keys, error)) << error;
  ASSERT_TRUE(runner::parseKeyLine("9.0-11.0 4", o.keys, error)) << error;
  o.clockStart = 12 * 3600 + 30;
  o.startLevel = 1;
  o.silent = true;
  o.until = 12'500'000;
  o.tracePath = trace;
  std::ostringstream out;
  ASSERT_EQ(runner::run(o, out).exitStatus, 0);

  const Trace t = readTrace(trace);
  std::vector<std::pair<double, int>> passes;  // time, shipX
  std::set<std::string> shipsLeft;
  for (size_t i = 0; i < t.passes.size(); ++i) {
    passes.emplace_back(t.number(i, "time_s"), static_cast<int>(t.number(i, "shipX")));
    shipsLeft.insert(t.field(i, "shipsLeft"));
  }

  ASSERT_EQ(shipsLeft.size(), 1u) << "no ship is lost";
  int movesWhileHeld = 0, movesAfterRelease = 0;
  for (size_t i = 1; i < passes.size(); ++i) {
    // A trace line shows the state at the start of its pass: a change of shipX between two
    // lines is the move made in the earlier pass.
    bool moved = passes[i].second != passes[i - 1].second;
    double movedAt = passes[i - 1].first;
    if (movedAt > 9.0 && movedAt <= 11.0) movesWhileHeld += moved;
    if (movedAt > 11.0) movesAfterRelease += moved;
  }
  int passesHeld = static_cast<int>(2.0 / (kPeriodMs / 1000));
  EXPECT_EQ(passes.back().second, 245 - 4 * (movesWhileHeld + movesAfterRelease));
  EXPECT_GE(movesWhileHeld, passesHeld - 6) << "the typematic gives about a key per pass";
  EXPECT_LE(movesAfterRelease, 1);
}

using TitleTuneTest = GameFixture;

TEST_F(TitleTuneTest, TheTitleTuneIsTakenAtOnceSoTheMenuIsReadWhileItPlays) {
  pc::playMusic("MB t200 l64;e");  // as the first banner click of the run leaves the speaker
  game::gs().shipsLeft = -1;
  press('e', 0);
  EXPECT_EQ(transferOf([] { game::checkGameOver(); }), game::Entry::EndProgram);
  const auto& calls = machine->speaker.musicCalls();
  ASSERT_GE(calls.size(), 4u);
  pc::Micros tuneCalled = calls[calls.size() - 4].called;
  EXPECT_EQ(calls.back().called, tuneCalled) << "no string of the tune waited for room";
  EXPECT_GT(machine->speaker.queueEnd() - host->now(), 5'000'000) << "the tune still plays";
  EXPECT_EQ(machine->speaker.heldBack(), 0);
}
