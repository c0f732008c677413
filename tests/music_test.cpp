// Music strings: the parser's rules on odd input, and the game's own tunes played through
// the speaker on the virtual clock.
#include "platform/music.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "print_case.h"

namespace {

// Octave 6 from C to B, as the tuning table of the speaker's music gives it.
const std::map<std::string, int> kTopOctave = {
    {"C", 4186},  {"C#", 4435}, {"D", 4699},  {"D#", 4978}, {"E", 5274},  {"F", 5588},
    {"F#", 5920}, {"G", 6272},  {"G#", 6645}, {"A", 7040},  {"A#", 7459}, {"B", 7902}};

// "D#3" -> Hz: octave 6 halved once per octave below, rounded half up to a whole hertz.
double hzOf(const std::string& name) {
  int octave = name.back() - '0';
  int top = kTopOctave.at(name.substr(0, name.size() - 1));
  return std::floor(top / std::pow(2.0, 6 - octave) + 0.5);
}

std::vector<double> hzOfAll(const std::string& names) {
  std::istringstream in(names);
  std::vector<double> out;
  for (std::string n; in >> n;) out.push_back(hzOf(n));
  return out;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(NotePitch, AnchorsOfTheTuningTable) {
  struct Case {
    int octave, semitone;
    double hz;
  };
  // Whole hertz: octave 3 starts at C 523; D in octave 1 is 147, G in octave 0 is 98.
  for (const Case& c : {Case{6, 0, 4186}, Case{6, 11, 7902}, Case{3, 0, 523}, Case{2, 9, 440},
                        Case{0, 0, 65}, Case{4, 4, 1319}, Case{1, 2, 147}, Case{0, 7, 98}}) {
    EXPECT_DOUBLE_EQ(pc::notePitch(c.octave, c.semitone), c.hz) << c.octave << "/" << c.semitone;
  }
}

struct ParseCase {
  const char* text;
  std::vector<double> hz;
  pc::Micros sounding, duration;  // of every note: it sounds, then is silent to its end
  int tempo, length, octave;
  bool background;
};

TEST(ParseMusic, RulesOnOddInput) {
  // A note's slot is 96000 div (tempo * length) units of 2.5 ms: a quarter at T120 has 200,
  // of which 175 sound and 25 are silent. A 64th at T255 has 5: 4 sound and none are silent
  // (5 div 8), so it lasts a unit less than its slot; at T255 a quarter has 94: 82 and 11.
  const ParseCase cases[] = {
      {"", {}, 0, 0, 120, 4, 4, false},
      {"xyz;  ;", {}, 0, 0, 120, 4, 4, false},
      {"T L O c", {hzOf("C4")}, 437500, 500000, 120, 4, 4, false},  // numbers missing: unchanged
      {"t10 l0 o9 c", {hzOf("C6")}, 2625 * 2500, 3000 * 2500, 32, 1, 6, false},  // clamped
      {"T999 L100 c", {hzOf("C4")}, 4 * 2500, 4 * 2500, 255, 64, 4, false},
      {"T99999999999999999999 c", {hzOf("C4")}, 82 * 2500, 93 * 2500, 255, 4, 4, false},
      {"o3 c- b#", {hzOf("B2"), hzOf("C4")}, 437500, 500000, 120, 4, 3, false},  // neighbours
      {"o0 c-", {hzOf("B0")}, 437500, 500000, 120, 4, 0, false},                 // clamped octave
      {"o6 b#", {hzOf("C6")}, 437500, 500000, 120, 4, 6, false},
      {"mb c", {hzOf("C4")}, 437500, 500000, 120, 4, 4, true},
      {"MB MF e", {hzOf("E4")}, 437500, 500000, 120, 4, 4, false},
      {"c#5&d--", {hzOf("C#4"), hzOf("C#4")}, 437500, 500000, 120, 4, 4, false},  // stray signs
      {"O", {}, 0, 0, 120, 4, 4, false},
      {"M", {}, 0, 0, 120, 4, 4, false},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    pc::MusicState state;
    std::vector<pc::Note> notes = pc::parseMusic(c.text, state);
    ASSERT_EQ(notes.size(), c.hz.size());
    for (size_t i = 0; i < notes.size(); ++i) {
      EXPECT_DOUBLE_EQ(notes[i].hz, c.hz[i]);
      EXPECT_EQ(notes[i].sounding, c.sounding);
      EXPECT_EQ(notes[i].duration, c.duration);
    }
    EXPECT_EQ(state.tempo, c.tempo);
    EXPECT_EQ(state.length, c.length);
    EXPECT_EQ(state.octave, c.octave);
    EXPECT_EQ(state.background, c.background);
  }
}

TEST(ParseMusic, SettingsCarryOverBetweenStrings) {
  pc::MusicState state;
  pc::parseMusic("t100 l32 o3;cd#", state);
  std::vector<pc::Note> notes = pc::parseMusic("o2;bd bd", state);
  EXPECT_EQ(state.tempo, 100);
  EXPECT_EQ(state.length, 32);
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_DOUBLE_EQ(notes[0].hz, hzOf("B2"));
  EXPECT_DOUBLE_EQ(notes[1].hz, hzOf("D2"));
  // A 32nd at tempo 100: a slot of 30 units, 26 sounding and 3 silent.
  EXPECT_EQ(notes[0].sounding, 65000);
  EXPECT_EQ(notes[0].duration, 72500);
}

// The game's strings, each group played in order on a fresh machine.
struct TuneCase {
  const char* name;
  std::vector<std::string> strings;
  std::string pitches;
  pc::Micros total;  // from the first note's start to the last note's end
};
void PrintTo(const TuneCase& r, std::ostream* out) {
  printCase(out, r.name, r.strings, r.pitches, r.total);
}

class GameTunes : public ::testing::TestWithParam<TuneCase> {};

TEST_P(GameTunes, NotesPitchesAndLength) {
  const TuneCase& c = GetParam();
  host::HeadlessHost host;
  pc::Machine machine(host);
  for (const std::string& s : c.strings) pc::playMusic(s);
  std::vector<double> heard;
  for (const pc::ToneSegment& s : host.timeline()) {
    if (s.hz > 0) heard.push_back(s.hz);
  }
  std::vector<double> expected = hzOfAll(c.pitches);
  ASSERT_EQ(heard.size(), expected.size());
  for (size_t i = 0; i < heard.size(); ++i) EXPECT_DOUBLE_EQ(heard[i], expected[i]) << i;
  EXPECT_EQ(machine.speaker.queueEnd() - host.timeline().front().start, c.total);
}

const std::string kVictory1 = "t175 o3 l8;gb;o4;dg;o3;a;o4f#;l4;g;o3;gg";
const std::string kVictory1Notes = "G3 B3 D4 G4 A3 F#4 G4 G3 G3 ";

INSTANTIATE_TEST_SUITE_P(
    Strings, GameTunes,
    ::testing::Values(
        // Sixteenths at T200 last 72.5 ms; a 64th 15 ms, all of it sounding.
        TuneCase{"missile", {"mb t200 l16 o1;dd#dd#d"}, "D1 D#1 D1 D#1 D1", 5 * 72500},
        TuneCase{"enemyShot", {"MB T200 L16 O3;BB-A#AA-G#"}, "B3 A#3 A#3 A3 G#3 G#3", 6 * 72500},
        TuneCase{"baseShot", {"MB T200 L16 O2;CEG;O3;C"}, "C2 E2 G2 C3", 4 * 72500},
        TuneCase{"click", {"MB t200 l64;e"}, "E4", 15000},
        TuneCase{"clickAfterMissile",
                 {"mb t200 l16 o1;dd#dd#d", "MB t200 l64;e"},
                 "D1 D#1 D1 D#1 D1 E1",
                 5 * 72500 + 15000},
        TuneCase{
            "title",
            {"t100 l32 o3;cd#cd#cd#cd#cd#cd#cd#cd#", "o2;bd bd bd bd bd bd bd bd",
             "cacacacabdbdbdbd;o3;cd#cd#cd#cd#", "f#d#f#d#f#d#f#d#f#d#f#d#f#d#f#d#f#d#f#d#f#d#"},
            repeat("C3 D#3 ", 8) + repeat("B2 D2 ", 8) + repeat("C2 A2 ", 4) + repeat("B2 D2 ", 4) +
                repeat("C3 D#3 ", 4) + repeat("F#3 D#3 ", 11),
            78 * 72500},  // 5.655 s
        TuneCase{"victory",
                 {kVictory1, kVictory1, "o4;e;l8dc;o3ba;o4 l4;d;l8c;o3bag",
                  "l12;ab;o4c;l4 o3;df#g;o1;d;o0;g"},
                 kVictory1Notes + kVictory1Notes + "E4 D4 C4 B3 A3 D4 C4 B3 A3 G3 " +
                     "A3 B3 C4 D3 F#3 G3 D1 G0",
                 2 * 2025000 + 2020000 + 2030000}),  // 8.1 s
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
