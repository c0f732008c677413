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
#include "host/headless_host.h"
#include "platform/pacing.h"
#include "replay/key_script.h"
#include "runner/run.h"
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

// A committed fight: its key file, the level it starts at, the pass period of its loop.
struct Fight {
  const char* file;
  int level;
  pc::Micros period;
  double passP95Limit;  // times the pass's median
};

runner::Options fight(const Fight& f) {
  std::string keys = std::string(QUASTRELL_TEST_DATA) + "/" + f.file + ".keys";
  runner::Options o;
  std::string error;
  EXPECT_TRUE(replay::parseKeyScript(readFile(keys), o.keys, error)) << error;
  o.startLevel = f.level;
  o.until = 90'000'000;
  return o;
}

const Fight kFights[] = {{"fight_level1", 1, game::kSpacePassPeriod, 1.1},
                         {"fight_level7", 7, game::kSpacePassPeriod, 1.5},
                         {"fight_base", 4, game::kBasePassPeriod, 1.1}};

}  // namespace

// Each fight plays at its loop's pace for more than half a minute, no pass waits for the
// speaker, and every jingle is heard: none lost, and none kept waiting long behind another.
TEST(Pacing, FightsKeepTheirPaceAndHearEveryJingle) {
  for (const Fight& f : kFights) {
    SCOPED_TRACE(f.file);
    std::map<std::string, double> r = reportOf(fight(f));
    const double periodMs = static_cast<double>(f.period) / 1000;
    EXPECT_GT(r["passes"] * periodMs, 30'000) << "half a minute of play";
    EXPECT_NEAR(r["pass_ms_p50"], periodMs, periodMs / 100);
    EXPECT_LE(r["pass_ms_p95"], f.passP95Limit * r["pass_ms_p50"]);
    EXPECT_EQ(r["held_back_ms"], 0) << "no pass waits for the speaker";
    EXPECT_GT(r["jingles"], 100);
    EXPECT_EQ(r["jingles_lost"], 0);
    EXPECT_LE(r["jingle_delay_ms_p95"], 100);
    EXPECT_LE(r["jingle_delay_ms_max"], 150) << "no jingle waits for more than a note or two";
    EXPECT_LE(r["click_delay_ms_max"], 75);
  }
}

// With nothing but the enemies' shots, the hum is one unbroken drone from pass to pass.
TEST(Pacing, TheHumDronesWithoutAGap) {
  runner::Options o;
  o.startLevel = 1;
  o.until = 15'000'000;
  std::map<std::string, double> r = reportOf(o);
  EXPECT_GT(r["passes"], 250);
  EXPECT_EQ(r["jingles_lost"], 0);
  EXPECT_LE(r["hum_gap_ms_max"], 1.0);
}

TEST(Pacing, SoundOnAndOffGiveTheSamePace) {
  for (const Fight& f : kFights) {
    runner::Options on = fight(f);
    runner::Options off = fight(f);
    off.silent = true;
    std::map<std::string, double> withSound = reportOf(on), silent = reportOf(off);
    EXPECT_EQ(withSound["pass_ms_p50"], silent["pass_ms_p50"]) << f.file;
    EXPECT_EQ(withSound["pass_ms_p95"], silent["pass_ms_p95"]) << f.file;
  }
}

// Holding "4" for two seconds (from the right edge, where "6" held first has put the ship)
// moves the ship once on the press and then, after the typematic's delay, on every pass: the
// repeat comes faster than the passes, so no pass misses its key and the ship glides evenly.
// After the release it moves at most once more (the one repeat that may still wait in the
// buffer). At this time of day nothing hits the ship.
TEST(Pacing, AHeldKeyMovesTheShipEveryPassAndStopsWithTheRelease) {
  ScratchDir scratch;
  std::string trace = scratch.file("trace.tsv");
  runner::Options o;
  std::string error;
  ASSERT_TRUE(replay::parseKeyLine("5.7-7.7 6", o.keys, error)) << error;
  ASSERT_TRUE(replay::parseKeyLine("9.0-11.0 4", o.keys, error)) << error;
  o.clockStart = 12 * 3600 + 36;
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
  const double repeating = 9.0 + pc::kKeyRepeatDelay / 1e6;
  int movesWhileHeld = 0, movesAfterRelease = 0, missedWhileRepeating = 0;
  for (size_t i = 1; i < passes.size(); ++i) {
    // A trace line shows the state at the start of its pass: a change of shipX between two
    // lines is the move made in the earlier pass.
    bool moved = passes[i].second != passes[i - 1].second;
    double movedAt = passes[i - 1].first;
    if (movedAt > 9.0 && movedAt <= 11.0) movesWhileHeld += moved;
    if (movedAt > repeating && movedAt <= 11.0 && passes[i - 1].second > 1) {
      missedWhileRepeating += !moved;
    }
    if (movedAt > 11.0) movesAfterRelease += moved;
  }
  EXPECT_EQ(passes.back().second, 245 - 4 * (movesWhileHeld + movesAfterRelease));
  EXPECT_GT(movesWhileHeld, 50);
  EXPECT_EQ(missedWhileRepeating, 0) << "a pass without its key makes the ship judder";
  EXPECT_LE(movesAfterRelease, 1);
}

namespace {

// Where the ship stands at the start of every pass of a game begun at `level` with the sound
// off, and when each pass starts.
struct ShipAt {
  pc::Micros start;
  float x;
};
std::vector<ShipAt> shipPath(int level, const std::vector<pc::KeyEvent>& keys, pc::Micros until) {
  host::HeadlessHost host(12 * 3600 + 36, until);  // nothing hits the ship at this time of day
  for (const pc::KeyEvent& k : keys) host.addKey(k);
  game::Game game(host);
  std::vector<ShipAt> path;
  game.onPass = [&path](const game::PassEvent& p) {
    path.push_back({p.start, p.game.state.shipX});
  };
  game::StartOptions start;
  start.soundOff = true;
  try {
    game::startAt(level, 1, start);
  } catch (const pc::RunEnded&) {
  }
  return path;
}

}  // namespace

// A held key moves the ship in the pass that reads it and again within two passes (then on
// every pass, as above); a tap of 40 ms moves it one step. In space and in the base assault,
// for a press at any moment of a pass.
TEST(Pacing, AHeldKeyMovesAtOnceAndATapMovesOneStep) {
  struct Loop {
    int level;
    pc::Micros period;
    float step;
  };
  for (const Loop& loop : {Loop{1, game::kSpacePassPeriod, 4}, Loop{4, game::kBasePassPeriod, 3}}) {
    SCOPED_TRACE(loop.level);
    const std::vector<ShipAt> idle = shipPath(loop.level, {}, 8'000'000);
    ASSERT_GT(idle.size(), 30u);
    const pc::Micros pass = idle[idle.size() - 20].start;
    for (pc::Micros offset = 0; offset < loop.period; offset += loop.period / 5) {
      SCOPED_TRACE(offset);
      const pc::Micros press = pass + offset;
      for (pc::Micros hold : {pc::Micros{40'000}, pc::Micros{500'000}}) {
        const auto path = shipPath(loop.level, {{press, '6', true}, {press + hold, '6', false}},
                                   press + 1'000'000);
        std::vector<size_t> moves;  // the passes that moved the ship
        for (size_t i = 1; i < path.size(); ++i) {
          if (path[i].x != path[i - 1].x) moves.push_back(i - 1);
        }
        ASSERT_FALSE(moves.empty());
        EXPECT_LT(path[moves[0]].start - press, loop.period) << "the first pass after the press";
        if (hold < 50'000) {
          EXPECT_EQ(path.back().x - path.front().x, loop.step) << "a tap: one step";
        } else {
          ASSERT_GE(moves.size(), 2u);
          EXPECT_LE(moves[1] - moves[0], 2u) << "the second step within two passes";
        }
      }
    }
  }
}

// A key tapped at the instructions is theirs alone: the title's menu that follows the intro
// gets no repeat of it, so a tapped P does not start a game there. One still held when the
// menu reads the keys repeats into it.
TEST(Pacing, AKeyTappedAtTheInstructionsStartsNoGame) {
  for (pc::Micros hold : {40'000, 60'000, 200'000, 6'000'000}) {
    runner::Options o;
    o.keys = {{1'000'000, 'p', true}, {1'000'000 + hold, 'p', false}};
    o.until = 12'000'000;
    std::ostringstream out;
    const long passes = runner::run(o, out).passes;
    if (hold < 1'000'000) {
      EXPECT_EQ(passes, 0) << "a game began after a tap of " << hold;
    } else {
      EXPECT_GT(passes, 0) << "held into the menu";
    }
  }
}

// A player who holds fire through the winning shot ends the prompt at once; the victory tune
// plays on into the next level, all of it with the sound off (no shots over it) and some of
// it over the shots with the sound on.
TEST(Pacing, TheVictoryTunePlaysOnInPlayAfterAHeldFireWin) {
  std::vector<pc::KeyEvent> keys;
  std::string error;
  const std::string script = readFile(std::string(QUASTRELL_TEST_DATA) + "/base_win.keys");
  ASSERT_TRUE(replay::parseKeyScript(script, keys, error)) << error;
  // The winning shot's key is held on to the end, and no key is typed at the prompt.
  keys.erase(keys.end() - 4, keys.end());
  ASSERT_TRUE(replay::parseKeyLine("24.539320-45 8", keys, error)) << error;
  for (bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "sound off" : "sound on");
    ScratchDir scratch;
    runner::Options o;
    o.keys = keys;
    o.startLevel = 4;
    o.silent = silent;
    o.until = 45'000'000;
    o.tracePath = scratch.file("trace.tsv");
    std::map<std::string, double> r = reportOf(o);
    const Trace t = readTrace(o.tracePath);
    ASSERT_EQ(t.field(t.passes.size() - 1, "level"), "5") << "the assault is won";
    EXPECT_EQ(r["tune_notes"], 36);
    EXPECT_GE(r["tune_notes_heard"], silent ? 36 : 1);
  }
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
