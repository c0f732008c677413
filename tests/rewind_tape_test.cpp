// The pictures rewinding steps back through: a mark a second of game time apart at most, the
// screen as it was, kept once when it did not change, a new stretch of play starting afresh,
// and never more than the memory allowed, the oldest going first.
#include "host/rewind_tape.h"

#include <gtest/gtest.h>

#include "platform/render.h"

namespace {

using host::kRewindStep;
using host::RewindTape;

pc::Screen screenWith(int x) {
  pc::Screen s;
  s.setGraphicsMode();
  s.setPalette(4, 0);
  s.drawLine(0, 0, 319, 0, 3);
  s.setPixel(x % pc::kScreenWidth, 100 + x / pc::kScreenWidth % 100, 1 + x % 3);
  return s;
}

TEST(RewindTapeTest, MarksASecondApartShowTheScreenAsItWas) {
  RewindTape tape;
  pc::Screen text;  // a screen in text mode is no moment of play
  tape.note(0, text, 1);
  EXPECT_TRUE(tape.empty());
  for (int i = 0; i < 10; ++i) tape.note(i * kRewindStep / 2, screenWith(i), 1);
  ASSERT_EQ(tape.size(), 5u);  // 0, 1, 2, 3, 4 s: the half seconds between are not kept
  EXPECT_EQ(tape.bytes(), 5 * sizeof(RewindTape::Picture));
  const RewindTape::Mark* m = tape.at(3 * kRewindStep + 400000);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->time, 3 * kRewindStep);
  pc::Screen shown;
  RewindTape::show(*m->picture, shown);
  pc::Screen expected = screenWith(6);
  EXPECT_EQ(shown.pixels(), expected.pixels());
  EXPECT_EQ(shown.background(), 4);
  EXPECT_EQ(shown.palette(), 0);
  EXPECT_EQ(tape.at(-5)->time, 0);  // no further back than the first
  tape.dropAfter(2 * kRewindStep);
  EXPECT_EQ(tape.size(), 3u);
  EXPECT_EQ(tape.last().time, 2 * kRewindStep);
  EXPECT_EQ(tape.bytes(), 3 * sizeof(RewindTape::Picture));
}

TEST(RewindTapeTest, AStillScreenIsKeptOnceAndANewStretchStartsAfresh) {
  RewindTape tape;
  pc::Screen still = screenWith(7);
  for (int i = 0; i < 100; ++i) tape.note(i * kRewindStep, still, 1);
  EXPECT_EQ(tape.size(), 100u);
  EXPECT_EQ(tape.bytes(), sizeof(RewindTape::Picture));
  tape.dropAfter(50 * kRewindStep);
  EXPECT_EQ(tape.bytes(), sizeof(RewindTape::Picture));
  tape.note(101 * kRewindStep, still, 2);  // the next level
  EXPECT_EQ(tape.size(), 1u);
  EXPECT_EQ(tape.at(0)->time, 101 * kRewindStep);
  tape.note(103 * kRewindStep, still, -1);  // between games: nothing
  EXPECT_TRUE(tape.empty());
  tape.note(104 * kRewindStep, still, 2);  // the same level number in another game
  EXPECT_EQ(tape.size(), 1u);
  EXPECT_EQ(tape.at(0)->time, 104 * kRewindStep);
}

TEST(RewindTapeTest, NoMoreThanTheMemoryAllowedTheOldestGoingFirst) {
  RewindTape tape;
  const size_t most = host::kRewindMemory / sizeof(RewindTape::Picture);
  for (size_t i = 0; i < most + 10; ++i) {
    tape.note(static_cast<pc::Micros>(i) * kRewindStep, screenWith(static_cast<int>(i)), 1);
  }
  EXPECT_LE(tape.bytes(), host::kRewindMemory);
  EXPECT_EQ(tape.size(), most);
  EXPECT_EQ(tape.at(0)->time, 10 * kRewindStep);
  EXPECT_EQ(tape.last().time, static_cast<pc::Micros>(most + 9) * kRewindStep);
}

}  // namespace
