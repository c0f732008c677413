// Reads the reference sprite grids of tests/data/sprites.txt: "name WxH", then H rows of W
// digits; '#' lines are comments.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/screen.h"

// A file that cannot be opened gives an empty map, and a name that comes twice keeps its later
// grid.
inline std::map<std::string, pc::Sprite> loadReferenceSprites() {
  std::map<std::string, pc::Sprite> sprites;
  std::ifstream in(std::string(QUASTRELL_TEST_DATA) + "/sprites.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream header(line);
    std::string name, size;
    header >> name >> size;
    pc::Sprite s;
    // A size of 12x8 splits at the x into width 12 and height 8.
    s.width = std::stoi(size.substr(0, size.find('x')));
    s.height = std::stoi(size.substr(size.find('x') + 1));
    // These reads move the same stream on, so the outer loop resumes after the grid; blank and '#'
    // lines are not skipped here.
    for (int y = 0; y < s.height && std::getline(in, line); ++y) {
      for (int x = 0; x < s.width; ++x)
        s.pixels.push_back(static_cast<std::uint8_t>(line[static_cast<size_t>(x)] - '0'));
    }
    sprites[name] = s;
  }
  return sprites;
}

// The reverse of the loader's digit step: pixel 3 becomes '3', which holds for values 0 to 9 only.
inline std::string spriteRows(const pc::Sprite& s) {
  std::string out;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) out += static_cast<char>('0' + s.at(x, y));
    out += '\n';
  }
  return out;
}
