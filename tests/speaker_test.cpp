// The speaker's queue on the virtual clock: who waits for what in the foreground and the
// background, and the timer channel written directly.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <vector>

#include "host/headless_host.h"
#include "platform/machine.h"
#include "platform/pacing.h"
#include "platform/pc.h"
#include "sound_view.h"
#include "speaker_fixture.h"

namespace {

TEST_F(SpeakerTest, ForegroundToneWaitsForEarlierSoundNotForItself) {
  pc::soundTone(440, 1);
  EXPECT_EQ(pc::now(), 0);
  pc::soundTone(880, 0.5);
  EXPECT_EQ(pc::now(), kTick);
  pc::soundTone(37, 1);
  EXPECT_EQ(pc::now(), kTick + kHalfTick);
  auto s = sounding();
  ASSERT_EQ(s.size(), 3u);
  expectSegment(s[0], 0, kTick, 440);
  expectSegment(s[1], kTick, kTick + kHalfTick, 880);
  expectSegment(s[2], kTick + kHalfTick, 2 * kTick + kHalfTick, 37);
}

TEST_F(SpeakerTest, ToneFrequencyIsClampedAndAnInaudibleToneStillTakesItsTime) {
  pc::soundTone(10, 1);
  pc::soundTone(99999, 1);
  pc::soundTone(32767, 1);
  pc::pause(10 * kTick);
  auto s = sounding();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_DOUBLE_EQ(s[0].hz, 37);
  EXPECT_DOUBLE_EQ(s[1].hz, 32767);
  expectSegment(s[2], 2 * kTick, 3 * kTick, 32767);
}

TEST_F(SpeakerTest, ForegroundMusicReturnsAfterItsNotes) {
  pc::soundTone(440, 1);
  pc::playMusic("t200 l16 cde");  // three notes of 72.5 ms behind the tone
  EXPECT_EQ(pc::now(), kTick + 3 * 72500);
  auto s = sounding();
  ASSERT_EQ(s.size(), 4u);
  // Each note sounds for 26 of its slot's 30 units and is silent for 3.
  expectSegment(s[1], kTick, kTick + 65000, pc::notePitch(4, 0));
  expectSegment(s[3], kTick + 145000, kTick + 145000 + 65000, pc::notePitch(4, 4));
  const pc::ToneSegment& tail = host.timeline().back();
  expectSegment(tail, kTick + 145000 + 65000, kTick + 217500, 0);
  ASSERT_EQ(speaker.musicCalls().size(), 1u);
  EXPECT_EQ(speaker.musicCalls()[0].called, 0);
  EXPECT_EQ(speaker.musicCalls()[0].firstNote, kTick);
}

TEST_F(SpeakerTest, BackgroundWaitsOnlyWhileTheQueueIsFull) {
  pc::playMusic("MB");
  EXPECT_TRUE(speaker.background());
  for (int i = 0; i < pc::kSoundQueueSize; ++i) pc::soundTone(100 + i, 1);
  EXPECT_EQ(pc::now(), 0);
  EXPECT_EQ(speaker.queuedAt(0), pc::kSoundQueueSize);
  pc::soundTone(1000, 1);  // waits for the oldest entry to end
  EXPECT_EQ(pc::now(), kTick);
  pc::playMusic("t200 l16 cc");  // two more entries: each waits for one more to end
  EXPECT_EQ(pc::now(), 3 * kTick);
  EXPECT_EQ(speaker.queuedAt(pc::now()), pc::kSoundQueueSize);
  EXPECT_EQ(speaker.queueEnd(), (pc::kSoundQueueSize + 1) * kTick + 145000);
  EXPECT_EQ(speaker.musicCalls().back().called, kTick);
  EXPECT_EQ(speaker.musicCalls().back().firstNote, (pc::kSoundQueueSize + 1) * kTick);
}

TEST_F(SpeakerTest, BackgroundSoundFollowsTheQueueWithoutGaps) {
  pc::playMusic("MB t200 l64;e");
  pc::pause(5000);
  pc::playMusic("MB t200 l64;e");
  EXPECT_EQ(speaker.queuedAt(5000), 2);  // a click lasts 15 ms
  EXPECT_EQ(speaker.queuedAt(15000), 1);
  EXPECT_EQ(speaker.queuedAt(30000), 0);
  pc::pause(100000);  // the queue runs dry: the next entry starts now
  pc::soundTone(440, 0.5);
  auto s = sounding();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].start, 0);
  EXPECT_EQ(s[1].start, 15000);
  EXPECT_EQ(s[2].start, 105000);
  EXPECT_EQ(speaker.musicCalls()[1].called, 5000);
  EXPECT_EQ(speaker.musicCalls()[1].firstNote, 15000);
  EXPECT_EQ(speaker.queuedAt(pc::now()), 1);
  EXPECT_EQ(speaker.queueEnd(), 105000 + kHalfTick);
}

TEST_F(SpeakerTest, MusicWithoutNotesRecordsItsCallTime) {
  pc::pause(1234);
  pc::playMusic("MB");
  ASSERT_EQ(speaker.musicCalls().size(), 1u);
  EXPECT_EQ(speaker.musicCalls()[0].firstNote, 1234);
  EXPECT_EQ(speaker.musicCalls()[0].text, "MB");
}

TEST_F(SpeakerTest, TimerChannelSoundsFromWriteToWriteAndNeverWaits) {
  pc::soundTone(440, 1);
  pc::speakerOn();
  pc::pause(1000);
  pc::setToneDivisor(1193);
  pc::pause(2000);
  pc::setToneDivisor(0);  // clamped to 1
  pc::pause(500);
  pc::setToneDivisor(70000);  // clamped to 65536, the lowest tone
  pc::pause(700);
  pc::speakerOff();
  pc::pause(900);
  pc::speakerOff();
  EXPECT_EQ(pc::now(), 5100);
  EXPECT_EQ(speaker.queueEnd(), kTick);  // the queue is untouched
  auto s = sounding();
  ASSERT_EQ(s.size(), 4u);
  expectSegment(s[1], 1000, 3000, pc::kTimerHz / 1193);
  expectSegment(s[2], 3000, 3500, pc::kTimerHz);
  expectSegment(s[3], 3500, 4200, pc::kTimerHz / 65536);
}

TEST_F(SpeakerTest, SpeakerOnSilencesTheLastDivisor) {
  pc::speakerOn();
  pc::setToneDivisor(256);
  pc::pause(300);
  pc::speakerOn();
  pc::pause(300);
  pc::speakerOff();
  auto s = sounding();
  ASSERT_EQ(s.size(), 1u);
  expectSegment(s[0], 0, 300, pc::kTimerHz / 256);
}

}  // namespace
