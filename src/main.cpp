// quastrell: the game in a window, with keyboard and speaker.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "game/game.h"
#include "host/sdl/sdl_host.h"
#include "host/window_options.h"

int main(int argc, char** argv) {
  host::WindowOptions options;
  std::string error;
  if (!host::parseWindowOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "quastrell: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(host::windowUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("quastrell %s\n", QUASTRELL_VERSION);
    return 0;
  }
  host::WindowSetup setup;
  setup.fullscreen = options.fullscreen;
  if (options.width) setup.width = *options.width;
  if (options.height) setup.height = *options.height;

  std::unique_ptr<host::SdlHost> sdl;
  try {
    sdl = std::make_unique<host::SdlHost>(setup);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "quastrell: cannot open a window: %s\n", e.what());
    return 1;
  }
  {
    game::Game game(*sdl);
    try {
      game::startUp();
    } catch (const pc::RunEnded&) {
      // the window was closed or the program was told to stop
    }
    sdl->present();
  }
  return 0;
}
