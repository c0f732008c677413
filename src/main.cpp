// quastrell: the game in a window, with keyboard and speaker.
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "game/game.h"
#include "host/sdl/sdl_host.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: %s (the game takes no options)\n", argv[0]);
    return 2;
  }
  std::unique_ptr<host::SdlHost> sdl;
  try {
    sdl = std::make_unique<host::SdlHost>();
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
