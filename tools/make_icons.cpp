// Draws the program's icons from the game's own fighter:
//   make_icons ICON_DIR WINDOW_ICON.cpp SIZE...
//
// The game builds its sprites on a virtual machine as it does at start-up, and the fighter
// (its coloured part) is painted in the playfield's palette on a transparent ground, each of
// its pixels a block of whole pixels of a CGA pixel's 5:6 shape (from 64x64 up; below, the
// nearest shape no wider than tall), centred in the square. ICON_DIR gets
// hicolor/NxN/apps/quastrell.png for every SIZE; the C++ file holds the picture for the window's
// icon (window_icon.h).
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/flow/flow.h"
#include "game/game.h"
#include "host/headless_host.h"
#include "host/sdl/window_icon.h"
#include "platform/render.h"

namespace {

// A CGA pixel on a 4:3 screen is 5 wide to 6 high.
constexpr int kPixelWidth = 5, kPixelHeight = 6;

// A square picture, 0xAARRGGBB, row 0 first.
struct Icon {
  int size = 0;
  std::vector<std::uint32_t> pixels;
};

// The smallest part of `sprite` that holds all its coloured pixels.
pc::Sprite trimmed(const pc::Sprite& sprite) {
  int left = sprite.width, right = -1, top = sprite.height, bottom = -1;
  for (int y = 0; y < sprite.height; ++y) {
    for (int x = 0; x < sprite.width; ++x) {
      if (sprite.at(x, y) == 0) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (right < 0) throw std::runtime_error("the fighter's sprite is blank");
  pc::Sprite out{right - left + 1, bottom - top + 1, {}};
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) out.pixels.push_back(sprite.at(x, y));
  }
  return out;
}

Icon paint(const pc::Sprite& sprite, const pc::Screen& screen, int size) {
  // Blocks of exactly 5:6 where they fit, else the nearest whole shape no wider than tall.
  int longest = std::max(sprite.height, sprite.width);
  int times = size / (kPixelHeight * longest);
  int blockH = times > 0 ? times * kPixelHeight : std::max(1, size / longest);
  int blockW = times > 0 ? times * kPixelWidth
                         : std::max(1, (blockH * kPixelWidth + kPixelHeight / 2) / kPixelHeight);
  int left = (size - blockW * sprite.width) / 2, top = (size - blockH * sprite.height) / 2;
  Icon icon{size, std::vector<std::uint32_t>(static_cast<size_t>(size * size), 0)};
  for (int y = 0; y < blockH * sprite.height; ++y) {
    for (int x = 0; x < blockW * sprite.width; ++x) {
      int c = sprite.at(x / blockW, y / blockH);
      if (c == 0) continue;  // the black of the screen: transparent
      icon.pixels[static_cast<size_t>((top + y) * size + left + x)] =
          0xFF000000u | pc::paletteColour(screen, c);
    }
  }
  return icon;
}

// The picture as an 8-bit RGBA PNG on `file`; false when libpng fails.
bool encodePng(FILE* file, const Icon& icon) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(static_cast<size_t>(icon.size) * 4);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {  // libpng failed: back here from inside it
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  auto side = static_cast<png_uint_32>(icon.size);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < icon.size; ++y) {
    for (int x = 0; x < icon.size; ++x) {
      std::uint32_t p = icon.pixels[static_cast<size_t>(y * icon.size + x)];
      png_byte* out = &row[static_cast<size_t>(x) * 4];
      out[0] = static_cast<png_byte>(p >> 16);
      out[1] = static_cast<png_byte>(p >> 8);
      out[2] = static_cast<png_byte>(p);
      out[3] = static_cast<png_byte>(p >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Writes the file whole or not at all: a temporary file renamed into place.
void writePng(const std::filesystem::path& path, const Icon& icon) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::path temp = path;
  temp += ".tmp";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + temp.string());
  bool ok = encodePng(file, icon);
  if (std::fclose(file) != 0) ok = false;
  if (!ok) {
    std::filesystem::remove(temp);
    throw std::runtime_error("cannot write " + temp.string());
  }
  std::filesystem::rename(temp, path);
}

void writeWindowIcon(const std::filesystem::path& path, const Icon& icon) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp);
    out << "// Made by tools/make_icons.cpp from the game's fighter: the window's icon.\n"
           "#include \"host/sdl/window_icon.h\"\n\nnamespace host {\n\n"
           "const WindowIcon kWindowIcon{"
        << icon.size << ", " << icon.size << ", {\n";
    char word[16];
    for (size_t i = 0; i < icon.pixels.size(); ++i) {
      std::snprintf(word, sizeof word, "0x%08X,", static_cast<unsigned>(icon.pixels[i]));
      out << (i % 8 == 0 ? "  " : " ") << word << (i % 8 == 7 ? "\n" : "");
    }
    out << "}};\n\n}  // namespace host\n";
    if (!out.flush()) throw std::runtime_error("cannot write " + temp.string());
  }
  std::filesystem::rename(temp, path);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 3; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (argc < 4 || std::find(sizes.begin(), sizes.end(), 0) != sizes.end()) {
    std::fprintf(stderr, "usage: %s ICON_DIR WINDOW_ICON.cpp SIZE...\n", argv[0]);
    return 2;
  }
  try {
    host::HeadlessHost machineHost;
    game::Game run(machineHost);
    game::startGraphics();
    pc::Sprite ship = trimmed(run.sprites.shipSprite);
    const pc::Screen& screen = run.machine.screen;
    for (int size : sizes) {
      std::string square = std::to_string(size) + "x" + std::to_string(size);
      writePng(std::filesystem::path(argv[1]) / "hicolor" / square / "apps" / "quastrell.png",
               paint(ship, screen, size));
    }
    writeWindowIcon(argv[2], paint(ship, screen, host::kWindowIconSize));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_icons: %s\n", e.what());
    return 1;
  }
  return 0;
}
