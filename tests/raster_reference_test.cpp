// The rasteriser against reference pixels: ellipse outlines, the base outline's slanted
// lines and the whole base assault screen as drawn by the graphics operations alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/screen.h"
#include "sprite_data.h"

namespace {

using Point = std::pair<int, int>;
using PointSet = std::set<Point>;

std::string dataPath(const std::string& name) {
  return std::string(QUASTRELL_TEST_DATA) + "/" + name;
}

// circles.txt: "r=R n=N", then the N pixels as x,y.
std::map<int, PointSet> loadCircles() {
  // A file that can't be opened gives an empty map, which the caller's check of the size turns
  // into a failure.
  std::map<int, PointSet> circles;
  std::ifstream in(dataPath("circles.txt"));
  std::string line;
  int r = -1;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("r=", 0) == 0) {
      // stoi stops at the space after the radius, so the n= count is not read or checked.
      r = std::stoi(line.substr(2));
      continue;
    }
    std::istringstream points(line);
    std::string p;
    while (points >> p) circles[r].emplace(std::stoi(p), std::stoi(p.substr(p.find(',') + 1)));
  }
  return circles;
}

// outline_lines.txt: two sections of "row left_x right_x".
std::vector<std::map<int, Point>> loadOutlineSections() {
  std::vector<std::map<int, Point>> sections;
  std::ifstream in(dataPath("outline_lines.txt"));
  std::string line;
  while (std::getline(in, line)) {
    // Tested before the skip below, because section headings start with '#' too. Sections are
    // numbered by their order in the file, and rows before the first heading are dropped.
    if (line.rfind("# floor", 0) == 0 || line.rfind("# shoulder", 0) == 0) sections.emplace_back();
    if (line.empty() || line[0] == '#' || sections.empty()) continue;
    std::istringstream fields(line);
    int y = 0, left = 0, right = 0;
    fields >> y >> left >> right;
    sections.back()[y] = {left, right};
  }
  return sections;
}

// Scans the whole screen, so a stray pixel far from the shape also breaks a comparison. Drawing
// order leaves no trace in the set.
PointSet pixelsOf(const pc::Screen& screen, int colour) {
  PointSet set;
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    for (int x = 0; x < pc::kScreenWidth; ++x) {
      if (screen.pixel(x, y) == colour) set.emplace(x, y);
    }
  }
  return set;
}

pc::Screen graphicsScreen() {
  pc::Screen screen;
  screen.setGraphicsMode();
  return screen;
}

TEST(RasterReference, CirclesMatchTheReferenceOutlines) {
  const auto reference = loadCircles();
  // Checked first because reference.at(r) below throws for a missing radius.
  ASSERT_EQ(reference.size(), 15u);
  for (int r = 1; r <= 15; ++r) {
    SCOPED_TRACE("r=" + std::to_string(r));
    pc::Screen screen = graphicsScreen();
    screen.drawCircle(105, 53, r, 3);
    const PointSet drawn = pixelsOf(screen, 3);
    if (r != 9) {
      EXPECT_EQ(drawn, reference.at(r));
      continue;
    }
    // The reference is a row taller here; 9*213/256 rounds to a vertical radius of 7.
    int minX = 999, maxX = -1, minY = 999, maxY = -1;
    // Without a usable reference, radius 9 is held to its extents and to mirror symmetry about the
    // centre (105, 53): x pairs with 210 - x and y with 106 - y. If nothing is drawn, the start
    // values 999 and -1 remain and the extents fail.
    for (const auto& [x, y] : drawn) {
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
      EXPECT_TRUE(drawn.count({210 - x, y}) && drawn.count({x, 106 - y})) << x << "," << y;
    }
    EXPECT_EQ(std::vector<int>({minX, maxX, minY, maxY}), std::vector<int>({96, 114, 46, 60}));
  }
}

TEST(RasterReference, SlantedOutlineLinesMatchFromEitherEnd) {
  const auto sections = loadOutlineSections();
  ASSERT_EQ(sections.size(), 2u);
  struct Case {
    int x1, y1, x2, y2;
    size_t section;
    // Picks right_x from the section's rows, otherwise left_x.
    bool right;
  };
  const Case cases[] = {{95, 88, 0, 199, 0, false},
                        {225, 88, 319, 199, 0, true},
                        {143, 33, 127, 50, 1, false},
                        {177, 33, 193, 50, 1, true}};
  for (const Case& c : cases) {
    // Both directions must give the same pixels, so rounding may not depend on which end comes
    // first. These lines fall further than they run sideways (95 across, 111 down for the first),
    // so one x per row describes them.
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) +
                   (reversed ? " reversed" : ""));
      pc::Screen screen = graphicsScreen();
      if (reversed) {
        screen.drawLine(c.x2, c.y2, c.x1, c.y1, 3);
      } else {
        screen.drawLine(c.x1, c.y1, c.x2, c.y2, 3);
      }
      PointSet expected;
      for (const auto& [y, xs] : sections[c.section])
        expected.emplace(c.right ? xs.second : xs.first, y);
      EXPECT_EQ(pixelsOf(screen, 3), expected);
    }
  }
}

// The base assault screen without its text: sky, outline, fill, shield band, then the core,
// guards and ship put from their reference grids.
void drawBaseScreen(pc::Screen& screen) {
  // The boxes overlap and later ones paint over earlier ones, leaving stripes two rows high in
  // colours 2, 1, 3 repeating. None is colour 0, which the outline and the fill's boundary need to
  // themselves. The last boxes reach past row 199 and rely on clipping.
  for (int posY = 1; posY <= 199; posY += 2) screen.fillBox(1, posY, 319, posY + 5, posY % 3 + 1);
  screen.drawLine(143, 33, 143, 15, 0);
  // drawLineTo goes on from the end of the line before, so these calls can't be reordered.
  screen.drawLineTo(177, 15, 0);
  screen.drawLineTo(177, 33, 0);
  screen.drawLine(143, 33, 127, 50, 0);
  screen.drawLine(177, 33, 193, 50, 0);
  screen.drawLine(95, 50, 127, 50, 0);
  screen.drawLine(95, 50, 95, 88, 0);
  screen.drawLineTo(0, 199, 0);
  screen.drawLine(193, 50, 225, 50, 0);
  screen.drawLine(225, 50, 225, 88, 0);
  screen.drawLineTo(319, 199, 0);
  // Needs the finished outline: the fill spreads from inside until it meets colour 0, and a gap
  // would let it out into the sky. At the bottom the screen edge closes the shape.
  screen.floodFill(160, 100, 0, 0);
  // Comes after the fill, which would otherwise paint over it. The corners are given bottom row
  // first.
  screen.fillBox(95, 88, 225, 73, 2);
  const auto sprites = loadReferenceSprites();
  screen.putSprite(154, 17, sprites.at("coreFrameA"), pc::PutMode::Pset);
  // The guards and the ship lie on the filled area, where XOR with colour 0 leaves a sprite's own
  // colours. Put before the fill, they would not survive it.
  screen.putSprite(110, 95, sprites.at("guardSprite"), pc::PutMode::Xor);
  screen.putSprite(180, 110, sprites.at("guardSprite"), pc::PutMode::Xor);
  screen.putSprite(160, 185, sprites.at("shipSprite"), pc::PutMode::Xor);
}

// Text cells (row, first column, last column): "Ships left:", the spare ships, the score panel.
bool inTextCell(int x, int y) {
  struct Cells {
    int row, first, last;
  };
  const Cells text[] = {{2, 2, 12}, {3, 6, 8}, {2, 34, 39}, {3, 34, 39}, {4, 34, 39}};
  for (const Cells& t : text) {
    // Cells are 8 by 8 pixels and counted from 1, so row 2, columns 2 to 12 covers x 8 to 95 and y
    // 8 to 15.
    if (y / 8 + 1 == t.row && x / 8 + 1 >= t.first && x / 8 + 1 <= t.last) return true;
  }
  return false;
}

TEST(RasterReference, BaseScreenMatchesOutsideTheText) {
  std::ifstream in(dataPath("base_screen.txt"));
  std::vector<std::string> reference;
  for (std::string line; std::getline(in, line);) reference.push_back(line);
  ASSERT_EQ(reference.size(), 200u);
  pc::Screen screen = graphicsScreen();
  drawBaseScreen(screen);
  int mismatches = 0;
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    ASSERT_EQ(reference[static_cast<size_t>(y)].size(), 320u);
    for (int x = 0; x < pc::kScreenWidth; ++x) {
      if (inTextCell(x, y)) continue;
      const int want = reference[static_cast<size_t>(y)][static_cast<size_t>(x)] - '0';
      // The count goes up only for a differing pixel, and the first ten are reported one by one.
      // The check after the loops gives the full number.
      if (screen.pixel(x, y) != want && ++mismatches <= 10) {
        ADD_FAILURE() << "(" << x << "," << y << ") is " << int{screen.pixel(x, y)} << ", want "
                      << want;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
