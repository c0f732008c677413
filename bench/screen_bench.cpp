// The costliest screen operations: a fill of the whole screen, a guard-sized put, and the
// puts of the game's own sprites, which make up most of a pass of play.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/screen.h"

namespace {

void fillWholeScreen(benchmark::State& state) {
  pc::Screen screen;
  screen.setGraphicsMode();
  int colour = 0;
  for (auto _ : state) {
    colour = (colour + 1) % 3;
    screen.floodFill(160, 100, colour, 3);
    benchmark::DoNotOptimize(screen.pixels().data());
  }
}
BENCHMARK(fillWholeScreen);

void putGuardSizedSpriteXor(benchmark::State& state) {
  pc::Screen screen;
  screen.setGraphicsMode();
  pc::Sprite sprite;
  sprite.width = 21;
  sprite.height = 12;
  for (int i = 0; i < sprite.width * sprite.height; ++i)
    sprite.pixels.push_back(static_cast<std::uint8_t>(i % 4));
  for (auto _ : state) {
    screen.putSprite(110, 95, sprite, pc::PutMode::Xor);
    benchmark::DoNotOptimize(screen.pixels().data());
  }
}
BENCHMARK(putGuardSizedSpriteXor);

pc::Sprite spriteOf(int width, int height) {
  pc::Sprite sprite;
  sprite.width = width;
  sprite.height = height;
  for (int i = 0; i < width * height; ++i) sprite.pixels.push_back(static_cast<std::uint8_t>(i % 4));
  return sprite;
}

// One put of each of the sprites of space play, in the modes the game puts them in: an
// asteroid (14 x 19, Pset), the ship (10 x 10, Xor), an enemy (9 x 9, Pset), a shot and its
// eraser (2 and 3 x 10, Pset), across the screen so that they land at every alignment.
void putTheGamesSprites(benchmark::State& state) {
  pc::Screen screen;
  screen.setGraphicsMode();
  const pc::Sprite asteroid = spriteOf(14, 19), ship = spriteOf(10, 10), enemy = spriteOf(9, 9),
                   shot = spriteOf(2, 10), eraser = spriteOf(3, 10);
  int x = 0;
  for (auto _ : state) {
    x = (x + 7) % 300;
    screen.putSprite(x, 20, asteroid, pc::PutMode::Pset);
    screen.putSprite(x, 180, ship, pc::PutMode::Xor);
    screen.putSprite(x, 60, enemy, pc::PutMode::Pset);
    screen.putSprite(x, 100, shot, pc::PutMode::Pset);
    screen.putSprite(x, 120, eraser, pc::PutMode::Pset);
    benchmark::DoNotOptimize(screen.pixels().data());
  }
}
BENCHMARK(putTheGamesSprites);

}  // namespace
