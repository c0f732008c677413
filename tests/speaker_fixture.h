// A machine on the virtual clock for the speaker's tests, and what it sent the host.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "host/headless_host.h"
#include "platform/machine.h"

constexpr pc::Micros kTick = 54945;  // one clock tick, rounded to the microsecond
constexpr pc::Micros kHalfTick = 27473;

class SpeakerTest : public ::testing::Test {
 protected:
  host::HeadlessHost host;
  pc::Machine machine{host};
  pc::Speaker& speaker = machine.speaker;

  std::vector<pc::ToneSegment> sounding() const {
    std::vector<pc::ToneSegment> out;
    for (const pc::ToneSegment& s : host.timeline()) {
      if (s.hz > 0) out.push_back(s);
    }
    return out;
  }
};

inline void expectSegment(const pc::ToneSegment& s, pc::Micros start, pc::Micros end, double hz) {
  EXPECT_EQ(s.start, start);
  EXPECT_EQ(s.end, end);
  EXPECT_DOUBLE_EQ(s.hz, hz);
}
