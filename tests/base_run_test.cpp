// A whole base assault through the runner: the committed key script wins level 4 and goes
// on into level 5, and the screens along the way show what the player saw.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/status/status.h"
#include "host/headless_host.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "runner/runner.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::string>;  // a graphics dump: 200 rows of 320 digits

Rows readLines(const fs::path& path) {
  std::ifstream in(path);
  Rows rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

int at(const Rows& screen, int x, int y) {
  return screen[static_cast<size_t>(y)][static_cast<size_t>(x)] - '0';
}

// The trace as one map of column name to value per pass.
std::vector<std::map<std::string, std::string>> readTrace(const fs::path& path) {
  Rows lines = readLines(path);
  std::vector<std::map<std::string, std::string>> passes;
  if (lines.empty()) return passes;
  std::vector<std::string> names = split(lines[0], '\t');
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields = split(lines[i], '\t');
    std::map<std::string, std::string> pass;
    for (size_t k = 0; k < names.size() && k < fields.size(); ++k) pass[names[k]] = fields[k];
    passes.push_back(pass);
  }
  return passes;
}

// The sector-cleared screen as it waits for the key, drawn on a machine of our own.
Rows expectedPrompt() {
  host::HeadlessHost host;
  game::Game game(host);
  pc::setGraphicsMode();
  game::drawBanner("Enemy destroyed..", 10, game::BannerStyle::Plain);
  game::drawBanner("Move to next sector..", 35, game::BannerStyle::Plain);
  pc::moveCursor(23, 1);
  pc::printLine("   Press any key to continue....");
  Rows rows;
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    std::string row;
    for (int x = 0; x < pc::kScreenWidth; ++x) row += static_cast<char>('0' + pc::readPixel(x, y));
    rows.push_back(row);
  }
  return rows;
}

class BaseRunTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  const fs::path& dir = scratch.dir;
};

}  // namespace

TEST_F(BaseRunTest, TheKeyScriptWinsTheAssaultAndGoesOnToLevelFive) {
  std::string keys = std::string(QUASTRELL_TEST_DATA) + "/base_win.keys";
  // Shots: the base at the first pass, the band half worn, the rings, the two lines.
  const std::vector<std::string> args = {"quastrell-run",
                                         "--start",
                                         "4",
                                         "--keys",
                                         keys,
                                         "--until",
                                         "36",
                                         "--trace",
                                         (dir / "trace.tsv").string(),
                                         "--shot",
                                         "3.9:" + (dir / "base.txt").string(),
                                         "--shot",
                                         "15:" + (dir / "shield.txt").string(),
                                         "--shot",
                                         "27:" + (dir / "rings.txt").string(),
                                         "--shot",
                                         "31.5:" + (dir / "lines.txt").string()};
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  runner::Options options;
  std::string error;
  ASSERT_TRUE(runner::parseOptions(static_cast<int>(argv.size()), argv.data(), options, error))
      << error;
  std::ostringstream report;
  runner::Result result = runner::run(options, report);
  ASSERT_EQ(result.exitStatus, 0) << result.error;

  // The trace: the assault's passes at level 4 wear the band down to row 72 without losing a
  // ship, then play goes on in space at level 5 with the 160 + 2500 points.
  auto passes = readTrace(dir / "trace.tsv");
  ASSERT_FALSE(passes.empty());
  EXPECT_EQ(passes.front().at("loop"), "base");
  float shieldAt15 = 0;
  bool reachedLevel5 = false;
  for (const auto& p : passes) {
    if (p.at("loop") == "base") {
      EXPECT_EQ(p.at("level"), "4");
      EXPECT_EQ(p.at("shipsLeft"), "3");
      if (std::stof(p.at("time_s")) < 15) shieldAt15 = std::stof(p.at("shieldRow"));
    } else if (!reachedLevel5) {
      reachedLevel5 = true;
      EXPECT_EQ(p.at("level"), "5");
      EXPECT_EQ(p.at("phase"), "1");
      EXPECT_EQ(p.at("score"), "2660");
    }
  }
  EXPECT_TRUE(reachedLevel5);
  EXPECT_EQ(passes.back().at("level"), "5");

  Rows base = readLines(dir / "base.txt");
  ASSERT_EQ(base.size(), 200u);
  for (int x = 95; x <= 225; ++x) {
    EXPECT_EQ(at(base, x, 73), 2) << x;
    EXPECT_EQ(at(base, x, 88), 2) << x;
  }
  EXPECT_EQ(at(base, 160, 14), 2);
  EXPECT_EQ(at(base, 160, 15), 0);

  // Half worn: the rows below shieldRow are black, those from row 73 to it still magenta
  // (left of the missile's column).
  Rows shield = readLines(dir / "shield.txt");
  ASSERT_EQ(shield.size(), 200u);
  ASSERT_GT(shieldAt15, 73);
  ASSERT_LT(shieldAt15, 88);
  for (int y = 73; y <= 88; ++y) {
    for (int x = 95; x <= 150; ++x) {
      ASSERT_EQ(at(shield, x, y), y <= shieldAt15 ? 2 : 0) << x << ", " << y;
    }
  }

  // The rings: white on the core's row, where the base screen has none.
  Rows rings = readLines(dir / "rings.txt");
  ASSERT_EQ(rings.size(), 200u);
  int white = 0;
  for (int x = 167; x <= 220; ++x) white += at(rings, x, 25) == 3;
  EXPECT_GT(white, 0);
  for (int x = 167; x <= 220; ++x) EXPECT_NE(at(base, x, 25), 3);

  EXPECT_TRUE(readLines(dir / "lines.txt") == expectedPrompt());
}
