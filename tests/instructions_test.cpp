// The instructions page and the intro line on the 80-column text screen.
#include <string>
#include <vector>

#include "game_fixture.h"
#include "platform/pacing.h"

using namespace game;

namespace {

// The page as it should stand: 25 rows of 80 code page 437 bytes.
class Page {
 public:
  // Every cell starts as a space, so a cell that no put() or fill() reaches is expected to be
  // blank on the screen too.
  Page() : rows_(pc::kTextRows, std::string(pc::kTextColumns, ' ')) {}
  // Byte by byte: replace() with a one-letter text makes GCC 12 at -O3 warn falsely (its bug
  // 105329).
  Page& put(int row, int column, const std::string& text) {
    // Rows and columns count from 1, as they do for Screen::textAt, hence the minus one here and
    // in the other methods.
    std::string& line = rows_[static_cast<size_t>(row - 1)];
    // at() throws when the text runs past the row's end instead of letting the row grow.
    // "QUASTRELL" put at column 35 takes indexes 34 to 42, which are columns 35 to 43.
    for (size_t i = 0; i < text.size(); ++i) line.at(static_cast<size_t>(column - 1) + i) = text[i];
    return *this;
  }
  // Both ends are included: 45 to 68 gives 68 - 45 + 1 = 24 bytes. `to` must not lie below `from`
  // - 1, or the length wraps round to a huge size_t.
  Page& fill(int row, int from, int to, char ch) {
    return put(row, from, std::string(static_cast<size_t>(to - from + 1), ch));
  }
  // Unlike put(), this does not check its indexes, so callers must stay within the rows and
  // columns of the screen.
  char at(int row, int column) const {
    return rows_[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)];
  }

 private:
  std::vector<std::string> rows_;
};

Page instructionsPage() {
  Page page;
  page.put(2, 35, "QUASTRELL").fill(4, 1, 79, '\xDF');
  page.put(6, 1, "Welcome to QUASTRELL.  Enemy crafts have destroyed your home planet!  But");
  page.put(7, 1, "luckily, before they demolished your planet, you escaped with a fighter ship.");
  page.put(8, 1, "You managed to enter space before the whole planet blew to shreds.");
  page.put(10, 1, "Now you are flying through the ruins of your planet.... Then, in an instant,");
  page.put(11, 1, "two enemy ships appeared, realized that you were a threat to them, and they");
  page.put(12, 1, "attacked!  Can you protect yourself?  Can you survive?  Will you ever make it");
  page.put(13, 1, "to their base and destroy them for good?  The question will soon be answered!");
  page.put(14, 1, "Watch out for the astroids!");
  page.put(16, 14, "Commands:").fill(16, 45, 68, '\xDC');
  for (int row = 17; row <= 21; ++row) page.put(row, 45, "\xDD").put(row, 68, "\xDE");
  page.put(18, 5, "Left arrow  - Moves ship left");
  page.put(19, 5, "Right arrow - Moves ship right");
  page.put(20, 5, "Up arrow    - Fires");
  page.fill(22, 45, 68, '\xDF');
  page.put(23, 1, "Press any key to continue...");
  return page;
}

// The 22 columns between the box's sides at 45 and 68, on two of its rows. The page test asks only
// that something stands there, not what it says.
bool creditCell(int row, int column) {
  return (row == 18 || row == 20) && column >= 46 && column <= 67;
}

using InstructionsTest = GameFixture;

TEST_F(InstructionsTest, PageShowsTheTextAndTheCreditBox) {
  // The key has to be queued before the page is shown, since the page waits for one and the run
  // ends with an exception if none comes.
  press('x', 0);
  showInstructions();
  const pc::Screen& screen = machine->screen;
  EXPECT_EQ(screen.mode(), pc::DisplayMode::Text);
  const Page want = instructionsPage();
  int creditCharacters[2] = {0, 0};
  for (int row = 1; row <= pc::kTextRows; ++row) {
    for (int column = 1; column <= pc::kTextColumns; ++column) {
      auto got = static_cast<char>(screen.textAt(row, column));
      if (creditCell(row, column)) {
        // Both comparisons serve as 0 or 1: row 18 counts in element 0 and row 20 in element 1.
        creditCharacters[row == 20] += got != ' ';
        continue;
      }
      EXPECT_EQ(got, want.at(row, column)) << "row " << row << ", column " << column;
    }
  }
  EXPECT_GT(creditCharacters[0], 0);
  EXPECT_GT(creditCharacters[1], 0);
}

TEST_F(InstructionsTest, AnyKeyEndsTheWait) {
  struct Case {
    int key;
    pc::Micros pressed;
  };
  for (const Case& c : {Case{'x', 0}, Case{' ', 0}, Case{pc::kKeyF1, 2000000},
                        Case{pc::kKeyLeft, 3000000}, Case{pc::kKeyEnter, 1000}}) {
    // Each case needs a clock that starts afresh: the Enter case presses at 1000, long before the
    // 3000000 at which the case ahead of it ended.
    newGame(pc::kNever);
    press(c.key, c.pressed);
    showInstructions();
    EXPECT_EQ(host->now(), c.pressed) << c.key;
    // The key that ends the wait is also taken out of the buffer, so it cannot act on whatever
    // reads keys next.
    EXPECT_EQ(machine->keyboard.waiting(), 0);
  }
}

TEST_F(InstructionsTest, WaitsWhileNoKeyComes) { EXPECT_THROW(showInstructions(), pc::RunEnded); }

// The intro line stands alone for its delay, and a key typed meanwhile is left for the
// title menu.
TEST_F(InstructionsTest, IntroLineStandsForItsDelayAndLeavesTheKeyboardAlone) {
  press('x', 0);
  showInstructions();
  press('p', 1000000);
  showIntroLine();
  // The instructions ended at time 0, so the clock shows the intro line's delay alone; the 'p' at
  // one second has not cut it short.
  EXPECT_EQ(host->now(), 6000 * pc::kBusyWaitTurn);
  const pc::Screen& screen = machine->screen;
  const std::string line = "See if you can make it to the base!";
  for (int row = 1; row <= pc::kTextRows; ++row) {
    for (int column = 1; column <= pc::kTextColumns; ++column) {
      // The 35 characters fill columns 23 to 57 of row 10. All other cells must be blank, so
      // anything left over from the instructions page fails here.
      char want = row == 10 && column >= 23 && column < 23 + static_cast<int>(line.size())
                      ? line[static_cast<size_t>(column - 23)]
                      : ' ';
      EXPECT_EQ(static_cast<char>(screen.textAt(row, column)), want) << row << "," << column;
    }
  }
  EXPECT_EQ(pc::pollKey(), "p");
}

}  // namespace
