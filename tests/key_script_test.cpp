// Key scripts: the events a line gives, and the errors of bad lines and files.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "runner/runner.h"

namespace {

using pc::KeyEvent;
using Event = std::tuple<pc::Micros, int, bool>;  // time, key, down

std::vector<Event> asTuples(const std::vector<KeyEvent>& events) {
  std::vector<Event> out;
  for (const KeyEvent& e : events) out.emplace_back(e.time, e.key, e.down);
  return out;
}

struct GoodLine {
  std::string line;
  std::vector<Event> events;
};

class KeyLineGood : public ::testing::TestWithParam<GoodLine> {};

TEST_P(KeyLineGood, GivesItsEvents) {
  std::vector<KeyEvent> events;
  std::string error;
  ASSERT_TRUE(runner::parseKeyLine(GetParam().line, events, error)) << error;
  EXPECT_EQ(asTuples(events), GetParam().events);
}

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

class KeyLineBad : public ::testing::TestWithParam<BadLine> {};

TEST_P(KeyLineBad, IsRejectedWithItsReason) {
  std::vector<KeyEvent> events;
  std::string error;
  EXPECT_FALSE(runner::parseKeyLine(GetParam().line, events, error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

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
                      BadLine{"1 f0", "unknown key"}, BadLine{"1 shift", "unknown key"},
                      BadLine{"1 \xc3\xa9", "unknown key"}));

TEST(KeyScript, TakesEveryLineInOrder) {
  std::vector<KeyEvent> events;
  std::string error;
  ASSERT_TRUE(runner::parseKeyScript("# title\n\n1 p\n2-2.5 kp8 # hold\n", events, error)) << error;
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

class KeyScriptBad : public ::testing::TestWithParam<BadScript> {};

TEST_P(KeyScriptBad, NamesTheLine) {
  std::vector<KeyEvent> events;
  std::string error;
  EXPECT_FALSE(runner::parseKeyScript(GetParam().text, events, error));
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
  EXPECT_FALSE(runner::parseKeyScript(std::string("1 2\r3\n", 6), events, error));
  EXPECT_NE(error.find("\\x0d"), std::string::npos) << error;
  EXPECT_FALSE(runner::parseKeyScript(std::string("1 \x1b[2J", 6), events, error));
  EXPECT_NE(error.find("'\\x1b[2J'"), std::string::npos) << error;
  for (char c : error) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << error;
}
