// Key scripts: the events a line gives, and the errors of bad lines and files.
#include "replay/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "print_case.h"

namespace {

using pc::KeyEvent;
using Event = std::tuple<pc::Micros, int, bool>;  // time, key, down

// Tuples compare with == and print their fields when an EXPECT_EQ fails, which makes a wrong time,
// key or direction easy to see.
std::vector<Event> asTuples(const std::vector<KeyEvent>& events) {
  std::vector<Event> out;
  for (const KeyEvent& e : events) out.emplace_back(e.time, e.key, e.down);
  return out;
}

// A line with no events is still a good one: blank lines and comments parse successfully and add
// nothing.
struct GoodLine {
  std::string line;
  std::vector<Event> events;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of the
// type it prints.
void PrintTo(const GoodLine& r, std::ostream* out) { printCase(out, r.line, r.events.size()); }

class KeyLineGood : public ::testing::TestWithParam<GoodLine> {};

TEST_P(KeyLineGood, GivesItsEvents) {
  std::vector<KeyEvent> events;
  std::string error;
  // ASSERT stops the case here, so a line that was refused shows its error and not a confusing
  // difference in events as well.
  ASSERT_TRUE(replay::parseKeyLine(GetParam().line, events, error)) << error;
  EXPECT_EQ(asTuples(events), GetParam().events);
}

// Times are seconds turned into microseconds and rounded to the nearest: 0.0000005 gives 1 and
// 1.2345674 gives 1234567. A single time presses and releases at the same moment, while "0.25-3"
// holds the key from 250000 to 3000000. Key names ignore case ("LEFT", "Esc", "f12"), but a single
// letter keeps its own, so 'p' and 'P' differ. A dash after the time is a key, and a carriage
// return at the line's end is dropped.
INSTANTIATE_TEST_SUITE_P(
    Lines, KeyLineGood,
    ::testing::Values(
        GoodLine{"", {}}, GoodLine{"   \t ", {}}, GoodLine{"# only a comment", {}},
        GoodLine{"1 p", {{1000000, 'p', true}, {1000000, 'p', false}}},
        GoodLine{"1 P", {{1000000, 'P', true}, {1000000, 'P', false}}},
        GoodLine{"  2.5   8  # fire", {{2500000, '8', true}, {2500000, '8', false}}},
        GoodLine{"0.25-3 kp6",
                 {{250000, pc::kKeyPad0 + 6, true}, {3000000, pc::kKeyPad0 + 6, false}}},
        GoodLine{"4-4 LEFT", {{4000000, pc::kKeyLeft, true}, {4000000, pc::kKeyLeft, false}}},
        GoodLine{"0 enter", {{0, pc::kKeyEnter, true}, {0, pc::kKeyEnter, false}}},
        GoodLine{"3. Esc", {{3000000, pc::kKeyEscape, true}, {3000000, pc::kKeyEscape, false}}},
        GoodLine{".5 space", {{500000, ' ', true}, {500000, ' ', false}}},
        GoodLine{"1 f12", {{1000000, pc::kKeyF12, true}, {1000000, pc::kKeyF12, false}}},
        GoodLine{"1 F1", {{1000000, pc::kKeyF1, true}, {1000000, pc::kKeyF1, false}}},
        GoodLine{"1 kp0", {{1000000, pc::kKeyPad0, true}, {1000000, pc::kKeyPad0, false}}},
        GoodLine{"1 pgdn", {{1000000, pc::kKeyPageDown, true}, {1000000, pc::kKeyPageDown, false}}},
        GoodLine{"1 -", {{1000000, '-', true}, {1000000, '-', false}}},
        GoodLine{"0.0000005 up", {{1, pc::kKeyUp, true}, {1, pc::kKeyUp, false}}},
        GoodLine{"1.2345674 down", {{1234567, pc::kKeyDown, true}, {1234567, pc::kKeyDown, false}}},
        GoodLine{"1 e\r", {{1000000, 'e', true}, {1000000, 'e', false}}}));

struct BadLine {
  std::string line;
  std::string error;  // a part of the message
};
void PrintTo(const BadLine& r, std::ostream* out) { printCase(out, r.line, r.error); }

class KeyLineBad : public ::testing::TestWithParam<BadLine> {};

// Only a part of the message is compared, so its wording can change around that part, but it must
// remain a single line.
TEST_P(KeyLineBad, IsRejectedWithItsReason) {
  std::vector<KeyEvent> events;
  std::string error;
  EXPECT_FALSE(replay::parseKeyLine(GetParam().line, events, error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

// These mark the edges of the format. Signs, exponents, "nan" and "inf" are no times, though a
// general number parser would take them; 1000000001 seconds is too large. "3-2" is refused, while
// the good lines allow "4-4". Numbered keys must be exact: "f0", "f01", "f13" and "kp10" name
// nothing. A single key must be one printable ASCII byte, so the two bytes of a UTF-8 letter are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, KeyLineBad,
    ::testing::Values(BadLine{"p", "expected"}, BadLine{"1", "expected"},
                      BadLine{"1 p q", "expected"}, BadLine{"x p", "bad time 'x'"},
                      BadLine{"-1 p", "bad time"}, BadLine{"+1 p", "bad time"},
                      BadLine{"1e3 p", "bad time"}, BadLine{"nan p", "bad time"},
                      BadLine{"inf p", "bad time"}, BadLine{". p", "bad time"},
                      BadLine{"1.2.3 p", "bad time"}, BadLine{"1- p", "bad time"},
                      BadLine{"1-2-3 p", "bad time"}, BadLine{"99999999999999999999 p", "bad time"},
                      BadLine{"1000000001 p", "bad time"}, BadLine{"3-2 p", "released before"},
                      BadLine{"1 kp10", "unknown key 'kp10'"}, BadLine{"1 f13", "unknown key"},
                      BadLine{"1 f0", "unknown key"}, BadLine{"1 f01", "unknown key"},
                      BadLine{"1 shift", "unknown key"}, BadLine{"1 \xc3\xa9", "unknown key"},
                      BadLine{"1 \x7f", "unknown key '\\x7f'"},  // DEL is no key
                      BadLine{"1 \x01", "unknown key '\\x01'"}));

TEST(KeyScript, TakesEveryLineInOrder) {
  std::vector<KeyEvent> events;
  std::string error;
  // The title and the blank line give no events. The others give theirs in script order, each
  // press directly followed by its release, so "2-2.5" becomes 2000000 down and 2500000 up.
  ASSERT_TRUE(replay::parseKeyScript("# title\n\n1 p\n2-2.5 kp8 # hold\n", events, error)) << error;
  std::vector<Event> want = {{1000000, 'p', true},
                             {1000000, 'p', false},
                             {2000000, pc::kKeyPad0 + 8, true},
                             {2500000, pc::kKeyPad0 + 8, false}};
  EXPECT_EQ(asTuples(events), want);
}

struct BadScript {
  std::string text;
  std::string error;
};
void PrintTo(const BadScript& r, std::ostream* out) { printCase(out, r.text, r.error); }

class KeyScriptBad : public ::testing::TestWithParam<BadScript> {};

TEST_P(KeyScriptBad, NamesTheLine) {
  std::vector<KeyEvent> events;
  std::string error;
  EXPECT_FALSE(replay::parseKeyScript(GetParam().text, events, error));
  // rfind() with position 0 can match only at the very start, so this checks that the message
  // begins with the expected text, line number included.
  EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(Scripts, KeyScriptBad,
                         ::testing::Values(BadScript{"x p", "line 1: bad time"},
                                           BadScript{"1 p\n\n# c\n2 nokey\n",
                                                     "line 4: unknown key"},
                                           BadScript{"1 p\r\n2 p\r\n3\r\n", "line 3: expected"}));

}  // namespace

// Outside input in an error message is quoted with its control bytes spelled out, so the
// message stays one plain line on any terminal.
TEST(KeyScriptErrors, ControlBytesAreSpelledOut) {
  std::vector<pc::KeyEvent> events;
  std::string error;
  // The carriage return stands inside the key's text, not at the end of the line, so it is not
  // dropped as part of a line ending but kept and spelled out as \x0d.
  EXPECT_FALSE(replay::parseKeyScript(std::string("1 2\r3\n", 6), events, error));
  EXPECT_NE(error.find("\\x0d"), std::string::npos) << error;
  EXPECT_FALSE(replay::parseKeyScript(std::string("1 \x1b[2J", 6), events, error));
  // Only the escape byte is spelled out; the printable "[2J" after it stays as typed.
  EXPECT_NE(error.find("'\\x1b[2J'"), std::string::npos) << error;
  // Bytes above 0x7f fail this whether char is signed or not: as negative values they are below
  // 0x20, as positive ones they are not below 0x7f.
  for (char c : error) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << error;
}

namespace {

// --- what a script says of its run, and scripts written by the window program ---

TEST(KeyScriptSettings, ClockAndUntilLines) {
  std::vector<KeyEvent> events;
  std::string error;
  replay::ScriptSettings settings;
  ASSERT_TRUE(replay::parseKeyScript("clock 13:14:15  # start\n1 p\nuntil 20.5\n", events, error,
                                     &settings))
      << error;
  // The clock is kept as seconds since midnight, here 46800 + 840 + 15 = 47655, while `until` is
  // in microseconds like the key times.
  EXPECT_EQ(settings.clockStart, 13 * 3600 + 14 * 60 + 15);
  EXPECT_EQ(settings.until, 20500000);
  // The clock and until lines add no events of their own; the two are the press and release of
  // 'p'.
  EXPECT_EQ(events.size(), 2u);
}

TEST(KeyScriptSettings, BadOnesNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Hours end at 23 and minutes at 59, and each part needs two digits, so "1:00:00" is refused. A
  // second clock line is an error even when it repeats the same time, and a second until line is
  // one even with keys in between.
  const Case cases[] = {
      {"clock 24:00:00\n", "line 1: bad clock '24:00:00': expected HH:MM:SS"},
      {"clock 1:00:00\n", "line 1: bad clock '1:00:00'"},
      {"clock 12:60:00\n", "line 1: bad clock"},
      {"clock\n", "line 1: expected \"clock HH:MM:SS\""},
      {"1 p\nuntil\n", "line 2: expected \"until T\""},
      {"until -1\n", "line 1: bad until '-1': expected seconds"},
      {"until 5 6\n", "line 1: expected \"until T\""},
      {"until 5\n1 p\nuntil 6\n", "line 3: a second until line"},
      {"clock 12:00:00\nclock 12:00:00\n", "line 2: a second clock line"},
  };
  // Events, error and settings are made anew for each text, so nothing one case leaves behind can
  // affect the next.
  for (const Case& c : cases) {
    std::vector<KeyEvent> events;
    std::string error;
    replay::ScriptSettings settings;
    EXPECT_FALSE(replay::parseKeyScript(c.text, events, error, &settings)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  // Where nothing can take them (a single --key, tests' own scripts) they are errors.
  std::vector<KeyEvent> events;
  std::string error;
  // Without the settings argument there is nowhere to store the value, so even a well-formed until
  // line is refused and not silently ignored.
  EXPECT_FALSE(replay::parseKeyScript("until 5\n", events, error));
  EXPECT_EQ(error, "line 1: a until line is not taken here");
}

TEST(KeyScriptNames, EveryKeyTheWindowGivesHasANameThatReadsBack) {
  std::vector<int> keys;
  // The printable ASCII characters from '!' to '~'. The space is left out here and joins the named
  // keys below.
  for (int c = 0x21; c < 0x7f; ++c) keys.push_back(c);
  // This walks all the codes from kKeyLeft to kKeyF12, so a code added between them needs a name
  // in both directions or the test fails.
  for (int k = pc::kKeyLeft; k <= pc::kKeyF12; ++k) keys.push_back(k);
  // The int{} makes all elements one type, which a braced list in a range-for must have.
  for (int k : {int{pc::kKeyEnter}, int{pc::kKeyEscape}, int{pc::kKeySpace}, int{pc::kKeyBackspace},
                int{pc::kKeyTab}}) {
    keys.push_back(k);
  }
  for (int key : keys) {
    std::string name = replay::keyName(key);
    ASSERT_FALSE(name.empty()) << key;
    int back = 0;
    EXPECT_TRUE(replay::parseKeyName(name, back)) << name;
    EXPECT_EQ(back, key) << name;
  }
  // '#' begins a comment in a script and a space separates the fields, so neither could be read
  // back as itself; both are written as words.
  EXPECT_EQ(replay::keyName('#'), "hash");
  EXPECT_EQ(replay::keyName(' '), "space");
  EXPECT_EQ(replay::keyName(pc::kKeyPad0 + 4), "kp4");
}

// A key let go exactly where the run ends was let go within it; one let go after the end
// goes up just after it.
TEST(KeyScriptFormat, AReleaseAtTheEndIsKept) {
  const std::vector<KeyEvent> events = {
      {1000000, '8', true}, {2000000, '8', false}, {1500000, '4', true}, {2000001, '4', false}};
  // A release is matched to its press by key, not by place in the list: '4' goes down while '8' is
  // still held. Lines follow the order of the presses, and six decimals keep each microsecond, so
  // 2000001 is written as 2.000001.
  EXPECT_EQ(replay::formatKeyScript(events, 0, 2000000),
            "clock 00:00:00\n1.000000-2.000000 8\n1.500000-2.000001 4\nuntil 2.000000\n");
}

TEST(KeyScriptFormat, ARecordedRunReadsBackAsTheSameEvents) {
  // As the window's host stamps them: in time order, each press with its release, one
  // microsecond apart at the least; '#' as a key; a key still held at the end.
  const std::vector<KeyEvent> events = {
      {812345, ' ', true},
      {812346, ' ', false},
      {9000000, 'p', true},
      {9000001, '#', true},
      {9054000, '#', false},
      {9100000, 'p', false},
      {12000000, pc::kKeyLeft, true},
      {13500000, pc::kKeyLeft, false},
      {14000000, pc::kKeyPad0 + 8, true},
      {20000000, pc::kKeyUp, true},
  };
  // This is later than the last event, and the keypad 8 and the up arrow are still down at that
  // moment, so the formatter has to supply their releases.
  const pc::Micros until = 21123456;
  std::string text = replay::formatKeyScript(events, 13 * 3600 + 5 * 60 + 9, until);
  // The clock start of 47109 seconds is written as 13:05:09. The hold of 'p' takes one line of its
  // own although '#' is pressed and let go within it.
  EXPECT_EQ(text.rfind("clock 13:05:09\n0.812345-0.812346 space\n9.000000-9.100000 p\n", 0), 0u)
      << text;
  std::vector<KeyEvent> back;
  std::string error;
  replay::ScriptSettings settings;
  ASSERT_TRUE(replay::parseKeyScript(text, back, error, &settings)) << error;
  EXPECT_EQ(settings.clockStart, 13 * 3600 + 5 * 60 + 9);
  EXPECT_EQ(settings.until, until);
  // The loader keeps each line's press and release together; in time order they are the
  // events given, with the held keys let go just after the end.
  std::stable_sort(back.begin(), back.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.time < b.time; });
  // Both supplied releases fall at 21123457. As their times are equal, the stable sort leaves them
  // in the order of their lines, which is that of the presses: keypad 8 first, then the up arrow.
  std::vector<Event> want = asTuples(events);
  want.emplace_back(until + 1, pc::kKeyPad0 + 8, false);
  want.emplace_back(until + 1, pc::kKeyUp, false);
  EXPECT_EQ(asTuples(back), want);
}

}  // namespace
