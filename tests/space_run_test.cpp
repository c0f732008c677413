// A scripted minute of level 1 through the headless runner: the same keys give the same run,
// and the screen shows what a player sees - enemies, asteroids, shots, an explosion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/runner.h"
#include "test_files.h"

namespace {

// One line of the trace: the fields by their header names.
struct Pass {
  pc::Micros time;
  float score, enemy1X, enemy1Y, enemy2X, enemy2Y;
};

std::vector<Pass> parseTrace(const std::string& text) {
  std::vector<std::string> lines = split(text, '\n');
  std::vector<std::string> header = split(lines.at(0), '\t');
  auto column = [&](const std::string& name) {
    for (size_t i = 0; i < header.size(); ++i) {
      if (header[i] == name) return i;
    }
    ADD_FAILURE() << "no trace column " << name;
    return size_t{0};
  };
  const size_t time = column("time_s"), score = column("score");
  const size_t e1x = column("enemy1X"), e1y = column("enemy1Y");
  const size_t e2x = column("enemy2X"), e2y = column("enemy2Y");
  std::vector<Pass> passes;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> f = split(lines[i], '\t');
    if (f.size() <= e2y) continue;
    passes.push_back({std::llround(std::stod(f[time]) * 1e6), std::stof(f[score]),
                      std::stof(f[e1x]), std::stof(f[e1y]), std::stof(f[e2x]), std::stof(f[e2y])});
  }
  return passes;
}

// A graphics text dump: 200 lines of 320 digits.
struct Dump {
  std::vector<std::string> rows;
  int at(int x, int y) const {
    if (x < 0 || x >= 320 || y < 0 || y >= 200) return -1;
    return rows[static_cast<size_t>(y)][static_cast<size_t>(x)] - '0';
  }
};

Dump readDump(const std::string& path) {
  Dump d{split(readFile(path), '\n')};
  EXPECT_EQ(d.rows.size(), 200u) << path;
  d.rows.resize(200, std::string(320, '0'));
  return d;
}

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
    EXPECT_TRUE(runner::parseKeyScript(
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
  const std::vector<Pass> passes = parseTrace(traceA);
  ASSERT_GT(passes.size(), 100u);

  // The first enemy destroyed: its pass is the one before the score jumps by 75 or 200.
  size_t kill = 0;
  for (size_t i = 1; i < passes.size() && kill == 0; ++i) {
    float gain = passes[i].score - passes[i - 1].score;
    if (gain == 75 || gain == 200) kill = i - 1;
  }
  ASSERT_GT(kill, 0u) << "the script destroys an enemy";
  const Pass& p = passes[kill];
  const bool second = passes[kill + 1].score - p.score == 200;
  const int cx = static_cast<int>(second ? p.enemy2X : p.enemy1X) + 5;
  const int cy = static_cast<int>(second ? p.enemy2Y : p.enemy1Y) + 3;

  runner::Options o = options("b.tsv");
  // Just before that pass the screen shows the end of the previous one; 0.2 s into the
  // pass the explosion has drawn a dozen rings and wiped none.
  o.shots = {{p.time - 10'000, dir_ + "play.txt"}, {p.time + 200'000, dir_ + "blast.txt"}};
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
  EXPECT_EQ(play.at(cx - 1, cy + 1), 1) << "the doomed enemy's cyan body";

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
