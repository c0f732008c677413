// The window's clock without a window: the whole game on a PacedHost whose wall clock is
// virtual, with keys, pauses and stalls at wall times. The keys it stamps, written as a key
// script, replay bit for bit on the headless host (trace, sound, screen); a pause leaves the
// trace unchanged but shifted by its length on the wall clock.
#include "host/paced_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/pacing.h"
#include "host/headless_host.h"
#include "key_stamp_contract.h"
#include "platform/render.h"
#include "replay/key_script.h"
#include "replay/trace.h"
#include "test_files.h"

namespace {

using pc::Micros;

constexpr Micros kSecond = 1000000;
constexpr int kClock = 21 * 3600 + 59 * 60 + 58;  // a reseed close to a minute's turn

struct WallEvent {
  enum Kind { Key, Pause, Resume, Stall, FocusLost, End, RewindDown, RewindUp };
  Micros wall;
  Kind kind;
  int key = 0;
  bool down = true;
  Micros stall = 0;  // Stall: the process stops this long
};

WallEvent key(double seconds, int k, bool down) {
  return {static_cast<Micros>(seconds * kSecond), WallEvent::Key, k, down};
}
WallEvent at(double seconds, WallEvent::Kind kind, Micros stall = 0) {
  return {static_cast<Micros>(seconds * kSecond), kind, 0, true, stall};
}

// The host with its wall clock moved by the test: a rest jumps to the next thing that
// happens, and the game takes no wall time of its own except in a stall.
class VirtualWall : public host::PacedHost {
 public:
  VirtualWall(int clockStart, std::vector<WallEvent> events)
      : PacedHost(clockStart), events_(std::move(events)) {}

  void attachScreen(const pc::Screen& screen) override {
    screen_ = &screen;
    watchScreen(screen);
  }
  void sound(const pc::ToneSegment& segment) override { timeline.push_back(segment); }
  Micros wall() const { return wall_; }

  std::vector<pc::ToneSegment> timeline;
  std::vector<std::string> stepsShown;  // the text dumps of the rewind's pictures
  std::vector<Micros> handedOverAt;     // the clock where the player took over
  std::string takenOver;                // the game's screen when the player last took over
  Micros lastMark = -1;                 // the rewind's last mark then

 protected:
  Micros wallNow() const override { return wall_; }
  void takeEvents() override {
    while (next_ < events_.size() && events_[next_].wall <= wall_) apply(events_[next_++]);
  }
  void showRewind(const pc::Screen* picture) override {
    if (picture != nullptr) stepsShown.push_back(pc::textDump(*picture));
  }
  void handedOver() override {
    handedOverAt.push_back(liveTime());
    takenOver = pc::textDump(*screen_);
    lastMark = tape().empty() ? -1 : tape().last().time;
  }
  void rest(Micros until) override {
    Micros next = next_ < events_.size() ? events_[next_].wall : pc::kNever;
    Micros to = std::min(until, next);
    if (to == pc::kNever) {
      endRun();  // nothing will ever happen again
      return;
    }
    wall_ = std::max(wall_, to);
  }

 private:
  void apply(const WallEvent& e) {
    switch (e.kind) {
      case WallEvent::Key:
        playerKey(e.key, e.down);
        break;
      case WallEvent::Pause:
        pause();
        break;
      case WallEvent::Resume:
        resume();
        break;
      case WallEvent::Stall:
        wall_ += e.stall;
        break;
      case WallEvent::FocusLost:
        releaseAll();
        break;
      case WallEvent::End:
        endRun();
        break;
      case WallEvent::RewindDown:
      case WallEvent::RewindUp:
        rewindKey(e.kind == WallEvent::RewindDown);
        break;
    }
  }

  std::vector<WallEvent> events_;
  size_t next_ = 0;
  Micros wall_ = 0;
  const pc::Screen* screen_ = nullptr;
};

struct Outcome {
  std::string trace;   // the runner's trace, times on the game's clock
  Trace wallTrace;     // the same with each pass's time on the wall clock
  std::string screen;  // the text dump of the last screen
  Micros end = 0;      // the game's time at the end
};

// The whole program from start-up on `host`, traced with the runner's writer; `wall` tells
// the wall clock's time at a pass.
Outcome play(pc::Host& host, const ScratchDir& dir, const std::function<Micros()>& wall) {
  replay::TraceWriter trace, wallTrace;
  std::string error;
  EXPECT_TRUE(trace.open(dir.file("trace.tsv"), error)) << error;
  EXPECT_TRUE(wallTrace.open(dir.file("wall.tsv"), error)) << error;
  Outcome o;
  for (bool again = true; again;) {
    again = false;
    game::Game game(host);
    game.onPass = [&](const game::PassEvent& pass) {
      trace.writePass(pass);
      wallTrace.writePass(game::PassEvent{pass.loop, pass.fresh, wall(), pass.game});
    };
    try {
      game::startUp();
    } catch (const pc::RunEnded&) {
    } catch (const host::RunRestarts&) {
      // rewound: the run starts again and catches up, and so do the traces
      again = true;
      EXPECT_TRUE(trace.open(dir.file("trace.tsv"), error)) << error;
      EXPECT_TRUE(wallTrace.open(dir.file("wall.tsv"), error)) << error;
      continue;
    }
    o.screen = pc::textDump(game.machine.screen);
  }
  EXPECT_TRUE(trace.commit(error)) << error;
  EXPECT_TRUE(wallTrace.commit(error)) << error;
  o.trace = readFile(dir.file("trace.tsv"));
  o.wallTrace = readTrace(dir.file("wall.tsv"));
  o.end = host.now();
  return o;
}

// The stretch of play for rewinding, as the window program tells it: a level of a game.
long stretchOfPlay() {
  const game::GameState& s = game::current().state;
  return s.shipsLeft == -1 || s.level < 1 ? -1 : static_cast<long>(s.level);
}

// A window's run: the game on the virtual wall with `events`, or replaying `replay`.
Outcome windowRun(const std::vector<WallEvent>& events, std::string* script = nullptr,
                  std::vector<pc::ToneSegment>* timeline = nullptr,
                  const std::string& replay = "") {
  ScratchDir dir;
  VirtualWall host(kClock, events);
  host.setStretch(stretchOfPlay);
  if (!replay.empty()) {
    std::vector<pc::KeyEvent> keys;
    std::string error;
    replay::ScriptSettings settings;
    EXPECT_TRUE(replay::parseKeyScript(replay, keys, error, &settings)) << error;
    host.replay(keys, settings.until.value_or(pc::kNever));
  }
  Outcome o = play(host, dir, [&host] { return host.wall(); });
  if (script != nullptr) *script = replay::formatKeyScript(host.keys(), kClock, o.end);
  if (timeline != nullptr) *timeline = host.timeline;
  return o;
}

// The same script on the headless host, as quastrell-run --keys plays it.
Outcome headlessRun(const std::string& script, std::vector<pc::ToneSegment>* timeline = nullptr) {
  std::vector<pc::KeyEvent> keys;
  std::string error;
  replay::ScriptSettings settings;
  EXPECT_TRUE(replay::parseKeyScript(script, keys, error, &settings)) << error;
  host::HeadlessHost host(settings.clockStart.value_or(0), settings.until.value_or(pc::kNever));
  for (const pc::KeyEvent& k : keys) host.addKey(k);
  ScratchDir dir;
  Outcome o = play(host, dir, [&host] { return host.now(); });
  if (timeline != nullptr) *timeline = host.timeline();
  return o;
}

bool sameSound(const std::vector<pc::ToneSegment>& a, const std::vector<pc::ToneSegment>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const pc::ToneSegment& x, const pc::ToneSegment& y) {
                      return x.start == y.start && x.end == y.end && x.hz == y.hz;
                    });
}

// A player's session: the instructions, the title's P, then the ship moved and fired.
std::vector<WallEvent> session(double shift = 0, double from = 1e9) {
  std::vector<WallEvent> e = {key(0.31, ' ', true),
                              key(0.42, ' ', false),
                              key(14.0, 'p', true),
                              key(14.1, 'p', false),
                              key(21.0, pc::kKeyPad0 + 4, true),
                              key(22.3, pc::kKeyPad0 + 4, false),
                              key(22.5, '8', true),
                              key(22.55, '8', false),
                              key(23.0, pc::kKeyRight, true),
                              key(24.1, '8', true),
                              key(24.2, '8', false),
                              key(25.0, pc::kKeyRight, false),
                              key(26.0, '8', true),
                              key(27.5, '8', false),
                              at(32.0, WallEvent::End)};
  for (WallEvent& w : e) {
    if (w.wall >= static_cast<Micros>(from * kSecond))
      w.wall += static_cast<Micros>(shift * kSecond);
  }
  return e;
}

TEST(PacedHostTest, TheKeysOfAWindowRunReplayBitForBitHeadless) {
  std::string script;
  std::vector<pc::ToneSegment> windowSound, headlessSound;
  Outcome window = windowRun(session(), &script, &windowSound);
  ASSERT_GT(window.trace.size(), 10000u) << "too few passes of play " << window.end << "\n"
                                         << script;
  EXPECT_NE(script.find("clock 21:59:58\n"), std::string::npos) << script;
  Outcome headless = headlessRun(script, &headlessSound);
  EXPECT_TRUE(headless.trace == window.trace);
  EXPECT_EQ(headless.screen, window.screen);
  EXPECT_EQ(headless.end, window.end);
  EXPECT_TRUE(sameSound(headlessSound, windowSound));
  EXPECT_GT(windowSound.size(), 100u);
}

TEST(PacedHostTest, APausedStretchLeavesTheTraceUnchangedButShifted) {
  Outcome plain = windowRun(session());
  // Paused from 25.5 s to 30.5 s on the wall clock (no key is held then); every later key
  // comes 5 s later.
  std::vector<WallEvent> events = session(5, 25.5);
  events.push_back(at(25.5, WallEvent::Pause));
  events.push_back(at(30.5, WallEvent::Resume));
  std::stable_sort(events.begin(), events.end(),
                   [](const WallEvent& a, const WallEvent& b) { return a.wall < b.wall; });
  Outcome paused = windowRun(events);
  EXPECT_TRUE(paused.trace == plain.trace);  // the game's own clock never saw the pause
  // On the wall clock: the passes before the pause where they were, those after 5 s later.
  const Trace &before = plain.wallTrace, &after = paused.wallTrace;
  ASSERT_EQ(before.passes.size(), after.passes.size());
  int shifted = 0;
  for (size_t i = 0; i < before.passes.size(); ++i) {
    double t = before.number(i, "time_s"), u = after.number(i, "time_s");
    EXPECT_NEAR(u - t, t < 25.5 ? 0 : 5, 0.0015) << i;
    shifted += t >= 25.5 ? 1 : 0;
    for (size_t c = 1; c < before.names.size(); ++c) {
      EXPECT_EQ(before.passes[i][c], after.passes[i][c]) << i << " " << before.names[c];
    }
  }
  EXPECT_GT(shifted, 50);
}

// The window's --replay: the script played on the wall clock gives the run again, and the
// player's own keys meanwhile change nothing.
TEST(PacedHostTest, AReplayInTheWindowIsTheRecordedRun) {
  std::string script;
  Outcome window = windowRun(session(), &script);
  std::vector<WallEvent> meddling = {key(22.0, pc::kKeyPad0 + 6, true),
                                     key(23.0, pc::kKeyPad0 + 6, false), key(24.0, 'e', true),
                                     key(24.1, 'e', false)};
  Outcome replayed = windowRun(meddling, nullptr, nullptr, script);
  EXPECT_TRUE(replayed.trace == window.trace);
  EXPECT_EQ(replayed.screen, window.screen);
  EXPECT_EQ(replayed.end, window.end);
}

// The process stopped for 5 s: the game's clock slips instead of racing to catch up, and the
// run it gives still replays bit for bit.
TEST(PacedHostTest, AStallCostsGameTimeInsteadOfAHurry) {
  std::vector<WallEvent> events = session();
  events.insert(events.begin() + 6, at(22.4, WallEvent::Stall, 5 * kSecond));
  std::string script;
  Outcome stalled = windowRun(events, &script);
  // The run ends at 32 s on the wall clock: the game's clock is 5 s behind it, less the
  // little it may lag before it slips and the rest of the wait the stall fell in.
  EXPECT_LE(stalled.end, 27 * kSecond + host::kMaxLag + 100000);
  EXPECT_GE(stalled.end, 27 * kSecond);
  // After the stall the passes come at the game's pace on the wall clock too: no more than
  // the lag's worth of them at once.
  const long lagsWorth = host::kMaxLag / game::kSpacePassPeriod + 1;
  const Trace& t = stalled.wallTrace;
  int crowded = 0;
  for (size_t i = 1; i < t.passes.size(); ++i) {
    crowded += t.number(i, "time_s") - t.number(i - 1, "time_s") < 0.001 ? 1 : 0;
  }
  EXPECT_GT(crowded, 0);
  EXPECT_LE(crowded, lagsWorth);
  EXPECT_TRUE(headlessRun(script).trace == stalled.trace);
}

// A key tapped at the instructions, which then stand for seconds before the title, is
// recorded as the tap it was (the contract test holds that no game begins), and the
// recording replays the run.
TEST(PacedHostTest, ATapWhileTheGameWaitsIsRecordedAsATap) {
  std::string script;
  Outcome window =
      windowRun({key(1.0, 'p', true), key(1.06, 'p', false), at(12.0, WallEvent::End)}, &script);
  EXPECT_NE(script.find("\n1.000000-1.060000 p\n"), std::string::npos) << script;
  EXPECT_TRUE(window.wallTrace.passes.empty()) << "a game began";
  EXPECT_TRUE(headlessRun(script).trace == window.trace);
}

// While paused the clock stands: waits do not end, keys held go up, new keys are not taken.
// Quitting while paused on a slow machine: the wall clock had run well past the game's time
// when the player paused, and the run ends where the player left, which the game plays on to
// (it used to wait for ever there, paused, for a wait whose end the clock had passed).
TEST(PacedHostTest, QuittingWhilePausedFarBehindTheClockEndsWhereThePlayerLeft) {
  VirtualWall host(
      0, {at(1.0, WallEvent::Stall, 100000), at(1.0, WallEvent::Pause), at(1.0, WallEvent::End)});
  host.waitUntil(1 * kSecond);
  host.waitUntil(1 * kSecond + 1000);
  EXPECT_EQ(host.now(), 1 * kSecond + 1000);
  EXPECT_THROW(host.waitUntil(2 * kSecond), pc::RunEnded);
  EXPECT_EQ(host.now(), 1100000);
}

TEST(PacedHostTest, PauseStopsTheClockAndLetsGoOfKeys) {
  VirtualWall host(0, {key(0.1, 'x', true), at(0.2, WallEvent::Pause), key(0.3, 'y', true),
                       key(0.4, 'x', false), at(10.2, WallEvent::Resume)});
  host.waitUntil(1 * kSecond);
  EXPECT_EQ(host.now(), 1 * kSecond);
  EXPECT_EQ(host.wall(), 11 * kSecond);  // paused for 10 s of the wall clock
  ASSERT_EQ(host.keys().size(), 2u);
  EXPECT_EQ(host.keys()[0].key, 'x');
  EXPECT_TRUE(host.keys()[0].down);
  EXPECT_EQ(host.keys()[1].key, 'x');
  EXPECT_FALSE(host.keys()[1].down);
  EXPECT_EQ(host.keys()[1].time, kSecond / 5);  // let go by the pause, when it began
}

// A run kept as its key script and gone on with: the window catches up to where it was left
// and hands it over paused, the clock there; the whole run (kept keys and new) replays bit for
// bit, and its first part is the run that was left.
TEST(PacedHostTest, AResumedRunIsTheWholeRunAndReplaysBitForBit) {
  std::vector<WallEvent> first = session();
  first.resize(9);  // the game left at 23.4 s of the wall, the right arrow held
  first.push_back(at(23.4, WallEvent::End));
  std::string kept;
  Outcome left = windowRun(first, &kept);
  ASSERT_GT(left.wallTrace.passes.size(), 50u);

  ScratchDir dir;
  std::vector<pc::KeyEvent> keys;
  std::string error;
  replay::ScriptSettings settings;
  ASSERT_TRUE(replay::parseKeyScript(kept, keys, error, &settings)) << error;
  VirtualWall host(
      0, {at(2.0, WallEvent::Resume), key(3.0, pc::kKeyLeft, true), key(4.0, pc::kKeyLeft, false),
          key(4.5, '8', true), key(4.6, '8', false), at(8.0, WallEvent::End)});
  host.setStretch(stretchOfPlay);
  host.setClockStart(*settings.clockStart);
  host.catchUp(keys, *settings.until);
  Outcome resumed = play(host, dir, [&host] { return host.wall(); });
  ASSERT_EQ(host.handedOverAt.size(), 1u);
  EXPECT_EQ(host.handedOverAt[0], left.end);
  EXPECT_EQ(host.takenOver, left.screen);
  // The right arrow was held when the game was left: it goes up where the player takes over.
  auto up = std::find_if(host.keys().begin(), host.keys().end(),
                         [](const pc::KeyEvent& k) { return k.key == pc::kKeyRight && !k.down; });
  ASSERT_NE(up, host.keys().end()) << "a key held for ever";
  EXPECT_GE(up->time, left.end);
  EXPECT_EQ(resumed.trace.compare(0, left.trace.size(), left.trace), 0) << "not the run left";
  EXPECT_GT(resumed.trace.size(), left.trace.size() + 5000);
  // Taken over at 0 s of the wall and paused until 2 s: play goes on 6 s more.
  EXPECT_NEAR(static_cast<double>(resumed.end - left.end), 6.0 * kSecond, 1000);
  std::string whole = replay::formatKeyScript(host.keys(), host.clockStart(), resumed.end);
  std::vector<pc::ToneSegment> headlessSound;
  Outcome headless = headlessRun(whole, &headlessSound);
  EXPECT_TRUE(headless.trace == resumed.trace);
  EXPECT_EQ(headless.screen, resumed.screen);
  EXPECT_EQ(headless.end, resumed.end);
  EXPECT_TRUE(sameSound(headlessSound, host.timeline));
}

// Rewinding: held, each 0.1 s of the wall shows the moment a second of game time further back;
// let go, the game goes on from the moment shown, paused there, and what was played after it
// is gone. The rewound run replays bit for bit; rewinding goes no further back than the level.
TEST(PacedHostTest, ARewoundRunGoesOnFromTheMomentShownAndReplaysBitForBit) {
  Outcome plain = windowRun(session());
  struct Case {
    double down, up;  // the rewind key on the wall clock
    int steps;        // pictures shown
  };
  for (Case c : {Case{26.2, 26.45, 3}, Case{24.0, 34.0, 0}}) {
    std::vector<WallEvent> events = session(c.up - c.down + 1, c.down);
    events.push_back(at(c.down, WallEvent::RewindDown));
    events.push_back(at(c.up, WallEvent::RewindUp));
    events.push_back(at(c.up + 1, WallEvent::Resume));
    std::stable_sort(events.begin(), events.end(),
                     [](const WallEvent& a, const WallEvent& b) { return a.wall < b.wall; });
    ScratchDir dir;
    VirtualWall host(kClock, events);
    host.setStretch(stretchOfPlay);
    Outcome rewound = play(host, dir, [&host] { return host.wall(); });
    ASSERT_EQ(host.handedOverAt.size(), 1u) << c.down;
    Micros landed = host.handedOverAt[0];
    if (c.steps > 0) {
      EXPECT_EQ(host.stepsShown.size(), static_cast<size_t>(c.steps));
      // About a second a step, to a wait's start within it.
      EXPECT_NEAR(static_cast<double>(landed), (c.down - c.steps) * kSecond, 0.5 * kSecond);
    } else {
      // Held ten seconds at 24 s: back to the first moment of level 1, never the title.
      EXPECT_GE(landed, 14 * kSecond);
      EXPECT_LE(landed, 17 * kSecond);
    }
    ASSERT_FALSE(host.stepsShown.empty());
    EXPECT_EQ(host.takenOver, host.stepsShown.back()) << "landed elsewhere than shown";
    EXPECT_EQ(host.lastMark, landed) << "the moments after the landing still kept";
    // Up to the moment landed on the trace is the plain run's; after it, another run.
    size_t passesBefore = 0;
    for (size_t i = 0; i < plain.wallTrace.passes.size(); ++i) {
      if (static_cast<double>(plain.wallTrace.number(i, "time_s")) * kSecond <=
          static_cast<double>(landed))
        ++passesBefore;
    }
    if (c.steps > 0) {
      ASSERT_GT(passesBefore, 50u);
    }
    size_t upTo = 0;
    for (size_t n = 0; n <= passesBefore; ++n) upTo = plain.trace.find('\n', upTo) + 1;
    EXPECT_EQ(rewound.trace.compare(0, upTo, plain.trace, 0, upTo), 0);
    EXPECT_FALSE(rewound.trace == plain.trace);
    std::string script = replay::formatKeyScript(host.keys(), kClock, rewound.end);
    EXPECT_EQ(std::count_if(host.keys().begin(), host.keys().end(),
                            [&](const pc::KeyEvent& k) { return k.time > landed && k.down; }),
              std::count_if(events.begin(), events.end(),
                            [&](const WallEvent& w) {
                              return w.kind == WallEvent::Key && w.down &&
                                     w.wall > static_cast<Micros>(c.up * kSecond);
                            }))
        << "keys after the landing that were not played after it\n"
        << script;
    std::vector<pc::ToneSegment> headlessSound;
    Outcome headless = headlessRun(script, &headlessSound);
    EXPECT_TRUE(headless.trace == rewound.trace) << c.down;
    EXPECT_EQ(headless.screen, rewound.screen);
    EXPECT_EQ(headless.end, rewound.end);
  }
}

// A run left at the title's menu, whose tune plays while the menu waits for a key: the
// recording ends where the player left (the game time the wall clock had reached), not where
// the menu began to wait, so that its replay keeps the tune up to that moment.
TEST(PacedHostTest, ARunLeftAtTheTitleMenuEndsWhereThePlayerLeft) {
  std::string script;
  std::vector<pc::ToneSegment> windowSound, headlessSound;
  Outcome window = windowRun({key(0.3, ' ', true), key(0.35, ' ', false), at(9.5, WallEvent::End)},
                             &script, &windowSound);
  EXPECT_EQ(window.end, 9500000);
  EXPECT_NE(script.find("\nuntil 9.500000\n"), std::string::npos) << script;
  Outcome headless = headlessRun(script, &headlessSound);
  EXPECT_EQ(headless.end, window.end);
  EXPECT_EQ(headless.screen, window.screen);
  // The tune sounds in the replay up to the moment the player left.
  Micros heard = 0;
  for (const pc::ToneSegment& t : headlessSound) {
    if (t.hz > 0) heard = std::max(heard, std::min(t.end, headless.end));
  }
  EXPECT_GE(heard, 9490000);
  EXPECT_TRUE(sameSound(headlessSound, windowSound));
}

// The window's host in the key-stamping contract (key_stamp_contract_test.cpp): the player's
// places are the window's keyboard and pads, which both give it playerKey.
class PacedRig : public KeyRig {
 public:
  void keyAt(Micros t, int k, bool down, int) override {
    events_.push_back({t, WallEvent::Key, k, down});
  }
  void focusLostAt(Micros t) override { events_.push_back({t, WallEvent::FocusLost}); }
  void stallAt(Micros t, Micros duration) override {
    events_.push_back({t, WallEvent::Stall, 0, true, duration});
  }
  void endAt(Micros t) override { events_.push_back({t, WallEvent::End}); }
  pc::Host& host() override {
    if (!host_) {
      std::stable_sort(events_.begin(), events_.end(),
                       [](const WallEvent& a, const WallEvent& b) { return a.wall < b.wall; });
      host_ = std::make_unique<VirtualWall>(0, events_);
    }
    return *host_;
  }

 private:
  std::vector<WallEvent> events_;
  std::unique_ptr<VirtualWall> host_;
};

}  // namespace

std::unique_ptr<KeyRig> makePacedRig() { return std::make_unique<PacedRig>(); }
