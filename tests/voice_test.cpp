// The one voice as the player hears it in the game: shots of one pass, the title tune and the
// banner after P, and the victory tune at its prompt.
#include <algorithm>
#include <vector>

#include "base_fixture.h"
#include "game/flow/flow.h"
#include "game/pacing.h"
#include "game/space/space.h"
#include "game/status/status.h"
#include "sound_view.h"

using namespace game;

namespace {

constexpr pc::Micros kNote = 72500;      // a sixteenth at T200
constexpr pc::Micros kSounding = 65000;  // the part of it that sounds

// What each jingle came to, as the speaker tells it.
class Jingles {
 public:
  explicit Jingles(pc::Speaker& speaker) {
    speaker.onHeard = [this](const pc::Speaker::Heard& h) {
      if (h.tag.kind == pc::SoundKind::Jingle) heard.push_back(h);
    };
  }
  std::vector<pc::Speaker::Heard> heard;
};

// Every music call of the run, however many.
class Calls {
 public:
  explicit Calls(pc::Speaker& speaker) {
    speaker.onMusicCall = [this](const pc::Speaker::MusicCall& call) { all.push_back(call); };
  }
  std::vector<pc::Speaker::MusicCall> of(pc::SoundKind kind) const {
    std::vector<pc::Speaker::MusicCall> out;
    for (const auto& call : all) {
      if (call.tag.kind == kind) out.push_back(call);
    }
    return out;
  }
  std::vector<pc::Speaker::MusicCall> all;
};

}  // namespace

using VoiceTest = BaseFixture;

// A bomb dropped in the pass the player fires: both are heard, the bomb's first note and then
// the player's shot.
TEST_F(VoiceTest, AMissileAndABombOfOnePassBothSound) {
  // Find a pass in which a guard drops a bomb, then play again with "8" typed in it.
  enter();
  int bombPass = 0;
  beforePass = [&](int pass) {
    if (bombPass == 0 && pass > 1 && isTrue(current().assault.upperGuard.bombActive)) {
      bombPass = pass - 1;
    }
  };
  runPasses(40);
  ASSERT_GT(bombPass, 0) << "no bomb in 40 passes";
  restartAt(12 * 3600);
  enter();
  Jingles jingles(machine->speaker);
  Calls music(machine->speaker);
  pc::Micros passStart = -1;
  beforePass = [&](int pass) {
    if (pass == bombPass) passStart = host->now();
  };
  keysAt[bombPass] = '8';  // read at the end of that pass, after the guard's launch
  runPasses(bombPass + 20);
  machine->speaker.finish();
  std::vector<pc::Speaker::Heard> ofThePass;
  for (const auto& h : jingles.heard) {
    if (h.called == passStart) ofThePass.push_back(h);
  }
  ASSERT_EQ(ofThePass.size(), 2u);
  EXPECT_STREQ(ofThePass[0].tag.name, "base shot");
  EXPECT_EQ(ofThePass[0].notesSounded, 1) << "cut by the missile after its first note";
  EXPECT_STREQ(ofThePass[1].tag.name, "missile");
  EXPECT_GE(ofThePass[1].notesSounded, 1);
  std::vector<pc::Speaker::MusicCall> calls;
  for (const auto& call : music.of(pc::SoundKind::Jingle)) {
    if (call.called == passStart) calls.push_back(call);
  }
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].firstNote, calls[0].firstNote + kSounding);
  // The bomb's C of octave 2, then the missile's D of octave 1.
  const auto notes = notesBetween(host->timeline(), passStart, calls[1].firstNote + kSounding);
  EXPECT_EQ(notes, (std::vector<double>{262, 147}));
}

// Both enemies firing in one pass: the jingle is heard once, and the next volley is heard
// again.
TEST_F(VoiceTest, TwoEnemyShotsOfOnePassSoundOnce) {
  Calls music(machine->speaker);
  pc::playMusic("MB");
  gs().level = 19;  // both fire for certain
  gs().enemy1X = 50, gs().enemy1Y = 20;
  gs().enemy2X = 150, gs().enemy2Y = 20;
  pc::pacePass(kSpacePassPeriod);
  decideEnemyFire();
  EXPECT_TRUE(isTrue(gs().enemy1ShotActive) && isTrue(gs().enemy2ShotActive));
  pc::pause(20 * kSpacePassPeriod);
  gs().enemy1ShotActive = gs().enemy2ShotActive = kFalse;
  pc::pacePass(kSpacePassPeriod);
  decideEnemyFire();
  pc::pause(1'000'000);
  const auto calls = music.of(pc::SoundKind::Jingle);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_FALSE(calls[0].joinedTwin);
  EXPECT_TRUE(calls[1].joinedTwin);
  EXPECT_FALSE(calls[2].joinedTwin);
  EXPECT_TRUE(calls[3].joinedTwin);
  // One run of six notes per volley, not two.
  EXPECT_EQ(notesBetween(host->timeline(), calls[0].called, calls[2].called).size(), 6u);
}

// P while the title tune plays: the tune stops with the menu, and each letter of the level
// banner is heard with its click, not after the rest of the tune.
TEST_F(VoiceTest, PlayEndsTheTitleTuneAndTheBannerClicksSoundWithTheirLetters) {
  newGame(12'000'000);  // the run ends soon after play begins
  Calls music(machine->speaker);
  pc::playMusic("MB t200 l64;e");  // as the first banner click of the run leaves the speaker
  gs().shipsLeft = -1;
  press('p', 2'000'000);
  EXPECT_EQ(transferOf([] { checkGameOver(); }), Entry::NewGame);
  const pc::Micros p = host->now();
  EXPECT_GE(p, 2'000'000);
  EXPECT_LE(machine->speaker.queueEnd(), p) << "nothing of the tune is left to play";
  EXPECT_THROW(runEntries(Entry::NewGame), pc::RunEnded);
  const auto clicks = music.of(pc::SoundKind::Click);
  size_t after = 0;
  for (const auto& click : clicks) {
    if (click.called < p) continue;
    ++after;
    EXPECT_EQ(click.firstNote, click.called) << "a click at " << click.called;
  }
  EXPECT_GE(after, 22) << "the level and phase lines, a click a letter";
  const auto tune = music.of(pc::SoundKind::Tune);
  ASSERT_EQ(tune.size(), 4u);
  // After P only clicks, the fly-in and play sound: none of the tune's pitches between P and
  // the first click.
  EXPECT_EQ(notesBetween(host->timeline(), p, clicks.back().called + 1).size(), after);
}

// The victory tune runs its whole length on its own times, whether the key at its prompt
// comes after it or a second into it: play goes on while it sounds.
TEST_F(VoiceTest, TheVictoryTuneRunsItsWholeLengthThroughThePrompt) {
  for (pc::Micros keyAfterPrompt : {9'000'000, 1'000'000}) {
    restartAt(12 * 3600);
    pc::playMusic("MB");  // as the first banner click of the run leaves the speaker
    enter();
    gs().soundOff = kTrue;  // the tune plays all the same
    pc::Micros promptAt = -1;
    // The prompt stands once the tune has been queued: the key is pressed after it.
    machine->speaker.onMusicCall = [&](const pc::Speaker::MusicCall& call) {
      if (call.tag.kind == pc::SoundKind::Tune && promptAt < 0) {
        promptAt = call.called;
        press(' ', promptAt + keyAfterPrompt);
      }
    };
    ASSERT_EQ(transferOf([] { runSectorCleared(); }), Entry::SetUpPlayfield);
    ASSERT_GE(promptAt, 0);
    EXPECT_EQ(notesBetween(host->timeline(), promptAt, promptAt + 20'000'000).size(), 36u);
    EXPECT_EQ(machine->speaker.queueEnd(), promptAt + 8'100'000) << "8.1 s from the prompt";
  }
}

// The enemy's falling line is in its second note when the player fires: the missile's trill
// cuts it at once.
TEST_F(VoiceTest, AMissileFiredInAnEnemyJinglesSecondNoteCutsItAtOnce) {
  Jingles jingles(machine->speaker);
  Calls music(machine->speaker);
  pc::playMusic("MB");
  gs().level = 19;  // both fire for certain
  gs().enemy1X = 50, gs().enemy1Y = 20;
  gs().enemy2X = 150, gs().enemy2Y = 20;
  pc::pacePass(kSpacePassPeriod);
  decideEnemyFire();
  for (int pass = 0; pass < 3; ++pass) pc::pacePass(kSpacePassPeriod);
  const pc::Micros fired = host->now();
  ASSERT_GT(fired - music.of(pc::SoundKind::Jingle).front().firstNote, kNote) << "the second note";
  press('8');
  playerInput();
  ASSERT_TRUE(isTrue(gs().missileActive));
  const auto calls = music.of(pc::SoundKind::Jingle);
  ASSERT_STREQ(calls.back().tag.name, "missile");
  EXPECT_EQ(calls.back().firstNote, fired);
  const auto voice = heard(host->timeline());
  EXPECT_EQ(pitchAt(voice, fired - 1), 932) << "the enemy's B flat";
  EXPECT_EQ(pitchAt(voice, fired + 1), 147) << "the missile's D";
  pc::pause(1'000'000);
  machine->speaker.finish();
  ASSERT_EQ(jingles.heard.size(), 3u);  // the volley's twin, the volley, the missile
  EXPECT_TRUE(jingles.heard[0].joinedTwin);
  EXPECT_EQ(jingles.heard[1].notesSounded, 2) << "the enemy's, cut in its second note";
  EXPECT_EQ(jingles.heard[2].notesSounded, 5) << "the missile's, whole";
}

// Fuel runs out just as two shots of one pass have queued their jingles: every letter of the
// message comes with its click, and both jingles are heard.
TEST_F(VoiceTest, OutOfFuelClicksComeWithTheirLettersWhileJinglesAreQueued) {
  std::vector<pc::Speaker::Heard> heardSounds;
  machine->speaker.onHeard = [&](const pc::Speaker::Heard& h) { heardSounds.push_back(h); };
  pc::playMusic("MB");
  gs().shipsLeft = 2;
  current().bannerTop = 75;
  machine->speaker.passBegins(host->now());
  playEnemyShotJingle();
  playMissileJingle();  // waits for the enemy's first note
  pc::pause(5000);
  const pc::Micros start = host->now();
  EXPECT_EQ(transferOf([] { runOutOfFuel(); }), Entry::SetUpPlayfield);
  const pc::Micros cleared = host->now();
  machine->speaker.finish();
  int clicks = 0, jingles = 0;
  for (const auto& h : heardSounds) {
    if (h.tag.kind == pc::SoundKind::Click) {
      ++clicks;
      EXPECT_GE(h.called, start);
      EXPECT_LE(h.firstSound - h.called, 75'000) << "the click at " << h.called;
      EXPECT_LT(h.firstSound, cleared) << "the message is still there";
    } else if (h.tag.kind == pc::SoundKind::Jingle) {
      ++jingles;
      EXPECT_GE(h.notesSounded, 1) << h.tag.name;
    }
  }
  EXPECT_EQ(clicks, 14);
  EXPECT_EQ(jingles, 2);
}
