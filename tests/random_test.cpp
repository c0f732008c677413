/*
 * Pins the exact number sequence of the generator and the way a seed enters its 24-bit state, so a
 * change to either shows up as a wrong value.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Random, FirstValuesFromTheStartState) {
  // s = (s * 214013 + 1744579) mod 2^24 from s = 5, worked out by hand.
  const std::uint32_t states[] = {2814644, 2987687, 9123534, 7451225};
  pc::Random random;
  for (std::uint32_t s : states) {
    EXPECT_EQ(random.randomUnit(), static_cast<float>(s / 16777216.0));
    EXPECT_EQ(random.state(), s);
  }
}

TEST(Random, SeedGoesIntoTheHighBitsAndKeepsTheLowByte) {
  struct Case {
    int seed;
    std::uint32_t state;  // after seeding the start state 5
  };
  for (const Case& c : {Case{0x1234, 0x123405}, Case{-1, 0xFFFF05}, Case{-32768, 0x800005},
                        Case{32767, 0x7FFF05}, Case{0, 0x000005}}) {
    pc::Random random;
    random.seedRandom(c.seed);
    EXPECT_EQ(random.state(), c.state) << c.seed;
  }
}

TEST(Random, ReseedingWithOneValueDoesNotRepeatTheSequence) {
  pc::Random random;
  auto draw = [&random] {
    std::vector<float> v;
    for (int i = 0; i < 4; ++i) v.push_back(random.randomUnit());
    return v;
  };
  random.seedRandom(7);
  std::vector<float> first = draw();
  // Four draws have moved the low byte from 5 to 89 and seeding keeps it, so this run starts from
  // 0x000759 where the first started from 0x000705.
  random.seedRandom(7);
  EXPECT_NE(draw(), first);
}

}  // namespace
