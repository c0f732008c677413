// The instructions page and the intro line, both on the 80-column text screen.
#include <string>
#include <vector>

#include "game/flow/flow.h"
#include "platform/pc.h"

namespace game {

using namespace pc;

namespace {

// Half blocks of code page 437.
constexpr char kLowerHalf = '\xDC';
constexpr char kLeftHalf = '\xDD';
constexpr char kRightHalf = '\xDE';
constexpr char kUpperHalf = '\xDF';

constexpr size_t kBoxLeft = 45;  // the credit box takes columns 45 to 68
// With one half block for each side the box is 24 columns wide, which is how it ends at column 68.
constexpr size_t kBoxInside = 22;

// Text already as wide as `columns` comes back whole, not cut, so a longer text pushes whatever
// follows it to the right. The size test also keeps the unsigned subtraction from wrapping.
std::string padTo(const std::string& text, size_t columns) {
  return text.size() < columns ? text + std::string(columns - text.size(), ' ') : text;
}

// A row of the credit box: the text on the left, then the box's sides around `inside`.
std::string boxRow(const std::string& text, const std::string& inside) {
  return padTo(text, kBoxLeft - 1) + kLeftHalf + padTo(inside, kBoxInside) + kRightHalf;
}

// The two extra blocks lie over the side columns of boxRow, so edges and rows come out equally
// wide.
std::string boxEdge(const std::string& text, char block) {
  return padTo(text, kBoxLeft - 1) + std::string(kBoxInside + 2, block);
}

// These 22 lines and the prompt after them fill 23 rows, so the page fits a 25-row text screen
// without scrolling.
std::vector<std::string> instructionLines() {
  return {
      "",
      std::string(34, ' ') + "QUASTRELL",
      "",
      std::string(79, kUpperHalf),
      "",
      "Welcome to QUASTRELL.  Enemy crafts have destroyed your home planet!  But",
      "luckily, before they demolished your planet, you escaped with a fighter ship.",
      "You managed to enter space before the whole planet blew to shreds.",
      "",
      "Now you are flying through the ruins of your planet.... Then, in an instant,",
      "two enemy ships appeared, realized that you were a threat to them, and they",
      "attacked!  Can you protect yourself?  Can you survive?  Will you ever make it",
      "to their base and destroy them for good?  The question will soon be answered!",
      "Watch out for the astroids!",
      "",
      boxEdge("             Commands:", kLowerHalf),
      boxRow("", ""),
      boxRow("    Left arrow  - Moves ship left", "   QUASTRELL  v1.0"),
      boxRow("    Right arrow - Moves ship right", ""),
      boxRow("    Up arrow    - Fires", "  (c) 2026  the crew"),
      boxRow("", ""),
      boxEdge("", kUpperHalf),
  };
}

}  // namespace

void showInstructions() {
  setTextMode();
  clearScreen();
  for (const std::string& line : instructionLines()) printLine(line);
  printLine("Press any key to continue...");
  awaitKey();
}

// Relies on the text mode showInstructions has set. The 35 characters from column 23 end at column
// 57, which centres them on 80 columns.
void showIntroLine() {
  clearScreen();
  moveCursor(10, 23);
  printLine("See if you can make it to the base!");
  // Holds the line on screen, since startUp switches to graphics mode straight afterwards.
  busyWait(6000);
}

}  // namespace game
