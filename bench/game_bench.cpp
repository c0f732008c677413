// The game's costly steps: a pass of play in space and in the base assault (the whole game
// on the virtual machine, timed from one pass to the next), the sprite set, the base
// screen, the title screen's rays and the title tune's music strings.
#include <benchmark/benchmark.h>

#include <memory>
#include <string_view>
#include <vector>

#include "game/base/base.h"
#include "game/flow/flow.h"
#include "game/game.h"
#include "host/headless_host.h"
#include "platform/music.h"
#include "platform/pc.h"

namespace {

using pc::Micros;

constexpr Micros kSecond = 1'000'000;

// Keys of a player who holds fire all the time and sweeps left and right for two seconds
// at a time, with a "p" now and then that starts a new game after the last ship is lost.
// They are handed to the host a few seconds ahead of its clock whenever the game reads the
// keys, so a run can go on for as long as the benchmark needs.
class PlayerHost : public host::HeadlessHost {
 public:
  PlayerHost() : HeadlessHost(12 * 3600, pc::kNever) { addKey({0, pc::kKeyUp, true}); }

  bool nextKeyEvent(pc::KeyEvent& out) override {
    keepAhead();
    return HeadlessHost::nextKeyEvent(out);
  }
  void waitForInput(Micros deadline) override {
    keepAhead();
    HeadlessHost::waitForInput(deadline);
  }

 private:
  void keepAhead() {
    while (scripted_ < now() + 10 * kSecond) {
      const int key = left_ ? pc::kKeyLeft : pc::kKeyRight;
      addKey({scripted_, key, true});
      addKey({scripted_ + 2 * kSecond, key, false});
      if (++sweeps_ % 8 == 0) {
        addKey({scripted_ + kSecond, 'p', true});
        addKey({scripted_ + kSecond, 'p', false});
      }
      left_ = !left_;
      scripted_ += 2 * kSecond;
    }
  }

  Micros scripted_ = 0;
  bool left_ = true;
  long sweeps_ = 0;
};

// A fresh game on a fresh virtual machine. The clock never ends the run.
struct BenchGame {
  PlayerHost host;
  game::Game game{host};
};

// Thrown from the pass listener to leave the game: the benchmark is over, or the game has
// left the loop being measured and starts again.
struct Finished {};
struct LeftLoop {};

// Times passes of play in one loop: each iteration runs from the start of one pass to the
// start of the next, so whatever the game does in between (explosions, banners, a new
// game) counts as it does in a long run. A game that leaves the loop starts again at
// `level`, with the clock stopped while it gets back.
void timePasses(benchmark::State& state, game::PassLoop loop, int level) {
  bool started = false, timing = true;
  for (;;) {
    BenchGame bench;
    bench.game.onPass = [&](const game::PassEvent& pass) {
      if (pass.loop != loop) throw LeftLoop{};
      if (!timing) {
        state.ResumeTiming();
        timing = true;
      }
      started = true;
      if (!state.KeepRunning()) throw Finished{};
    };
    try {
      game::startAt(level, 1, {.soundOff = true});
      return;
    } catch (const Finished&) {
      // How far the last game got on the virtual clock: the same on every run.
      state.counters["run_virtual_s"] = static_cast<double>(bench.host.now()) / kSecond;
      return;
    } catch (const LeftLoop&) {
      if (started && timing) {
        state.PauseTiming();
        timing = false;
      }
    }
  }
}

void spaceCombatPass(benchmark::State& state) { timePasses(state, game::PassLoop::Space, 1); }
// A fixed number of passes, so that every run times the same stretch of play.
BENCHMARK(spaceCombatPass)->Iterations(200'000);

void baseAssaultPass(benchmark::State& state) { timePasses(state, game::PassLoop::Base, 4); }
BENCHMARK(baseAssaultPass)->Iterations(200'000);

void buildSprites(benchmark::State& state) {
  BenchGame bench;
  pc::setGraphicsMode();
  for (auto _ : state) {
    game::buildSprites();
    benchmark::DoNotOptimize(bench.game.sprites.asteroidSprite.pixels.data());
  }
}
BENCHMARK(buildSprites);

void setUpBaseAssault(benchmark::State& state) {
  BenchGame bench;
  pc::setGraphicsMode();
  game::buildSprites();
  bench.game.state.shipsLeft = 3;
  bench.game.state.level = 4;
  for (auto _ : state) {
    game::setUpBaseAssault();
    benchmark::DoNotOptimize(bench.game.machine.screen.pixels().data());
  }
}
BENCHMARK(setUpBaseAssault);

// The fan of rays of the title screen, with its coordinates and colours.
void drawTitleRays(benchmark::State& state) {
  pc::Screen screen;
  screen.setGraphicsMode();
  constexpr int kApexX = 156, kApexY = 109;
  for (auto _ : state) {
    for (int k = 0; k <= 78; ++k) {
      const int x = kApexX - 2 * k;
      const int c = x % 3 + 1;
      screen.drawLine(kApexX, kApexY, x, 199, c);
      screen.drawLine(kApexX, kApexY, kApexX + 2 * k, 199, c);
    }
    for (int y = 199; y >= kApexY; y -= 2) {
      const int c = y % 3 + 1;
      screen.drawLine(kApexX, kApexY, 0, y, c);
      screen.drawLine(kApexX, kApexY, 316, y, c);
    }
    benchmark::DoNotOptimize(screen.pixels().data());
  }
}
BENCHMARK(drawTitleRays);

void parseTitleTune(benchmark::State& state) {
  constexpr std::string_view kTune[] = {
      "t100 l32 o3;cd#cd#cd#cd#cd#cd#cd#cd#",
      "o2;bd bd bd bd bd bd bd bd",
      "cacacacabdbdbdbd;o3;cd#cd#cd#cd#",
      "f#d#f#d#f#d#f#d#f#d#f#d#f#d#f#d#f#d#f#d#f#d#",
  };
  for (auto _ : state) {
    pc::MusicState music;
    for (std::string_view part : kTune) {
      std::vector<pc::Note> notes = pc::parseMusic(part, music);
      benchmark::DoNotOptimize(notes.data());
    }
  }
}
BENCHMARK(parseTitleTune);

}  // namespace
