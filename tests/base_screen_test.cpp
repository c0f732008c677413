// The entry to the base assault: its sprites, the screen that is also its collision map,
// and the phase state that every entry sets afresh.
#include <fstream>
#include <string>
#include <vector>

#include "base_fixture.h"
#include "sprite_data.h"

using namespace game;

namespace {

using Pixels = std::vector<int>;  // 320 x 200 colours, row 0 first

Pixels loadReferenceScreen() {
  std::ifstream in(std::string(QUASTRELL_TEST_DATA) + "/base_screen.txt");
  Pixels pixels;
  std::string line;
  while (std::getline(in, line)) {
    for (char c : line) pixels.push_back(c - '0');
  }
  return pixels;
}

Pixels pixelsOf(const pc::Screen& screen) {
  return Pixels(screen.pixels().begin(), screen.pixels().end());
}

// A run of printed text cells: row, first column, number of cells.
struct Cells {
  int row, column, count;
};
// The cells the entry prints into: "Ships left:", the spare ships, and the score panel.
const Cells kPrinted[] = {{2, 2, 11}, {3, 6, 3}, {2, 34, 6}, {3, 34, 6}, {4, 34, 6}};

// The same text printed on a blank screen with our font.
pc::Screen printedText(float shipsLeft) {
  pc::Screen text;
  text.setGraphicsMode();
  text.moveCursor(2, 2);
  text.printLine("Ships left:");
  text.moveCursor(3, 6);
  text.printNumber(shipsLeft);
  text.moveCursor(2, 34);
  text.printLine("Score:");
  text.moveCursor(4, 34);
  text.printUsing(" #####", 0);
  return text;
}

// The reference screen, whose text uses another font, with the printed cells taken from
// `text` instead.
Pixels expectedScreen(const pc::Screen& text) {
  Pixels expected = loadReferenceScreen();
  for (const Cells& c : kPrinted) {
    for (int y = 8 * (c.row - 1); y < 8 * c.row; ++y) {
      for (int x = 8 * (c.column - 1); x < 8 * (c.column - 1 + c.count); ++x) {
        expected[static_cast<size_t>(y * pc::kScreenWidth + x)] = text.pixel(x, y);
      }
    }
  }
  return expected;
}

// The first row and column where two screens differ, for a readable failure.
std::string firstDifference(const Pixels& got, const Pixels& want) {
  if (got.size() != want.size()) return "sizes differ";
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      return "first difference at x " + std::to_string(i % pc::kScreenWidth) + ", y " +
             std::to_string(i / pc::kScreenWidth) + ": " + std::to_string(got[i]) + " for " +
             std::to_string(want[i]);
    }
  }
  return "";
}

void expectFreshPhaseState() {
  const AssaultState& a = current().assault;
  EXPECT_EQ(a.shieldRow, 88);
  EXPECT_EQ(a.coreShowsFrameA, kTrue);
  EXPECT_EQ(a.assaultMissileActive, kFalse);
  EXPECT_EQ(a.upperGuard.x, 110);
  EXPECT_EQ(a.upperGuard.y, 95);
  EXPECT_EQ(a.upperGuard.movingLeft, kTrue);
  EXPECT_EQ(a.upperGuard.bombActive, kFalse);
  EXPECT_EQ(a.lowerGuard.x, 180);
  EXPECT_EQ(a.lowerGuard.y, 110);
  EXPECT_EQ(a.lowerGuard.movingLeft, kFalse);
  EXPECT_EQ(a.lowerGuard.bombActive, kFalse);
  EXPECT_EQ(gs().shipX, 160);
  EXPECT_EQ(gs().shipY, 185);
}

}  // namespace

using BaseScreenTest = BaseFixture;

TEST_F(BaseScreenTest, BuildsTheCoreFramesAndTheGuardOfTheReference) {
  setUpBaseAssault();
  auto reference = loadReferenceSprites();
  for (auto [name, sprite] : {std::pair{"coreFrameA", &sprites().coreFrameA},
                              {"coreFrameB", &sprites().coreFrameB},
                              {"guardSprite", &sprites().guardSprite}}) {
    ASSERT_TRUE(reference.count(name)) << name;
    EXPECT_EQ(spriteRows(*sprite), spriteRows(reference[name])) << name;
  }
}

TEST_F(BaseScreenTest, DrawsTheReferenceScreen) {
  setUpBaseAssault();
  Pixels got = pixelsOf(machine->screen);
  Pixels want = expectedScreen(printedText(3));
  EXPECT_TRUE(got == want) << firstDifference(got, want);
  expectFreshPhaseState();
}

TEST_F(BaseScreenTest, PixelsThatTheGuardsAndMissilesMeet) {
  setUpBaseAssault();
  struct Case {
    int x, y, colour;
    const char* where;
  };
  const Case cases[] = {
      {0, 100, 0, "column 0"},         {160, 100, 0, "inside the base"},
      {1, 1, 2, "sky row 1"},          {1, 3, 1, "sky row 3"},
      {1, 5, 3, "sky row 5"},          {1, 100, 1, "sky row 100"},
      {95, 73, 2, "shield corner"},    {225, 88, 2, "shield corner"},
      {160, 14, 2, "above the tower"}, {160, 15, 0, "the tower's top line"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::readPixel(c.x, c.y), c.colour) << c.where << " (" << c.x << ", " << c.y << ")";
  }
}

TEST_F(BaseScreenTest, ShowsNoSpareShipAsZero) {
  gs().shipsLeft = 0;
  setUpBaseAssault();
  pc::Screen text = printedText(0);
  for (int y = 16; y < 24; ++y) {
    for (int x = 40; x < 64; ++x) EXPECT_EQ(pixel(x, y), text.pixel(x, y)) << x << ", " << y;
  }
}

TEST_F(BaseScreenTest, EveryEntryStartsAfresh) {
  setUpBaseAssault();
  Pixels first = pixelsOf(machine->screen);
  // The state that a previous assault may leave behind: things in flight, a worn shield.
  current().assault.assaultMissileActive = kTrue;
  current().assault.upperGuard.bombActive = kTrue;
  current().assault.lowerGuard.bombActive = kTrue;
  current().assault.upperGuard.x = 90;
  current().assault.lowerGuard.movingLeft = kTrue;
  current().assault.shieldRow = 70;
  current().assault.coreShowsFrameA = kFalse;
  gs().shipX = 12;
  pc::fillBox(0, 0, 319, 199, 3);
  sprites().coreFrameA = sprites().guardSprite = pc::Sprite{};

  setUpBaseAssault();
  Pixels second = pixelsOf(machine->screen);
  EXPECT_TRUE(second == first) << firstDifference(second, first);
  expectFreshPhaseState();
}

TEST_F(BaseScreenTest, EnterDrawsTheScreenAndRunsThePassLoop) {
  pc::Screen atFirstPass;
  game->onPass = [&](const PassEvent& pass) {
    EXPECT_EQ(pass.loop, PassLoop::Base);
    atFirstPass = machine->screen;
    throw StopPasses{};
  };
  EXPECT_THROW(enterBaseAssault(), StopPasses);
  setUpBaseAssault();
  EXPECT_TRUE(pixelsOf(atFirstPass) == pixelsOf(machine->screen));
}
