// The character shapes and text output: read the cells back as characters and compare.
#include <gtest/gtest.h>

#include <string>

#include "platform/font.h"
#include "platform/screen.h"

namespace {

using pc::DisplayMode;
using pc::Glyph;
using pc::Screen;

// The character whose shape fills a graphics cell in colour 3 on 0, or -1 if none does.
int cellChar(const Screen& s, int row, int column) {
  // Codes are tried upwards from the space and the first match wins, so of two codes with the same
  // shape the lower is reported, and a blank cell reads as a space.
  for (int ch = 32; ch < 256; ++ch) {
    const Glyph& g = pc::kBiosFont[static_cast<size_t>(ch)];
    bool same = true;
    // `same` is in both loop conditions, so a code is given up at its first wrong pixel. Rows and
    // columns count from 1 and pixels from 0: the cell at row 3, column 5 starts at x 32, y 16.
    for (int y = 0; y < 8 && same; ++y)
      for (int x = 0; x < 8 && same; ++x)
        same = s.pixel(8 * (column - 1) + x, 8 * (row - 1) + y) ==
               ((g[static_cast<size_t>(y)] & (0x80 >> x)) ? 3 : 0);
    if (same) return ch;
  }
  return -1;
}

// `n` cells from (row, column) as text, '?' for a cell that holds no character.
std::string cells(const Screen& s, int row, int column, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    // A graphics screen is read back from its pixels by shape, a text screen from the character
    // codes it holds.
    int c = s.mode() == DisplayMode::Graphics ? cellChar(s, row, column + i)
                                              : s.textAt(row, column + i);
    out += c < 0 ? '?' : static_cast<char>(c);
  }
  return out;
}

Screen graphicsScreen() {
  Screen s;
  s.setGraphicsMode();
  return s;
}

Screen textScreen() {
  Screen s;
  s.setTextMode();
  return s;
}

TEST(Font, ClassicShapes) {
  struct Case {
    const std::array<Glyph, 256>& font;
    int ch;
    Glyph rows;
  };
  // A glyph is eight bytes, top row first, with the high bit leftmost: the 0x30 that starts the
  // 'A' lights pixels 2 and 3.
  const Case cases[] = {
      {pc::kBiosFont, 'A', {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}},
      {pc::kBiosFont, '_', {0, 0, 0, 0, 0, 0, 0, 0xFF}},
      {pc::kBiosFont, ' ', {0, 0, 0, 0, 0, 0, 0, 0}},
      {pc::kBiosFont, 219, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {pc::kCgaFont, 220, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {pc::kCgaFont, 221, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}},
      {pc::kCgaFont, 222, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}},
      {pc::kCgaFont, 223, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.font[static_cast<size_t>(c.ch)], c.rows) << "character " << c.ch;
}

TEST(Font, EveryPrintableCharacterHasItsOwnShape) {
  for (const auto* font : {&pc::kBiosFont, &pc::kCgaFont})
    for (int a = 33; a < 127; ++a) {
      // The range starts at 33 because the space is blank and would fail this check.
      EXPECT_NE((*font)[static_cast<size_t>(a)], Glyph{}) << a;
      // Starting at a + 1 compares each pair once. cellChar depends on these shapes being
      // distinct, as it could not tell two equal ones apart.
      for (int b = a + 1; b < 127; ++b)
        EXPECT_NE((*font)[static_cast<size_t>(a)], (*font)[static_cast<size_t>(b)])
            << a << " " << b;
    }
  // The colour card's own characters differ from the BIOS set in a few letters.
  EXPECT_NE(pc::kBiosFont['S'], pc::kCgaFont['S']);
}

TEST(Text, NumberForms) {
  // printNumber from row 4, column 1; printUsing from row 4, column 34 as the score panel.
  struct Case {
    bool usingFormat;
    double v;
    const char* row4;  // the 7 cells from the starting column
    const char* row5;  // the first 3 cells of the next row
    int rowAfter, columnAfter;
  };
  // printNumber puts a blank or a minus before the number and ends the line, so the cursor lands
  // on row 5. printUsing stays on the line: its six characters from column 34 leave the cursor at
  // column 40. The last case prints eight characters, " %100000", so seven fill columns 34 to 40
  // and the final 0 goes to row 5.
  const Case cases[] = {
      {false, 0, " 0     ", "   ", 5, 1},     {false, -5, "-5     ", "   ", 5, 1},
      {false, 99999, " 99999 ", "   ", 5, 1}, {false, 100000, " 100000", "   ", 5, 1},
      {false, 0.5, " .5    ", "   ", 5, 1},   {false, -1.25, "-1.25  ", "   ", 5, 1},
      {true, 0, "     0 ", "   ", 4, 40},     {true, -5, "    -5 ", "   ", 4, 40},
      {true, 99999, " 99999 ", "   ", 4, 40}, {true, 12.5, "    13 ", "   ", 4, 40},
      {true, 100000, " %10000", "0  ", 5, 2},  // runs over the row's end into the next
  };
  for (const Case& c : cases) {
    // A new screen for each case, so that digits of an earlier number cannot stand in cells that
    // should be blank.
    Screen s = graphicsScreen();
    const int column = c.usingFormat ? 34 : 1;
    s.moveCursor(4, column);
    if (c.usingFormat)
      s.printUsing(" #####", c.v);
    else
      s.printNumber(c.v);
    EXPECT_EQ(cells(s, 4, column, 7), c.row4) << c.v;
    EXPECT_EQ(cells(s, 5, 1, 3), c.row5) << c.v;
    EXPECT_EQ(s.cursorRow(), c.rowAfter) << c.v;
    EXPECT_EQ(s.cursorColumn(), c.columnAfter) << c.v;
  }
}

TEST(Text, WholeNumbersPrintInFullBeyondThirtyTwoBits) {
  struct Case {
    double v;
    std::string text;
  };
  // Negative zero must print without a minus. The next two values lie one step outside the signed
  // 32-bit range, above and below, and the last has fifteen digits, which a double still holds
  // exactly.
  const Case cases[] = {{-0.0, " 0 "},
                        {2147483648.0, " 2147483648 "},
                        {-2147483649.0, "-2147483649 "},
                        {999999999999999.0, " 999999999999999 "}};
  for (const Case& c : cases) {
    Screen s;
    s.setTextMode();
    s.printNumber(c.v);
    std::string row;
    for (int column = 1; column <= static_cast<int>(c.text.size()); ++column) {
      row += static_cast<char>(s.textAt(1, column));
    }
    EXPECT_EQ(row, c.text) << c.v;
  }
}

TEST(Text, UsingFormatKeepsItsLiterals) {
  Screen s = graphicsScreen();
  s.printUsing("<###>", 7);
  // The format makes five characters, with the 7 at the right of its field; the sixth cell shows
  // that nothing follows the literal.
  EXPECT_EQ(cells(s, 1, 1, 6), "<  7> ");
}

TEST(Text, CharacterIsColourThreeOnZeroOverWhatWasThere) {
  Screen s = graphicsScreen();
  // With colour 1 everywhere first, a cell matches a character only if printing also set its unlit
  // pixels to 0.
  s.fillBox(0, 0, 319, 199, 1);
  s.moveCursor(3, 5);
  s.print("A_");
  EXPECT_EQ(cells(s, 3, 5, 2), "A_");
  // The two cells cover x 32 to 47 and y 16 to 23, so x 31 and x 48 are the nearest pixels outside
  // them.
  EXPECT_EQ(s.pixel(8 * 4 - 1, 16), 1);  // the cells either side are untouched
  EXPECT_EQ(s.pixel(8 * 6, 23), 1);
  EXPECT_EQ(s.pixel(8 * 5, 23), 3);  // the underscore's bottom row
  EXPECT_EQ(s.cursorRow(), 3);
  EXPECT_EQ(s.cursorColumn(), 7);
}

TEST(Text, LongLinesWrapToTheNextRow) {
  // Each screen is copied out of the list, whose elements are const, because the body changes it.
  for (Screen s : {graphicsScreen(), textScreen()}) {
    const int columns = s.mode() == DisplayMode::Graphics ? 40 : 80;
    // On 40 columns this is column 38: "abc" fills 38 to 40 and "de" wraps to the next row,
    // leaving the cursor at column 3.
    s.moveCursor(2, columns - 2);
    s.print("abcde");
    EXPECT_EQ(cells(s, 2, columns - 2, 3) + cells(s, 3, 1, 3), "abcde ");
    EXPECT_EQ(s.cursorRow(), 3);
    EXPECT_EQ(s.cursorColumn(), 3);
    // A line that ends exactly at the last column takes one new line, not two.
    s.moveCursor(6, 1);
    s.printLine(std::string(static_cast<size_t>(columns), 'x'));
    EXPECT_EQ(s.cursorRow(), 7);
    EXPECT_EQ(s.cursorColumn(), 1);
  }
}

TEST(Text, PrintingBelowTheLastRowScrollsUp) {
  for (Screen s : {graphicsScreen(), textScreen()}) {
    s.moveCursor(1, 1);
    s.print("top");
    s.moveCursor(2, 1);
    s.print("second");
    s.moveCursor(25, 1);
    // The line end on row 25 moves everything up one row: "top" is lost, "second" reaches row 1
    // and "last" row 24, while the cursor stays on the emptied row 25.
    s.printLine("last");
    EXPECT_EQ(cells(s, 1, 1, 6), "second");
    EXPECT_EQ(cells(s, 24, 1, 4), "last");
    EXPECT_EQ(cells(s, 25, 1, 4), "    ");
    EXPECT_EQ(s.cursorRow(), 25);
    EXPECT_EQ(s.cursorColumn(), 1);
  }
}

TEST(Text, FloodsOfTextStayOnTheScreen) {
  for (Screen s : {graphicsScreen(), textScreen()}) {
    // Column 80 is past the edge in graphics mode, where the cursor is held at column 40.
    s.moveCursor(25, 80);
    std::string text;
    // 5000 characters are more than either screen holds, 1000 cells in graphics and 2000 in text,
    // so the print must scroll many times.
    for (int i = 0; i < 5000; ++i) text += static_cast<char>('A' + i % 26);
    s.printLine(text);
    s.printNumber(-123);
    EXPECT_EQ(s.cursorRow(), 25);
    EXPECT_EQ(s.cursorColumn(), 1);
    // The number is printed on row 25, and its own line end then scrolls it up to row 24.
    EXPECT_EQ(cells(s, 24, 1, 5), "-123 ");
  }
}

TEST(Text, CursorIsClampedToTheScreen) {
  struct Case {
    int row, column;
    int graphicsRow, graphicsColumn, textColumn;
  };
  // Column 50 shows that the limit follows the mode: it becomes 40 in graphics but stands in text.
  const Case cases[] = {
      {0, 0, 1, 1, 1}, {-4, 50, 1, 40, 50}, {99, 99, 25, 40, 80}, {7, 12, 7, 12, 12}};
  for (const Case& c : cases) {
    Screen g = graphicsScreen();
    g.moveCursor(c.row, c.column);
    EXPECT_EQ(g.cursorRow(), c.graphicsRow);
    EXPECT_EQ(g.cursorColumn(), c.graphicsColumn);
    Screen t = textScreen();
    t.moveCursor(c.row, c.column);
    EXPECT_EQ(t.cursorColumn(), c.textColumn);
  }
}

TEST(Text, ClearScreenBlanksAndHomes) {
  Screen g = graphicsScreen();
  g.fillBox(0, 0, 319, 199, 2);
  g.moveCursor(9, 9);
  g.clearScreen();
  // ASSERT stops at the first lit pixel, where EXPECT could report thousands.
  for (std::uint8_t p : g.pixels()) ASSERT_EQ(p, 0);
  EXPECT_EQ(g.cursorRow(), 1);
  EXPECT_EQ(g.cursorColumn(), 1);

  Screen t = textScreen();
  t.moveCursor(12, 70);
  t.print("\xDB\xDB");
  t.clearScreen();
  // The cleared cells must hold real spaces: a code of 0 would come back from `cells` as a null
  // character and fail.
  for (int row = 1; row <= 25; ++row) ASSERT_EQ(cells(t, row, 1, 80), std::string(80, ' '));
  EXPECT_EQ(t.cursorRow(), 1);
  EXPECT_EQ(t.cursorColumn(), 1);
}

TEST(Text, EveryVisibleChangeBumpsTheVersion) {
  Screen s = graphicsScreen();
  // The version is read just before each change, so every check stands alone; it must grow, by
  // whatever step.
  auto bumps = [&s](auto change) {
    std::uint64_t before = s.version();
    change();
    return s.version() > before;
  };
  EXPECT_TRUE(bumps([&] { s.print("a"); }));
  EXPECT_TRUE(bumps([&] { s.printUsing(" #####", 5); }));
  EXPECT_TRUE(bumps([&] { s.printNumber(5); }));
  EXPECT_TRUE(bumps([&] { s.clearScreen(); }));
  // On the last row even an empty line changes the picture, because its line end scrolls the
  // screen.
  s.moveCursor(25, 1);
  EXPECT_TRUE(bumps([&] { s.printLine(""); }));  // the scroll
}

}  // namespace
