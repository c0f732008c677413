// The one voice as the player hears it in the game: shots of one pass, the title tune and the
// banner after P, and the victory tune at its prompt.
#include <algorithm>
#include <vector>

#include "base_fixture.h"
#include "game/pacing.h"
#include "game/space/space.h"
#include "game/status/status.h"
#include "sound_view.h"

using namespace game;

namespace {

constexpr pc::Micros kNote = 72500;  // a sixteenth at T200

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

// A bomb dropped in the pass the player fires: both are heard, the bomb's first two notes
// and then the player's shot, whole.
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
  EXPECT_EQ(ofThePass[0].notesSounded, 2) << "cut by the missile after its first two notes";
  EXPECT_STREQ(ofThePass[1].tag.name, "missile");
  EXPECT_GE(ofThePass[1].notesSounded, 2);
  std::vector<pc::Speaker::MusicCall> calls;
  for (const auto& call : music.of(pc::SoundKind::Jingle)) {
    if (call.called == passStart) calls.push_back(call);
  }
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].firstNote, calls[0].firstNote + 2 * kNote);
  // The bomb's C and E of octave 2, then the missile's D and D sharp of octave 1.
  const auto notes = notesBetween(host->timeline(), passStart, calls[1].firstNote + 2 * kNote);
  EXPECT_EQ(notes, (std::vector<double>{262, 330, 147, 156}));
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

// The victory tune plays whole while the prompt waits for a key, and stops when play goes on.
TEST_F(VoiceTest, TheVictoryTunePlaysWholeAtItsPromptAndEndsWithIt) {
  struct Case {
    pc::Micros keyAfterPrompt;
    bool whole;
  };
  for (const Case& c : {Case{9'000'000, true}, Case{1'000'000, false}}) {
    restartAt(12 * 3600);
    pc::playMusic("MB");  // as the first banner click of the run leaves the speaker
    enter();
    gs().soundOff = kTrue;  // the tune plays all the same
    pc::Micros promptAt = -1;
    // The prompt stands once the tune has been queued: the key is pressed after it.
    machine->speaker.onMusicCall = [&](const pc::Speaker::MusicCall& call) {
      if (call.tag.kind == pc::SoundKind::Tune && promptAt < 0) {
        promptAt = call.called;
        press(' ', promptAt + c.keyAfterPrompt);
      }
    };
    ASSERT_EQ(transferOf([] { runSectorCleared(); }), Entry::SetUpPlayfield);
    ASSERT_GE(promptAt, 0);
    const pc::Micros key = promptAt + c.keyAfterPrompt;
    const auto notes = notesBetween(host->timeline(), promptAt, promptAt + 20'000'000);
    if (c.whole) {
      EXPECT_EQ(notes.size(), 36u);
    } else {
      EXPECT_EQ(notesBetween(host->timeline(), key, promptAt + 20'000'000).size(), 0u);
      EXPECT_LT(notes.size(), 36u);
      EXPECT_LE(machine->speaker.queueEnd(), key);
    }
  }
}
