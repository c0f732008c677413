// The costliest screen operations: a fill of the whole screen and a guard-sized put.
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

}  // namespace
