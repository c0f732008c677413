// Resuming and rewinding a long game in the window: the game caught up to a moment 30 minutes
// in (the kept keys played at once, the rewind's pictures noted on the way), one step back
// through those pictures, and landing on a step (caught up again to the moment shown). The
// window's own clock and events are left out: a wall that never moves.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "game/flow/game_state.h"
#include "game/game.h"
#include "host/input_file.h"
#include "host/paced_host.h"
#include "replay/key_script.h"

namespace {

using pc::Micros;

constexpr Micros kSecond = 1'000'000;
constexpr Micros kHalfHour = 1800 * kSecond;

// Thrown when the player would take over: the catching up is done.
struct TakenOver {};

class StillWall : public host::PacedHost {
 public:
  StillWall() : PacedHost(12 * 3600) {
    setStretch([] {
      const game::GameState& s = game::current().state;
      return s.shipsLeft == -1 || s.level < 1 ? -1L : static_cast<long>(s.level);
    });
  }
  void attachScreen(const pc::Screen& screen) override { watchScreen(screen); }
  void sound(const pc::ToneSegment&) override {}
  using PacedHost::rewindKey;

 protected:
  Micros wallNow() const override { return 0; }
  void takeEvents() override {}
  void rest(Micros) override {}
  void handedOver() override { throw TakenOver{}; }
};

// Half an hour of play from the program's start: past the instructions, P at the title, and
// then the hour of play's keys (fire held, sweeps, a P now and then for a new game).
std::vector<pc::KeyEvent> halfHourOfPlay() {
  std::string text, reason, error;
  if (!host::readInputFile(QUASTRELL_BENCH_DATA "/hour_of_play.keys", 1 << 20, text, reason)) {
    return {};
  }
  std::vector<pc::KeyEvent> play, keys = {{300000, ' ', true},
                                          {400000, ' ', false},
                                          {14 * kSecond, 'p', true},
                                          {14 * kSecond + 1, 'p', false}};
  if (!replay::parseKeyScript(text, play, error)) return {};
  for (pc::KeyEvent k : play) {
    k.time += 15 * kSecond;
    if (k.time < kHalfHour) keys.push_back(k);
  }
  return keys;
}

// Catches `host` up to `at` in a fresh game.
void catchUp(StillWall& host, const std::vector<pc::KeyEvent>& keys, Micros at) {
  host.catchUp(keys, at);
  game::Game game(host);
  try {
    game::startUp();
  } catch (const TakenOver&) {
  }
}

void BM_ResumeHalfAnHour(benchmark::State& state) {
  std::vector<pc::KeyEvent> keys = halfHourOfPlay();
  size_t marks = 0, bytes = 0;
  for (auto _ : state) {
    StillWall host;
    catchUp(host, keys, kHalfHour);
    marks = host.tape().size();
    bytes = host.tape().bytes();
  }
  state.counters["marks"] = static_cast<double>(marks);
  state.counters["tape_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ResumeHalfAnHour)->Unit(benchmark::kMillisecond);

// One step back at 30 minutes: the mark a second further back found and its picture unpacked
// into the screen the window shows.
void BM_RewindStep(benchmark::State& state) {
  StillWall host;
  catchUp(host, halfHourOfPlay(), kHalfHour);
  pc::Screen shown;
  Micros back = 0;
  for (auto _ : state) {
    back = (back + kSecond) % (60 * kSecond);
    const host::RewindTape::Mark* mark = host.tape().at(kHalfHour - back);
    host::RewindTape::show(*mark->picture, shown);
    benchmark::DoNotOptimize(shown.version());
  }
}
BENCHMARK(BM_RewindStep)->Unit(benchmark::kMicrosecond);

// Letting go 10 s back at 30 minutes: the game caught up again to the moment shown.
void BM_RewindLanding(benchmark::State& state) {
  std::vector<pc::KeyEvent> keys = halfHourOfPlay();
  for (auto _ : state) {
    StillWall host;
    catchUp(host, keys, kHalfHour - 10 * kSecond);
  }
}
BENCHMARK(BM_RewindLanding)->Unit(benchmark::kMillisecond);

}  // namespace
