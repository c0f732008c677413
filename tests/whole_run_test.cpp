// The whole program on the virtual machine, from its first screen to its end: the
// instructions, the title screen with its tune, a game played until its ships are gone, the
// game-over screen, and E.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "replay/key_script.h"
#include "runner/run.h"
#include "test_files.h"

namespace {

constexpr int kRate = 48000;

// The 16-bit samples of a WAV file's data chunk.
std::vector<std::int16_t> wavSamples(const std::string& wav) {
  size_t data = wav.find("data");
  std::vector<std::int16_t> samples;
  if (data == std::string::npos) return samples;
  samples.resize((wav.size() - data - 8) / 2);
  std::memcpy(samples.data(), wav.data() + data + 8, samples.size() * 2);
  return samples;
}

// Pitch from the rising zero crossings in [from, from + length) samples; 0 when silent.
double pitchAt(const std::vector<std::int16_t>& s, size_t from, size_t length) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from; i + 1 < std::min(s.size(), from + length); ++i) {
    if (s[i] < 0 && s[i + 1] >= 0) {
      double t = static_cast<double>(i) + s[i] / static_cast<double>(s[i] - s[i + 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings < 4 ? 0 : (crossings - 1) * kRate / (last - first);
}

bool near(double hz, double want) { return std::abs(hz - want) < want * 0.02; }

// The title tune opens with C and D sharp of octave 3 (523 and 622 Hz), a 32nd (72.5 ms) each,
// eight times over. True when the samples hold that run somewhere.
bool holdsTheTitleTune(const std::vector<std::int16_t>& s) {
  const size_t slot = kRate * 725 / 10000, probe = kRate * 50 / 1000, step = kRate / 1000;
  for (size_t at = 0; at + 16 * slot < s.size(); at += step) {
    bool all = true;
    for (size_t note = 0; note < 16 && all; ++note) {
      all = near(pitchAt(s, at + note * slot, probe), note % 2 ? 622 : 523);
    }
    if (all) return true;
  }
  return false;
}

}  // namespace

TEST(WholeRun, FromTheFirstScreenThroughAGameToTheEnd) {
  ScratchDir scratch;
  runner::Options o;
  std::string error;
  // Any key leaves the instructions; P plays; during play "e" only redraws the ship, so an
  // "e" every five seconds ends the program once the game is over and its menu reads it.
  std::string script = "1.0 space\n9.0 p\n";
  for (int t = 20; t <= 600; t += 5) script += std::to_string(t) + " e\n";
  ASSERT_TRUE(replay::parseKeyScript(script, o.keys, error)) << error;
  o.audioPath = scratch.file("run.wav");
  o.tracePath = scratch.file("run.tsv");
  o.shots = {{500000, scratch.file("instructions.txt")},
             {8500000, scratch.file("title.txt")},
             {599000000, scratch.file("end.txt")}};
  std::ostringstream out;
  runner::Result r = runner::run(o, out);
  ASSERT_EQ(r.exitStatus, 0) << r.error;

  EXPECT_NE(readFile(scratch.file("instructions.txt")).find("Press any key to continue..."),
            std::string::npos);
  std::string title = readFile(scratch.file("title.txt"));
  EXPECT_EQ(title.size(), 200u * 321u) << "the title screen is the graphics screen";

  // The game was played until its last ship was gone.
  const Trace trace = readTrace(o.tracePath);
  ASSERT_GT(trace.passes.size(), 100u);
  EXPECT_EQ(trace.field(0, "shipsLeft"), "3");
  EXPECT_EQ(trace.field(trace.passes.size() - 1, "shipsLeft"), "0");
  // E left the game in text mode: the screen as the run ended is the 80x25 page.
  EXPECT_EQ(split(readFile(scratch.file("end.txt")), '\n').size(), 25u);

  EXPECT_TRUE(holdsTheTitleTune(wavSamples(readFile(o.audioPath))));
}
