// A scripted minute of level 1 through the headless runner: the same keys give the same run,
// and the screen shows what a player sees - enemies, asteroids, shots, an explosion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "replay/key_script.h"
#include "runner/run.h"
#include "test_files.h"

namespace {

// A falling enemy shot: two white columns nine rows high with no white beside them (an
// asteroid's white is wider, the ship's white legs and nose are shorter).
bool showsAnEnemyShot(const Dump& d) {
  for (int y = 0; y + 9 <= 200; ++y) {
    for (int x = 1; x + 2 < 255; ++x) {
      bool shot = true;
      for (int r = 0; r < 9 && shot; ++r) {
        shot = d.at(x, y + r) == 3 && d.at(x + 1, y + r) == 3 && d.at(x - 1, y + r) != 3 &&
               d.at(x + 2, y + r) != 3;
      }
      if (shot) return true;
    }
  }
  return false;
}

class SpaceRunTest : public ::testing::Test {
 protected:
  runner::Options options(const std::string& trace) {
    runner::Options o;
    std::string error;
    EXPECT_TRUE(replay::parseKeyScript(
        readFile(std::string(QUASTRELL_TEST_DATA) + "/space_minute.keys"), o.keys, error))
        << error;
    o.startLevel = 1;
    o.until = 60'000'000;
    o.tracePath = dir_ + trace;
    return o;
  }
  void run(const runner::Options& o) {
    std::ostringstream out;
    runner::Result r = runner::run(o, out);
    ASSERT_EQ(r.exitStatus, 0) << r.error;
  }
  ScratchDir scratch_;
  std::string dir_ = scratch_.file("");
};

TEST_F(SpaceRunTest, SameKeysSameRunWithEnemiesAsteroidsShotsAndAnExplosion) {
  run(options("a.tsv"));
  const std::string traceA = readFile(dir_ + "a.tsv");
  const Trace trace = readTrace(dir_ + "a.tsv");
  ASSERT_GT(trace.passes.size(), 100u);

  // The first enemy destroyed: its pass is the one before the score jumps by 75 or 200.
  size_t kill = 0;
  for (size_t i = 1; i < trace.passes.size() && kill == 0; ++i) {
    float gain = trace.number(i, "score") - trace.number(i - 1, "score");
    if (gain == 75 || gain == 200) kill = i - 1;
  }
  ASSERT_GT(kill, 0u) << "the script destroys an enemy";
  const bool second = trace.number(kill + 1, "score") - trace.number(kill, "score") == 200;
  const int cx = static_cast<int>(trace.number(kill, second ? "enemy2X" : "enemy1X")) + 5;
  const int cy = static_cast<int>(trace.number(kill, second ? "enemy2Y" : "enemy1Y")) + 3;
  const auto killTime = static_cast<pc::Micros>(std::llround(trace.number(kill, "time_s") * 1e6));

  runner::Options o = options("b.tsv");
  // Just before that pass the screen shows the end of the previous one; 0.2 s into the
  // pass the explosion has drawn a dozen rings and wiped none.
  o.shots = {{killTime - 10'000, dir_ + "play.txt"}, {killTime + 200'000, dir_ + "blast.txt"}};
  // And one shot a second over the first half minute, to catch enemy shots falling.
  for (int t = 8; t <= 30; ++t)
    o.shots.push_back({t * 1'000'000, dir_ + std::to_string(t) + ".txt"});
  run(o);
  EXPECT_EQ(readFile(dir_ + "b.tsv"), traceA) << "shots do not change the run";

  const Dump play = readDump(dir_ + "play.txt");
  int cyan = 0, longestWhiteRun = 0;
  for (int y = 0; y < 200; ++y) {
    int run = 0;
    for (int x = 0; x < 255; ++x) {
      cyan += play.at(x, y) == 1;
      run = play.at(x, y) == 3 ? run + 1 : 0;
      longestWhiteRun = std::max(longestWhiteRun, run);
    }
  }
  EXPECT_GT(cyan, 0) << "enemies on the playfield";
  EXPECT_GE(longestWhiteRun, 10) << "an asteroid: nothing else white is that wide";
  int body = 0;  // the doomed enemy's cyan, where the missile about to hit it leaves some
  for (int y = cy - 3; y <= cy + 5; ++y) {
    for (int x = cx - 5; x <= cx + 3; ++x) body += play.at(x, y) == 1;
  }
  EXPECT_GE(body, 10) << "the doomed enemy's cyan body";

  int withShots = 0;
  for (int t = 8; t <= 30; ++t)
    withShots += showsAnEnemyShot(readDump(dir_ + std::to_string(t) + ".txt"));
  EXPECT_GE(withShots, 3) << "enemy shots falling on some of the screens";

  const Dump blast = readDump(dir_ + "blast.txt");
  const int ringColour = 2;
  EXPECT_TRUE(blast.at(cx - 12, cy) == ringColour || blast.at(cx + 12, cy) == ringColour)
      << "ring 12 around " << cx << "," << cy;
  EXPECT_EQ(blast.at(cx, cy - 10), ringColour) << "ring 12's top";
}

}  // namespace
