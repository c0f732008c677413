// The synthesiser's cost a sample: while a tone sounds, and at points of a long silence after
// it, where its filters' state has long decayed. The figures should stay flat across the
// silence (a state decayed into subnormal numbers would make each sample some fifty times
// dearer, from about 1.5 s after the sound on). Where the processor takes subnormals at full
// speed the figures stay flat anyway: `underflows` says whether any arithmetic of the timed
// blocks underflowed (1) or not (0).
#include <benchmark/benchmark.h>

#include <cfenv>
#include <cstdint>
#include <vector>

#include "host/synth.h"

namespace {

constexpr pc::Micros kSecond = 1'000'000;
constexpr int kBlock = 1024;

// A synthesiser that played a 440 Hz tone for half a second and has rendered on to
// `silentFor` after its end.
struct AfterATone {
  explicit AfterATone(pc::Micros silentFor) {
    synth.add(pc::ToneSegment{0, kSecond / 2, 440.0});
    std::int64_t until = host::samplesUntil(kSecond / 2 + silentFor);
    while (next + kBlock <= until) renderBlock();
  }
  void renderBlock() {
    synth.render(next, block.data(), kBlock);
    next += kBlock;
  }
  host::SpeakerSynth synth;
  std::vector<float> block = std::vector<float>(kBlock);
  std::int64_t next = 0;
};

// Samples rendered at `state.range(0)` milliseconds of silence after a tone (each iteration
// a block of 1024 samples, so the silence goes on as the benchmark runs: a few seconds more).
void silenceAfterATone(benchmark::State& state) {
  AfterATone synth(state.range(0) * 1000);
  std::feclearexcept(FE_ALL_EXCEPT);
  for (auto _ : state) {
    synth.renderBlock();
    benchmark::DoNotOptimize(synth.block.data());
  }
  state.counters["underflows"] = std::fetestexcept(FE_UNDERFLOW) != 0 ? 1 : 0;
  state.SetItemsProcessed(state.iterations() * kBlock);
  state.counters["ns_a_sample"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kBlock),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(silenceAfterATone)->Arg(0)->Arg(500)->Arg(1500)->Arg(3000)->Arg(10000)->Arg(60000)
    ->Iterations(2000);

// A tone sounding all the while, for comparison.
void steadyTone(benchmark::State& state) {
  host::SpeakerSynth synth;
  synth.add(pc::ToneSegment{0, 1000 * kSecond, 440.0});
  std::vector<float> block(kBlock);
  std::int64_t next = 0;
  for (auto _ : state) {
    synth.render(next, block.data(), kBlock);
    next += kBlock;
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
  state.counters["ns_a_sample"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kBlock),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(steadyTone)->Iterations(2000);

}  // namespace
