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

namespace {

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

void expectSegment(const pc::ToneSegment& s, pc::Micros start, pc::Micros end, double hz) {
  EXPECT_EQ(s.start, start);
  EXPECT_EQ(s.end, end);
  EXPECT_DOUBLE_EQ(s.hz, hz);
}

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

constexpr pc::Micros kNote = 72500;  // a sixteenth at T200
constexpr pc::Micros kSounding = 65000;
const pc::SoundTag kHum{pc::SoundKind::Hum, "hum"};
const char* const kMissile = "mb t200 l16 o1;dd#dd#d";  // D1 147, D#1 156
const char* const kBomb = "MB T200 L16 O2;CEG;O3;C";    // C2 262, E2 330, G2 392, C3 523
const pc::SoundTag kMissileTag{pc::SoundKind::Jingle, "missile"};
const pc::SoundTag kBombTag{pc::SoundKind::Jingle, "base shot"};

// The hum sounds wherever nothing else does, and gives way at once to new sound: a jingle
// over it starts on time, and the hum is back after the jingle with no gap.
TEST_F(SpeakerTest, TheHumSoundsUnderEverythingAndDelaysNothing) {
  pc::playMusic("MB");
  for (int pass = 0; pass < 20; ++pass) {
    speaker.passBegins(pc::now());
    pc::soundTone(40, 0.5, kHum);
    if (pass == 4) pc::playMusic(kBomb, kBombTag);
    pc::pause(kHalfTick);
  }
  EXPECT_EQ(speaker.musicCalls().back().firstNote, 4 * kHalfTick) << "not queued behind the hum";
  const auto voice = heard(host.timeline());
  const pc::Micros bomb = 4 * kHalfTick;
  EXPECT_EQ(pitchAt(voice, bomb - 1), 40);
  EXPECT_EQ(pitchAt(voice, bomb), 262);
  EXPECT_EQ(pitchAt(voice, bomb + kSounding + 1), 0) << "the jingle's own silence";
  EXPECT_EQ(pitchAt(voice, bomb + 3 * kNote + 1), 523);
  EXPECT_EQ(pitchAt(voice, bomb + 4 * kNote), 40) << "the hum again, at once";
  for (pc::Micros t = 0; t < 20 * kHalfTick; t += 500) {
    if (t < bomb || t >= bomb + 4 * kNote) {
      ASSERT_EQ(pitchAt(voice, t), 40) << "a gap at " << t;
    }
  }
  EXPECT_EQ(speaker.queueEnd(), bomb + 4 * kNote) << "the hum is not queued";
}

// A bomb dropped in the pass the player fires: the bomb's jingle sounds its first note, then
// the missile's cuts the rest and sounds whole.
TEST_F(SpeakerTest, AJingleWaitsForTheFirstNoteOfTheOneBeforeThenCutsIt) {
  pc::playMusic("MB");
  speaker.passBegins(0);
  pc::playMusic(kBomb, kBombTag);
  pc::playMusic(kMissile, kMissileTag);
  EXPECT_EQ(pc::now(), 0) << "neither waits in the call";
  EXPECT_EQ(speaker.musicCalls().back().firstNote, kSounding) << "where the bomb's C has sounded";
  pc::pause(1000000);
  const auto voice = heard(host.timeline());
  EXPECT_EQ(pitchAt(voice, kSounding - 1), 262);
  EXPECT_EQ(pitchAt(voice, kSounding + 1), 147) << "the missile's trill, not the bomb's E";
  EXPECT_EQ(pitchAt(voice, kSounding + kNote + 1), 156);
  EXPECT_EQ(pitchAt(voice, kSounding + 4 * kNote + 1), 147);
  EXPECT_EQ(pitchAt(voice, kSounding + 5 * kNote + 1), 0);
  // A jingle that comes once the first note is over cuts at once, in the second note.
  pc::pause(10000);
  const pc::Micros t = pc::now();
  pc::playMusic(kBomb, kBombTag);
  pc::pause(kNote + 20000);
  pc::playMusic(kMissile, kMissileTag);
  EXPECT_EQ(speaker.musicCalls().back().firstNote, pc::now());
  const auto later = heard(host.timeline());
  EXPECT_EQ(pitchAt(later, t + kNote + 1), 330) << "the bomb's second note began";
  EXPECT_EQ(pitchAt(later, pc::now() + 1), 147) << "cut by the missile";
}

// A click or tone cuts a jingle as a jingle does, and never waits for more than the note
// sounding: it goes ahead of a jingle still waiting, which follows it whole.
TEST_F(SpeakerTest, AClickOrToneCutsInAfterTheNoteSoundingAndAheadOfAWaitingJingle) {
  const char* const kClick = "MB t200 l64;e";
  const pc::Micros kClickLength = 17500;
  struct Case {
    const char* name;
    pc::Micros after;        // the click (or tone) this long after the jingles
    bool two;                // a second jingle of the pass waits behind the first
    pc::Micros clickStarts;  // where the new sound starts
    double before;           // what sounds just before it
  };
  for (const Case& c : {Case{"in the first note", 10000, false, kSounding, 262},
                        Case{"in the second note", kNote + 10000, false, kNote + 10000, 330},
                        Case{"a jingle waiting", 10000, true, kSounding, 262},
                        Case{"the waiting one begun", kNote + 10000, true, 2 * kSounding, 147}}) {
    SCOPED_TRACE(c.name);
    for (bool tone : {false, true}) {
      host::HeadlessHost h;
      pc::Machine m{h};
      pc::playMusic("MB");
      m.speaker.passBegins(0);
      pc::playMusic(kBomb, kBombTag);
      if (c.two) pc::playMusic(kMissile, kMissileTag);
      pc::pause(c.after);
      std::vector<pc::Speaker::Heard> all;
      m.speaker.onHeard = [&](const pc::Speaker::Heard& heard) { all.push_back(heard); };
      if (tone) {
        pc::soundTone(2000, 0.5, {pc::SoundKind::Effect, "tone"});
      } else {
        pc::playMusic(kClick, {pc::SoundKind::Click, "click"});
      }
      EXPECT_EQ(pc::now(), c.after) << "the call does not wait";
      pc::pause(2000000);
      m.speaker.finish();
      const auto voice = heard(h.timeline());
      // The click is an E in the octave the last string left: the bomb's 3, the missile's 1.
      EXPECT_EQ(pitchAt(voice, c.clickStarts + 1), tone ? 2000 : c.two ? 165 : 659);
      EXPECT_EQ(pitchAt(voice, c.clickStarts - 1), c.before)
          << "the first note sounding to its end, or the bomb's second note cut at once";
      const pc::Micros length = tone ? kHalfTick : kClickLength;
      if (c.two && c.after < kSounding) {
        const pc::Micros missile = kSounding + length;
        EXPECT_EQ(pitchAt(voice, missile + 1), 147) << "the missile follows the click";
        EXPECT_EQ(pitchAt(voice, missile + 4 * kNote + 1), 147) << "whole";
        EXPECT_EQ(pitchAt(voice, missile + 5 * kNote - 1), 0) << "whole";
      } else {
        EXPECT_EQ(pitchAt(voice, c.clickStarts + length + 1), 0) << "nothing of the jingles";
      }
      for (const auto& heard : all) EXPECT_GE(heard.notesSounded, 1) << heard.tag.name;
    }
  }
}

// Both enemies firing in one pass: one jingle. A twin still waiting to sound is heard as the
// one before it too; in the next pass the same jingle is a jingle of its own.
TEST_F(SpeakerTest, TwinJinglesSoundOnce) {
  pc::playMusic("MB");
  std::vector<pc::Speaker::Heard> heardJingles;
  speaker.onHeard = [&](const pc::Speaker::Heard& h) { heardJingles.push_back(h); };
  speaker.passBegins(0);
  pc::playMusic(kBomb, kBombTag);
  pc::playMusic(kBomb, kBombTag);
  EXPECT_TRUE(speaker.musicCalls().back().joinedTwin);
  pc::playMusic(kMissile, kMissileTag);  // waits for the bomb's first note
  pc::pause(kHalfTick);
  speaker.passBegins(pc::now());
  pc::playMusic(kMissile, kMissileTag);  // its twin has not begun: heard as that one
  EXPECT_TRUE(speaker.musicCalls().back().joinedTwin);
  pc::pause(4 * kHalfTick);
  speaker.passBegins(pc::now());
  pc::playMusic(kBomb,
                kBombTag);  // the bomb's first jingle was cut after its first note: a new one
  EXPECT_FALSE(speaker.musicCalls().back().joinedTwin);
  pc::pause(1000000);
  const auto voice = heard(host.timeline());
  EXPECT_EQ(pitchAt(voice, kNote + 1), 147) << "one bomb jingle, not two in a row";
  speaker.finish();
  ASSERT_EQ(heardJingles.size(), 5u);
  int twins = 0;
  for (const auto& h : heardJingles) {
    twins += h.joinedTwin;
    if (!h.joinedTwin) {
      EXPECT_GE(h.notesSounded, 1);
    }
  }
  EXPECT_EQ(twins, 2);
}

// A probe above hearing never holds up or cuts what can be heard, even the hum.
TEST_F(SpeakerTest, AProbeToneSoundsOnlyWhereNothingElseDoes) {
  pc::playMusic("MB");
  const pc::SoundTag probe{pc::SoundKind::Probe, "probe"};
  pc::soundTone(32767, 1, probe);
  pc::playMusic(kBomb, kBombTag);
  EXPECT_EQ(speaker.musicCalls().back().firstNote, 0);
  pc::pause(5 * kNote);
  pc::soundTone(40, 0.5, kHum);
  pc::soundTone(32767, 1, probe);
  pc::pause(kTick);
  const auto voice = heard(host.timeline());
  EXPECT_EQ(pitchAt(voice, 1), 262);
  EXPECT_EQ(pitchAt(voice, 4 * kNote + 1), 0) << "the first probe ended under the bomb";
  EXPECT_EQ(pitchAt(voice, 5 * kNote + 1), 40);
  EXPECT_EQ(pitchAt(voice, 5 * kNote + kHalfTick + 1), 32767) << "the probe once the hum ends";
}

// A tune plays beneath the jingles on its own times: a jingle over it starts at once, the
// tune's covered notes are not heard later, and it is heard again where the jingle ends. A
// tune of another name ends the one before.
TEST_F(SpeakerTest, ATunePlaysOnBeneathAJingleAndIsHeardAgainWhereItEnds) {
  pc::playMusic("MB");
  std::vector<pc::Speaker::Heard> tunes;
  speaker.onHeard = [&](const pc::Speaker::Heard& h) {
    if (h.tag.kind == pc::SoundKind::Tune) tunes.push_back(h);
  };
  const pc::SoundTag victory{pc::SoundKind::Tune, "victory"};
  const pc::Micros kEighth = 167500;  // an eighth at T175: 67 units of 2.5 ms
  pc::playMusic("t175 o3 l8 cdefgab", victory);
  pc::playMusic("cdefgab", victory);  // follows the first string
  pc::pause(kEighth + 10000);
  speaker.passBegins(pc::now());
  const pc::Micros bomb = pc::now();
  pc::playMusic(kBomb, kBombTag);
  EXPECT_EQ(speaker.musicCalls().back().firstNote, bomb) << "the tune delays nothing";
  pc::pause(3 * kEighth);
  const pc::Micros title = pc::now();
  pc::playMusic("t100 l32 o3;c", {pc::SoundKind::Tune, "title"});
  EXPECT_EQ(speaker.musicCalls().back().firstNote, title) << "the victory tune is over";
  pc::pause(1000000);
  speaker.finish();
  const auto voice = heard(host.timeline());
  EXPECT_EQ(pitchAt(voice, 1), 523);
  EXPECT_EQ(pitchAt(voice, kEighth + 1), 587);
  EXPECT_EQ(pitchAt(voice, bomb + 1), 262);
  EXPECT_EQ(pitchAt(voice, bomb + 4 * kNote + 1), 659) << "the tune's E, on its own time";
  EXPECT_EQ(pitchAt(voice, 3 * kEighth + 1), 699) << "F, not the D again";
  EXPECT_EQ(pitchAt(voice, title + 1), 523) << "the title tune's C of octave 3";
  ASSERT_EQ(tunes.size(), 3u);
  EXPECT_EQ(tunes[0].notes, 7);
  EXPECT_EQ(tunes[0].notesSounded, 5) << "C D E F G, then cut by the title tune";
  EXPECT_EQ(tunes[0].notesHeard, 2) << "the bomb covers D and most of E, the title tune G";
  EXPECT_EQ(tunes[1].notesSounded, 0);
}

// A screen's tune ends with the screen: what sounds stops, the rest is dropped, and what comes
// next starts at once.
TEST_F(SpeakerTest, EndingATuneStopsItNow) {
  pc::playMusic("MB");
  const pc::SoundTag tune{pc::SoundKind::Tune, "title"};
  pc::playMusic("t100 l32 o3;cd#cd#cd#cd#cd#cd#cd#cd#", tune);
  pc::pause(100000);
  pc::endSounds(pc::SoundKind::Tune);
  EXPECT_EQ(speaker.queueEnd(), pc::now());
  pc::playMusic("MB t200 l64;e", {pc::SoundKind::Click, "click"});
  EXPECT_EQ(speaker.musicCalls().back().firstNote, pc::now());
  pc::pause(1000000);
  const auto voice = heard(host.timeline());
  EXPECT_EQ(pitchAt(voice, 99999), 622);
  EXPECT_EQ(pitchAt(voice, 100000 + 1), 659) << "the click (E of the tune's octave 3)";
  EXPECT_EQ(pitchAt(voice, 100000 + 15000 + 1), 0);
}

}  // namespace
