// The program's icons, the desktop's PNGs and the window's own, show the game's fighter as the
// game builds it: its coloured pixels in the playfield's palette, each a block of whole pixels
// no wider than tall (5:6 where the size allows), on a transparent ground, centred.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "game/flow/flow.h"
#include "game/game.h"
#include "host/headless_host.h"
#include "host/sdl/sdl_host.h"
#include "platform/render.h"
#include "virtual_display.h"

// Last: Xlib's macros (None, Status, ...) would clash with names in the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on

namespace {

// A picture, 0xAARRGGBB, row 0 first.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// The fighter as the game builds it at start-up, each pixel in the colour it is shown in
// (0 where the screen's black shows through), cut to its coloured part.
Picture fighter() {
  host::HeadlessHost machineHost;
  game::Game run(machineHost);
  game::startGraphics();
  const pc::Sprite& ship = run.sprites.shipSprite;
  int left = ship.width, right = -1, top = ship.height, bottom = -1;
  for (int y = 0; y < ship.height; ++y) {
    for (int x = 0; x < ship.width; ++x) {
      if (ship.at(x, y) == 0) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  Picture p{right - left + 1, bottom - top + 1, {}};
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      int c = ship.at(x, y);
      p.pixels.push_back(c == 0 ? 0 : 0xFF000000u | pc::paletteColour(run.machine.screen, c));
    }
  }
  return p;
}

// Checks that `icon` shows `ship` as the header says; `exact` asks for blocks of 5:6.
void expectShowsTheFighter(const Picture& icon, const Picture& ship, bool exact) {
  ASSERT_EQ(icon.width, icon.height);
  int x0 = icon.width, x1 = 0, y0 = icon.height, y1 = 0;  // the opaque part
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      std::uint32_t alpha = icon.at(x, y) >> 24;
      ASSERT_TRUE(alpha == 0 || alpha == 0xFF) << "at " << x << ", " << y;
      if (alpha == 0) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y),
      y1 = std::max(y1, y + 1);
    }
  }
  ASSERT_LT(x0, x1) << "nothing drawn";
  ASSERT_EQ((x1 - x0) % ship.width, 0) << "the blocks are not whole";
  ASSERT_EQ((y1 - y0) % ship.height, 0) << "the blocks are not whole";
  int blockW = (x1 - x0) / ship.width, blockH = (y1 - y0) / ship.height;
  EXPECT_LE(blockW, blockH) << "a pixel wider than tall";
  if (exact) {
    EXPECT_EQ(blockW * 6, blockH * 5);
  }
  EXPECT_GT(y1 - y0, icon.height / 2) << "the fighter is lost in its square";
  EXPECT_LE(std::abs(x0 + x1 - icon.width), 1) << "not centred across";
  EXPECT_LE(std::abs(y0 + y1 - icon.height), 1) << "not centred down";
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      std::uint32_t want = ship.at((x - x0) / blockW, (y - y0) / blockH);
      ASSERT_EQ(icon.at(x, y) >> 24 == 0 ? 0 : icon.at(x, y), want) << "at " << x << ", " << y;
    }
  }
}

Picture readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture p;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB in memory on a little-endian machine
  std::vector<std::uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    p = Picture{static_cast<int>(image.width), static_cast<int>(image.height), std::move(pixels)};
  }
  png_image_free(&image);
  return p;
}

TEST(IconsTest, EveryDesktopSizeShowsTheFighter) {
  Picture ship = fighter();
  std::istringstream sizes(QUASTRELL_ICON_SIZES);
  int count = 0;
  for (int size; sizes >> size; ++count) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::string square = std::to_string(size) + "x" + std::to_string(size);
    Picture icon =
        readPng(std::string(QUASTRELL_ICON_DIR) + "/hicolor/" + square + "/apps/quastrell.png");
    ASSERT_EQ(icon.width, size);
    expectShowsTheFighter(icon, ship, size >= 64);
  }
  EXPECT_GE(count, 8);  // hicolor's 16 to 256
}

// The window's icon as the X server holds it for the desktop (_NET_WM_ICON: width, height,
// then the pixels, each in a long).
Picture windowIcon(Display* x, Window window) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  Picture p;
  if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_ICON", False), 0, 1 << 20, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) != Success ||
      data == nullptr) {
    return p;
  }
  auto* longs = reinterpret_cast<unsigned long*>(data);
  if (format == 32 && count >= 2 && count >= 2 + longs[0] * longs[1]) {
    p.width = static_cast<int>(longs[0]);
    p.height = static_cast<int>(longs[1]);
    for (unsigned long i = 0; i < longs[0] * longs[1]; ++i)
      p.pixels.push_back(static_cast<std::uint32_t>(longs[2 + i]));
  }
  XFree(data);
  return p;
}

TEST(IconsTest, TheWindowShowsTheFighterAsItsIcon) {
  static VirtualDisplay xvfb;
  if (std::system("command -v Xvfb >/dev/null 2>&1") == 0) xvfb.start();
  if (xvfb.display().empty()) GTEST_SKIP() << "Xvfb is not available";
  xvfb.use();
  {
    host::SdlHost sdl;
    Display* x = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(x, nullptr);
    // Without a window manager the game's window is a child of the root.
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Picture icon;
    XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && icon.width == 0; ++i) icon = windowIcon(x, children[i]);
    if (children != nullptr) XFree(children);
    XCloseDisplay(x);
    expectShowsTheFighter(icon, fighter(), true);
  }
  xvfb.stop();
}

}  // namespace
