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
#include "runner/run.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// The sector-cleared screen as it waits for the key, drawn on a machine of our own.
Dump expectedPrompt() {
  host::HeadlessHost host;
  game::Game game(host);
  pc::setGraphicsMode();
  game::drawBanner("Enemy destroyed..", 10, game::BannerStyle::Plain);
  game::drawBanner("Move to next sector..", 35, game::BannerStyle::Plain);
  pc::moveCursor(23, 1);
  pc::printLine("   Press any key to continue....");
  Dump dump;
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    std::string row;
    for (int x = 0; x < pc::kScreenWidth; ++x) row += static_cast<char>('0' + pc::readPixel(x, y));
    dump.rows.push_back(row);
  }
  return dump;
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
  Trace trace = readTrace(dir / "trace.tsv");
  ASSERT_FALSE(trace.passes.empty());
  EXPECT_EQ(trace.field(0, "loop"), "base");
  float shieldAt15 = 0;
  bool reachedLevel5 = false;
  for (size_t i = 0; i < trace.passes.size(); ++i) {
    if (trace.field(i, "loop") == "base") {
      EXPECT_EQ(trace.field(i, "level"), "4");
      EXPECT_EQ(trace.field(i, "shipsLeft"), "3");
      if (trace.number(i, "time_s") < 15) shieldAt15 = trace.number(i, "shieldRow");
    } else if (!reachedLevel5) {
      reachedLevel5 = true;
      EXPECT_EQ(trace.field(i, "level"), "5");
      EXPECT_EQ(trace.field(i, "phase"), "1");
      EXPECT_EQ(trace.field(i, "score"), "2660");
    }
  }
  EXPECT_TRUE(reachedLevel5);
  EXPECT_EQ(trace.field(trace.passes.size() - 1, "level"), "5");

  Dump base = readDump(dir / "base.txt");
  for (int x = 95; x <= 225; ++x) {
    EXPECT_EQ(base.at(x, 73), 2) << x;
    EXPECT_EQ(base.at(x, 88), 2) << x;
  }
  EXPECT_EQ(base.at(160, 14), 2);
  EXPECT_EQ(base.at(160, 15), 0);

  // Half worn: the rows below shieldRow are black, those from row 73 to it still magenta
  // (left of the missile's column).
  Dump shield = readDump(dir / "shield.txt");
  ASSERT_GT(shieldAt15, 73);
  ASSERT_LT(shieldAt15, 88);
  for (int y = 73; y <= 88; ++y) {
    for (int x = 95; x <= 150; ++x) {
      ASSERT_EQ(shield.at(x, y), static_cast<float>(y) <= shieldAt15 ? 2 : 0) << x << ", " << y;
    }
  }

  // The rings: white on the core's row, where the base screen has none.
  Dump rings = readDump(dir / "rings.txt");
  int white = 0;
  for (int x = 167; x <= 220; ++x) white += rings.at(x, 25) == 3;
  EXPECT_GT(white, 0);
  for (int x = 167; x <= 220; ++x) EXPECT_NE(base.at(x, 25), 3);

  EXPECT_TRUE(readDump(dir / "lines.txt") == expectedPrompt());
}
