// The one voice's rules, through the speaker on the virtual clock: the hum under everything,
// which sound may cut which, twins, the tune beneath, the probes (the queue's own waits are
// speaker_test's), and the voice alone, without the queue.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <vector>

#include "host/headless_host.h"
#include "platform/machine.h"
#include "platform/pacing.h"
#include "platform/pc.h"
#include "platform/voice.h"
#include "sound_view.h"
#include "speaker_fixture.h"

namespace {

using VoiceRulesTest = SpeakerTest;

constexpr pc::Micros kNote = 72500;  // a sixteenth at T200
constexpr pc::Micros kSounding = 65000;
const pc::SoundTag kHum{pc::SoundKind::Hum, "hum"};
const char* const kMissile = "mb t200 l16 o1;dd#dd#d";  // D1 147, D#1 156
const char* const kBomb = "MB T200 L16 O2;CEG;O3;C";    // C2 262, E2 330, G2 392, C3 523
const pc::SoundTag kMissileTag{pc::SoundKind::Jingle, "missile"};
const pc::SoundTag kBombTag{pc::SoundKind::Jingle, "base shot"};

// The hum sounds wherever nothing else does, and gives way at once to new sound: a jingle
// over it starts on time, and the hum is back after the jingle with no gap.
TEST_F(VoiceRulesTest, TheHumSoundsUnderEverythingAndDelaysNothing) {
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
TEST_F(VoiceRulesTest, AJingleWaitsForTheFirstNoteOfTheOneBeforeThenCutsIt) {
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
TEST_F(VoiceRulesTest, AClickOrToneCutsInAfterTheNoteSoundingAndAheadOfAWaitingJingle) {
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
TEST_F(VoiceRulesTest, TwinJinglesSoundOnce) {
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
TEST_F(VoiceRulesTest, AProbeToneSoundsOnlyWhereNothingElseDoes) {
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
TEST_F(VoiceRulesTest, ATunePlaysOnBeneathAJingleAndIsHeardAgainWhereItEnds) {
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
TEST_F(VoiceRulesTest, EndingATuneStopsItNow) {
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

namespace {

// The voice alone, over a host of its own: its rules need no queue.
class VoiceAlone : public ::testing::Test {
 protected:
  host::HeadlessHost host;
  pc::Voice voice{host};
  const pc::Note note{440, kNote, kSounding};
  const pc::SoundTag missile{pc::SoundKind::Jingle, "missile"};
  const pc::SoundTag bomb{pc::SoundKind::Jingle, "base shot"};
  const pc::SoundTag click{pc::SoundKind::Click, "click"};

  // A sound of `notes` notes placed now: where it starts.
  pc::Micros place(pc::SoundTag tag, int notes) {
    pc::Micros start = voice.startOnTop(note, notes * kNote, tag, host.now());
    for (int i = 1; i < notes; ++i) voice.addNote(note);
    voice.endSound();
    return start;
  }
};

// A twin is the same jingle of this pass, or one still waiting to sound; a jingle sounding
// from an earlier pass is none, and a new jingle cuts it once its first note has sounded.
TEST_F(VoiceAlone, TwinsAndTheFirstNoteThatANewJingleWaitsFor) {
  voice.passBegins(0);
  EXPECT_EQ(place(missile, 5), 0);
  EXPECT_TRUE(voice.joinsTwin(missile));
  EXPECT_FALSE(voice.joinsTwin(bomb));
  host.waitUntil(10000);
  voice.passBegins(10000);
  EXPECT_FALSE(voice.joinsTwin(missile)) << "sounding, from the pass before";
  EXPECT_EQ(place(bomb, 4), kSounding) << "after the missile's first note has sounded";
  EXPECT_EQ(voice.end(host.now()), kSounding + 4 * kNote) << "the missile was cut there";
  EXPECT_EQ(voice.entriesAt(host.now()), 1 + 4);
  host.waitUntil(20000);
  voice.passBegins(20000);
  EXPECT_TRUE(voice.joinsTwin(bomb)) << "still waiting to sound";
}

// A click goes ahead of a jingle still waiting, which moves back by the click's length; it
// waits only for the first note of the jingle sounding.
TEST_F(VoiceAlone, AClickGoesAheadOfAWaitingJingle) {
  place(missile, 5);
  host.waitUntil(1000);
  EXPECT_EQ(place(bomb, 4), kSounding);
  host.waitUntil(2000);
  EXPECT_EQ(place(click, 1), kSounding);
  EXPECT_EQ(voice.end(host.now()), kSounding + kNote + 4 * kNote) << "the bomb moved back";
  EXPECT_EQ(voice.nextEntryEnd(host.now()), kSounding) << "the missile's cut first note";
}

// A tune of another name ends the one before where it comes; the same tune again does not.
TEST_F(VoiceAlone, ATuneOfAnotherNameEndsTheOneBefore) {
  const pc::SoundTag title{pc::SoundKind::Tune, "title"};
  const pc::SoundTag victory{pc::SoundKind::Tune, "victory"};
  EXPECT_EQ(voice.startTune(note, title, 0), 0);
  for (int i = 1; i < 4; ++i) voice.addNote(note);
  voice.endSound();
  host.waitUntil(100000);
  voice.endOtherTunes(title);
  EXPECT_EQ(voice.end(host.now()), 4 * kNote);
  voice.endOtherTunes(victory);
  EXPECT_EQ(voice.end(host.now()), 100000) << "the title tune ends here";
  EXPECT_EQ(voice.startTune(note, victory, host.now()), 100000);
  voice.endSound();
}

}  // namespace
