// The speaker's sound as it reaches the ear: pitches, timing, silence, the later segment
// winning, band-limiting, level, block-wise rendering and a long silence.
#include "host/synth.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

using host::kSampleRate;
using Samples = std::vector<std::int16_t>;
constexpr double kPi = 3.14159265358979323846;

size_t at(double seconds) { return static_cast<size_t>(std::lround(seconds * kSampleRate)); }
double level(std::int16_t s) { return s / 32767.0; }

// Pitch from the rising zero crossings between two times, each placed by interpolation.
double measureHz(const Samples& s, double from, double to) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = at(from); i + 1 < at(to); ++i) {
    if (s[i] < 0 && s[i + 1] >= 0) {
      double t = static_cast<double>(i) + level(s[i]) / (level(s[i]) - level(s[i + 1]));
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * kSampleRate / (last - first);
}

double peak(const Samples& s, double from, double to) {
  double p = 0;
  for (size_t i = at(from); i < std::min(s.size(), at(to)); ++i)
    p = std::max(p, std::abs(level(s[i])));
  return p;
}

// Amplitude at one frequency (Goertzel over a Hann window).
double amplitudeAt(const Samples& s, double from, double to, double hz) {
  size_t a = at(from), n = at(to) - a;
  double c = 2 * std::cos(2 * kPi * hz / kSampleRate), s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    double window =
        0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(n - 1));
    double x = level(s[a + i]) * window + c * s1 - s2;
    s2 = s1;
    s1 = x;
  }
  return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / static_cast<double>(n);
}

pc::ToneSegment tone(double fromSeconds, double toSeconds, double hz) {
  return {std::llround(fromSeconds * 1e6), std::llround(toSeconds * 1e6), hz};
}

TEST(SynthTest, DescendingRunPlaysSixNotesAtTheirPitches) {
  host::HeadlessHost headless;
  pc::Machine machine(headless);
  pc::playMusic("MB T200 L16 O3;BB-A#AA-G#");
  Samples s = host::renderTimeline(headless.timeline(), 500000);
  const double pitches[] = {988, 932, 932, 880, 831, 831};
  constexpr double kSlot = 0.0725, kSounding = 0.065;  // 26 units sounding, 3 silent
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    double start = n * kSlot;
    // The note begins on time: nothing before it, sound within its first millisecond.
    if (n == 0) {
      EXPECT_LT(peak(s, 0, start), 0.001);
    }
    EXPECT_GT(peak(s, start, start + 0.001), 0.1);
    EXPECT_NEAR(measureHz(s, start + 0.005, start + kSounding), pitches[n], pitches[n] * 0.02);
    // The closing eighth of the slot is quiet once the speaker has settled.
    EXPECT_LT(peak(s, start + kSounding + 0.004, start + kSlot),
              0.1 * peak(s, start, start + kSounding));
  }
  EXPECT_LT(peak(s, 6 * kSlot + 0.01, 0.5), 0.001);
}

TEST(SynthTest, SilenceAndUnreachableTonesRenderAsZero) {
  const std::vector<std::vector<pc::ToneSegment>> cases = {
      {},
      {tone(0, 0.5, 0)},
      {tone(0.1, 0.3, 32767)},
      {tone(0.1, 0.3, 20000)},
      {tone(0, 0.1, 440), tone(0.1, 0.6, 32767)},  // a note, then only the tick
  };
  for (const auto& timeline : cases) {
    Samples s = host::renderTimeline(timeline, 600000);
    ASSERT_EQ(s.size(), at(0.6));
    EXPECT_LT(peak(s, 0.2, 0.6), 0.0002) << timeline.size();
  }
}

TEST(SynthTest, SegmentSentLaterWins) {
  // A long tone, then a later one over its middle that starts before it in time is sent
  // after it; the first keeps sounding around the second.
  Samples s =
      host::renderTimeline({tone(0.1, 0.7, 440), tone(0.3, 0.5, 1000), tone(0, 0.2, 300)}, 800000);
  EXPECT_NEAR(measureHz(s, 0.01, 0.19), 300, 6);
  EXPECT_NEAR(measureHz(s, 0.21, 0.29), 440, 9);
  EXPECT_NEAR(measureHz(s, 0.31, 0.49), 1000, 20);
  EXPECT_NEAR(measureHz(s, 0.51, 0.69), 440, 9);
}

TEST(SynthTest, PhaseRunsOnAcrossSegmentsOfOnePitch) {
  std::vector<pc::ToneSegment> pieces;
  for (int i = 0; i < 50; ++i) pieces.push_back(tone(i * 0.002, (i + 1) * 0.002, 1193182.0 / 1280));
  Samples split = host::renderTimeline(pieces, 150000);
  Samples whole = host::renderTimeline({tone(0, 0.1, 1193182.0 / 1280)}, 150000);
  ASSERT_EQ(split.size(), whole.size());
  for (size_t i = 0; i < split.size(); ++i) ASSERT_NEAR(split[i], whole[i], 1) << i;
}

// High tones: every harmonic above the Nyquist frequency would fold back to an alias of
// about the loudness of the harmonic itself (a square's k-th harmonic is 1/k of the
// fundamental) if the edges were not band-limited.
TEST(SynthTest, HighTonesDoNotAlias) {
  for (double hz : {3550.0, 4679.0, 7902.0}) {
    Samples s = host::renderTimeline({tone(0, 1, hz)}, 1000000);
    double fundamental = amplitudeAt(s, 0.2, 0.8, hz);
    ASSERT_GT(fundamental, 0.01) << hz;
    for (int k = 3; k < 40; k += 2) {
      double alias = std::fmod(hz * k, kSampleRate);
      if (hz * k < kSampleRate / 2.0) continue;  // a true harmonic
      if (alias > kSampleRate / 2.0) alias = kSampleRate - alias;
      if (alias < 200 || alias > 10000) continue;  // outside what the speaker gives out
      EXPECT_LT(amplitudeAt(s, 0.2, 0.8, alias), fundamental * 0.001)
          << hz << " Hz, harmonic " << k << " folded to " << alias << " Hz";
    }
  }
}

TEST(SynthTest, LevelIsModerate) {
  for (double hz : {37.0, 186.0, 440.0, 987.75, 3550.0}) {
    Samples s = host::renderTimeline({tone(0, 0.5, hz)}, 600000);
    EXPECT_LT(peak(s, 0, 0.6), 0.4) << hz;
    if (hz >= 186 && hz <= 1000) {
      EXPECT_GT(peak(s, 0, 0.6), 0.2) << hz;
    }
  }
}

TEST(SynthTest, RenderingInBlocksEqualsRenderingAtOnce) {
  std::vector<pc::ToneSegment> timeline;
  for (int i = 0; i < 40; ++i)
    timeline.push_back(tone(i * 0.002, (i + 1) * 0.002, 1193182.0 / (40 + 5 * i)));
  timeline.push_back(tone(0.09, 0.2, 3550));
  timeline.push_back(tone(0.15, 0.17, 0));
  constexpr int kTotal = 12000;
  auto render = [&](int block) {
    host::SpeakerSynth synth;
    for (const auto& segment : timeline) synth.add(segment);
    std::vector<float> out(kTotal);
    for (int first = 0; first < kTotal; first += block) {
      synth.render(first, out.data() + first, std::min(block, kTotal - first));
    }
    return out;
  };
  std::vector<float> once = render(kTotal);
  for (int block : {1, 37, 256, 1000}) EXPECT_EQ(render(block), once) << block;
  // The WAV's rendering takes in the timeline block by block and gives the same samples.
  Samples wav =
      host::renderTimeline(timeline, static_cast<pc::Micros>(kTotal) * 1000000 / kSampleRate);
  ASSERT_EQ(wav.size(), once.size());
  for (size_t i = 0; i < wav.size(); ++i) {
    ASSERT_EQ(wav[i], std::lround(once[i] * 32767.0f)) << i;
  }
}

// After a sound the speaker's filters settle to zero and stay there: their state never decays
// into subnormal numbers, which many processors take a hundred times longer over, for as long
// as the silence lasts. Any arithmetic that gives one raises the underflow flag.
TEST(SynthTest, ALongSilenceAfterASoundNeverUnderflows) {
  host::SpeakerSynth synth;
  synth.add(tone(0, 0.5, 440));
  synth.add(tone(0.5, 0.6, 3550));
  constexpr int kBlock = 1000;
  std::vector<float> out(kBlock);
  std::int64_t next = 0;
  auto renderUntil = [&](double seconds) {
    for (; next < static_cast<std::int64_t>(at(seconds)); next += kBlock) {
      synth.render(next, out.data(), kBlock);
    }
  };
  renderUntil(0.7);
  std::feclearexcept(FE_UNDERFLOW);
  renderUntil(40);
  EXPECT_FALSE(std::fetestexcept(FE_UNDERFLOW));
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

}  // namespace
