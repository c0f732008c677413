// Where the audio device's blocks come from on the sound's timeline: silence while a device
// that has just opened fills its buffer, then blocks that follow one another sample for sample,
// behind the game's clock by their own length and a margin, whatever the device's rhythm.
#include "host/sdl/block_pacer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/synth.h"

namespace {

constexpr int kBlock = 256;
constexpr pc::Micros kBlockTime = kBlock * 1000000LL / host::kSampleRate;  // 5333 us
constexpr pc::Micros kMargin = 10000;

std::int64_t samplesOf(pc::Micros t) { return t * host::kSampleRate / 1000000; }
pc::Micros timeOf(std::int64_t samples) { return samples * 1000000 / host::kSampleRate; }

// A device that has been playing for a while (its opening burst behind it).
host::BlockPacer playing(pc::Micros& t) {
  host::BlockPacer p;
  p.opened(kBlockTime, kMargin);
  p.next(t, t, kBlock);
  t += kBlockTime;
  return p;
}

TEST(BlockPacerTest, ABurstAtOpeningIsSilenceAndTheSoundStartsWhereTheGameIs) {
  host::BlockPacer p;
  p.opened(kBlockTime, kMargin);
  pc::Micros t = 1000000;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(p.next(t + i * 10, t, kBlock).silent) << i;
  // Less than half a block after the last: still filling.
  EXPECT_TRUE(p.next(t + kBlockTime / 2 - 100, t, kBlock).silent);
  t += kBlockTime;
  host::BlockPacer::Block b = p.next(t, t, kBlock);
  ASSERT_FALSE(b.silent);
  EXPECT_EQ(p.delay(), kBlockTime + kMargin);
  EXPECT_NEAR(static_cast<double>(b.from), static_cast<double>(samplesOf(t - p.delay())), 1);
  EXPECT_EQ(b.length, kBlock);
}

// Whatever the rhythm of the device's calls, the blocks follow one another without a gap or
// an overlap, each a sample longer or shorter at most, and none reaches past the game's clock
// by less than the margin less the device's earliness.
TEST(BlockPacerTest, BlocksFollowEachOtherAndNeverReachPastWhatTheGameHasMade) {
  struct Case {
    const char* name;
    int together;      // the device asks for this many blocks at a time...
    double clockRate;  // ...by a clock this much faster than the steady clock
  };
  const Case cases[] = {
      {"one at a time", 1, 1.0},
      {"two at once, as a sound server asks", 2, 1.0},
      {"a device clock 0.1% fast", 1, 1.001},
      {"a device clock 0.1% slow, two at once", 2, 0.999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Micros t = 2000000;
    host::BlockPacer p = playing(t);
    std::int64_t expected = -1;
    double deviceTime = static_cast<double>(t);
    pc::Micros closest = pc::kNever;
    for (int call = 0; call < 20000; ++call) {  // about 100 s of sound
      if (call % c.together == 0) {
        deviceTime += static_cast<double>(kBlockTime * c.together) / c.clockRate;
      }
      auto wall = static_cast<pc::Micros>(deviceTime);
      host::BlockPacer::Block b = p.next(wall, wall, kBlock);
      ASSERT_FALSE(b.silent) << call;
      if (expected >= 0) {
        ASSERT_EQ(b.from, expected) << call;
      }
      ASSERT_LE(std::abs(b.length - kBlock), 1) << call;
      expected = b.from + b.length;
      if (call > 200) closest = std::min(closest, wall - timeOf(expected));
    }
    EXPECT_GE(closest, kMargin - kBlockTime * (c.together - 1) - 2000);
    EXPECT_LE(closest, kMargin + 2000);  // and no further behind than it should be
  }
}

TEST(BlockPacerTest, AStalledDeviceJumpsToTheGameAndASmallerLagDoesNot) {
  for (pc::Micros stall : {20000, 80000}) {
    SCOPED_TRACE(stall);
    pc::Micros t = 3000000;
    host::BlockPacer p = playing(t);
    host::BlockPacer::Block before = p.next(t, t, kBlock);
    t += kBlockTime + stall;
    host::BlockPacer::Block after = p.next(t, t, kBlock);
    if (stall < 50000) {
      EXPECT_EQ(after.from, before.from + before.length);
    } else {
      EXPECT_NEAR(static_cast<double>(after.from), static_cast<double>(samplesOf(t - p.delay())),
                  1);
    }
  }
}

// Closed for a pause with its sound kept, the game's clock standing still: opened again, the
// device's burst is silence and the sound goes on from the sample after the last one played.
// Forgotten (the run went back in time), it starts again where the game's clock is.
TEST(BlockPacerTest, OpenedAgainItGoesOnWhereItStoppedUnlessTheSoundWasForgotten) {
  for (bool forget : {false, true}) {
    SCOPED_TRACE(forget ? "forgotten" : "kept");
    pc::Micros t = 4000000;
    host::BlockPacer p = playing(t);
    host::BlockPacer::Block last = p.next(t, t, kBlock);
    pc::Micros game = t;
    t += 5000000;  // paused five seconds
    if (forget) {
      p.forget();
      game = 9000000;
    }
    p.opened(kBlockTime, kMargin);
    EXPECT_TRUE(p.next(t, game, kBlock).silent);
    EXPECT_TRUE(p.next(t, game, kBlock).silent);
    host::BlockPacer::Block b = p.next(t + kBlockTime, game + kBlockTime, kBlock);
    ASSERT_FALSE(b.silent);
    if (forget) {
      EXPECT_NEAR(static_cast<double>(b.from),
                  static_cast<double>(samplesOf(game + kBlockTime - p.delay())), 1);
    } else {
      EXPECT_EQ(b.from, last.from + last.length);
    }
  }
}

}  // namespace
