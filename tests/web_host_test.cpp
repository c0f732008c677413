// The web host over a page of our own making: a real clock that moves when the host sleeps
// (and when the test says so), events at chosen real times, and a record of what the host
// drew and played. The browser itself is checked by tests/web/check_page.py.
#include "host/web/web_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "game/game.h"
#include "game/pacing.h"
#include "host/headless_host.h"
#include "host/web/page.h"
#include "host/web/web_keys.h"
#include "key_stamp_contract.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/screen.h"

namespace {

using host::web::Area;
using host::web::PageEvent;
using host::web::WebHost;

// The screen the game leaves on `host` once its run ends.
pc::Screen screenAtTheEnd(pc::Host& host) {
  game::Game game(host);
  try {
    game::startUp();
  } catch (const pc::RunEnded&) {
  }
  return game.machine.screen;
}

// The screen the headless host ends on for the same keys, its run left at `until`.
pc::Screen replayedScreen(const std::vector<pc::KeyEvent>& keys, pc::Micros until) {
  host::HeadlessHost headless(pc::kNoon, until);
  headless.addKeys(std::vector<pc::KeyEvent>(keys));
  return screenAtTheEnd(headless);
}

class FakePage : public host::web::Page {
 public:
  // `real` is the page's clock, which stands still while paused; `wall` the test's own.
  double realMs() const override { return static_cast<double>(real) / 1000.0; }
  bool paused() const override { return isPaused; }
  // A timer fires a whole number of milliseconds after it was started, as in a browser
  // (with `wholeMilliseconds`; else after `ms` exactly), on the test's own clock.
  int startTimer(double ms) override {
    ++started;
    timers[++timerCount] = wall + (wholeMilliseconds ? static_cast<pc::Micros>(ms) * 1000
                                                     : static_cast<pc::Micros>(ms * 1000));
    return timerCount;
  }
  void cancelTimer(int timer) override { timers.erase(timer); }
  void sleep(int timer) override {
    std::erase_if(timers,
                  [this, timer](const auto& t) { return t.first != timer && t.second <= wall; });
    auto it = timers.find(timer);
    pc::Micros until = it == timers.end() ? wall : it->second;
    sleeps.push_back(static_cast<double>(until - wall) / 1000.0);
    // An event due before the sleep's end wakes the host then.
    while (!due.empty() && due.begin()->first <= until) {
      auto [t, what] = *due.begin();
      due.erase(due.begin());
      pass(t - wall);
      what();
      if (wakes) return;
    }
    pass(until - wall);
    timers.erase(timer);
  }
  void pass(pc::Micros d) {
    if (d <= 0) return;
    wall += d;
    if (!isPaused) real += d;
  }
  bool nextEvent(PageEvent& out) override {
    if (events.empty()) return false;
    out = events.front();
    events.erase(events.begin());
    return true;
  }
  void draw(const std::uint32_t* rgba, int width, int height, const Area& changed) override {
    draws.push_back({real, width, height, changed, rgba[0]});
    pass(drawCost);
  }
  double audioSeconds() const override {
    return audioRunning ? static_cast<double>(real) / 1e6 + 100 + audioShift : -1;
  }
  bool audioStarting() const override { return starting; }
  bool audioThroughPage() const override { return throughPage; }
  bool reduceFlashing() const override { return flashingReduced; }
  void playAudio(const float*, int count, double at, std::int64_t first) override {
    blocks.push_back({count, at, first, real, host != nullptr ? host->now() : 0});
  }
  void restAudio(bool rest) override { rests.push_back(rest); }
  void pauseHere() override {
    isPaused = true;
    ++pausesHere;
  }
  int startSecondsOfDay() const override { return 0; }
  void noteKey(std::int64_t, int, bool) override {}
  void notePass(std::int64_t) override {}
  void noteJump(std::int64_t) override {}
  void noteSleep(std::int64_t, std::int64_t, bool still) override {
    sleepNotes.push_back({still, draws.size(), wall});
  }

  // At the test's time t (as the host sleeps past it), `what` happens.
  void at(pc::Micros t, std::function<void()> what) { due.emplace(t, std::move(what)); }
  void key(PageEvent::Kind kind, const char* code, const char* key) {
    events.push_back(PageEvent{kind, code, key});
  }

  struct Draw {
    pc::Micros real;
    int width, height;
    Area changed;
    std::uint32_t corner;  // the picture's top left pixel: the background
  };
  struct Block {
    int count;
    double at;
    std::int64_t first;
    pc::Micros real;
    pc::Micros game;  // the host's clock when it was sent
  };
  const pc::Host* host = nullptr;  // for the record of blocks
  pc::Micros real = 0;
  pc::Micros wall = 0;
  bool isPaused = false;
  int pausesHere = 0;
  bool wakes = true;
  bool audioRunning = true;
  bool starting = false;
  double audioShift = 0;  // seconds the audio clock is ahead of where the page's puts it
  bool throughPage = false;
  bool flashingReduced = false;
  bool wholeMilliseconds = false;
  std::map<int, pc::Micros> timers;  // when each fires, on the test's clock
  int timerCount = 0;
  int started = 0;
  pc::Micros drawCost = 0;  // how long the page takes over a draw
  std::vector<double> sleeps;
  std::vector<PageEvent> events;
  std::multimap<pc::Micros, std::function<void()>> due;
  std::vector<Draw> draws;
  struct SleepNote {
    bool still;    // the game stands paused with its screen drawn
    size_t draws;  // how many draws had come by then
    pc::Micros wall;
  };
  std::vector<SleepNote> sleepNotes;
  std::vector<Block> blocks;
  std::vector<bool> rests;
};

struct KeyCase {
  const char* code;
  const char* key;
  int expected;
};

TEST(WebKeys, KeypadByWhereOtherKeysByWhatTheyMean) {
  const KeyCase cases[] = {
      {"Numpad4", "ArrowLeft", pc::kKeyPad0 + 4},  // the browser's Num Lock off
      {"Numpad4", "4", pc::kKeyPad0 + 4},
      {"Numpad0", "Insert", pc::kKeyPad0},
      {"Numpad9", "9", pc::kKeyPad0 + 9},
      {"NumpadEnter", "Enter", pc::kKeyEnter},
      {"NumpadDecimal", "Delete", '.'},
      {"NumpadAdd", "+", '+'},
      {"ArrowLeft", "ArrowLeft", pc::kKeyLeft},
      {"ArrowUp", "ArrowUp", pc::kKeyUp},
      {"KeyP", "p", 'p'},
      {"KeyP", "P", 'P'},
      {"KeyQ", "a", 'a'},  // another layout: what the key means
      {"Digit8", "8", '8'},
      {"Digit8", "*", '*'},
      {"Space", " ", ' '},
      {"Enter", "Enter", pc::kKeyEnter},
      {"Escape", "Escape", pc::kKeyEscape},
      {"Backspace", "Backspace", pc::kKeyBackspace},
      {"PageDown", "PageDown", pc::kKeyPageDown},
      {"F1", "F1", pc::kKeyF1},
      {"F12", "F12", pc::kKeyF12},
      {"F13", "F13", 0},
      {"F0", "F0", 0},
      {"ShiftLeft", "Shift", 0},
      {"KeyE", "\xC3\xA9", 0},  // beyond ASCII
      {"Numpad10", "Unidentified", 0},
      {"", "", 0},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(host::web::translateKey(c.code, c.key), c.expected) << c.code << " " << c.key;
  }
}

TEST(WebHost, WaitsMoveTheGamesClockAtOnceAndSleepOnlyWellAhead) {
  FakePage page;
  WebHost host(page, 0);
  host.waitUntil(55000);
  EXPECT_EQ(host.now(), 55000);
  EXPECT_NEAR(static_cast<double>(page.real), 55000,
              1000);  // slept until the page's clock caught up
  // A thousand waits of a millisecond each sleep a few milliseconds at a time, not a
  // thousand times.
  page.sleeps.clear();
  for (int i = 1; i <= 1000; ++i) host.waitUntil(55000 + i * 1000);
  EXPECT_EQ(host.now(), 1055000);
  EXPECT_LE(page.sleeps.size(), 1000000 / host::web::kRunAhead + 1);
  EXPECT_GE(page.sleeps.size(), 1000000 / (host::web::kRunAhead + 1000) - 1);
  EXPECT_LE(host.now() - page.real, host::web::kRunAhead);
}

// On timers of whole milliseconds: a single wait lands within half a millisecond of its
// moment; and passes whose own work and drawing take a steady or a varying time keep an
// even pace once it is known (from the fourth pass): they start on average within 0.15 ms
// of their moments and never more than half a millisecond off, where a timer started as
// each pass ends lands on average a quarter of a millisecond off (taking the nearer whole
// millisecond) or half of one (taking the shorter).
TEST(WebHost, PassesKeepAnEvenPaceOnWholeMillisecondTimers) {
  using game::kSpacePassPeriod;
  {
    FakePage page;
    page.wholeMilliseconds = true;
    WebHost host(page, 0);
    host.waitUntil(55800);
    EXPECT_LE(std::abs(page.real - 55800), 500);
  }
  for (pc::Micros work : {50, 473, 900, -1}) {
    FakePage page;
    page.wholeMilliseconds = true;
    page.drawCost = 150;  // a draw before each sleep: the sleep is reckoned after it
    WebHost host(page, 0);
    pc::Machine machine(host);
    pc::setGraphicsMode();
    pc::Micros worst = 0, total = 0;
    constexpr int kPasses = 150, kKnown = 3;
    for (int i = 1; i <= kPasses; ++i) {
      page.pass(work >= 0 ? work : 200 + (i * 379) % 900);  // the pass's own work
      pc::setPixel(i % 320, 10, 1 + i % 3);
      host.waitUntil(i * kSpacePassPeriod);
      pc::Micros miss = std::abs(page.real - i * kSpacePassPeriod);
      if (i <= kKnown) continue;
      worst = std::max(worst, miss);
      total += miss;
    }
    EXPECT_LE(worst, 500) << "passes of " << work << " us";
    EXPECT_LE(total / (kPasses - kKnown), 150) << "passes of " << work << " us";
  }
}

// Keys during play wake the host early without ending the pace (here one every other
// pass); when the pace ends (the game waits for a key) the timers started for it go.
TEST(WebHost, TimersForThePaceLiveOnlyWhileItLasts) {
  using game::kSpacePassPeriod;
  FakePage page;
  page.wholeMilliseconds = true;
  WebHost host(page, 0);
  pc::Micros total = 0;
  constexpr int kPasses = 100, kKnown = 3;
  for (int i = 1; i <= kPasses; ++i) {
    if (i % 2 == 0) {
      page.at(page.wall + 5000, [&] { page.key(PageEvent::KeyDown, "ArrowLeft", "ArrowLeft"); });
      page.at(page.wall + 15000, [&] { page.key(PageEvent::KeyUp, "ArrowLeft", "ArrowLeft"); });
    }
    page.pass(300);
    host.waitUntil(i * kSpacePassPeriod);
    for (pc::KeyEvent e; host.nextKeyEvent(e);) {
    }
    if (i > kKnown) total += std::abs(page.real - i * kSpacePassPeriod);
    // Two for each of the next moments from each of the last few wake-ups, and no more.
    constexpr int kAhead = host::web::kTimersAhead;
    EXPECT_LE(page.timers.size(), static_cast<size_t>(kAhead * (kAhead + 3))) << "pass " << i;
  }
  EXPECT_LE(total / (kPasses - kKnown), 150);
  // A prompt: the sound of the passes rests, and the timers for the pace go.
  page.at(page.wall + host::web::kAudioRestAfter + 300000,
          [&] { page.key(PageEvent::KeyDown, "KeyP", "p"); });
  host.waitForInput(pc::kNever);
  EXPECT_LE(page.timers.size(), 1u);
}

TEST(WebHost, GivesThePageItsThreadBackEvenWhenTheGameNeverSleeps) {
  FakePage page;
  WebHost host(page, 0);
  // The game computes for 30 ms between waits that do not move the clock.
  for (int i = 0; i < 10; ++i) {
    page.real += 30000;
    host.waitUntil(0);
  }
  EXPECT_GE(page.sleeps.size(), 10u);
}

TEST(WebHost, FarBehindThePageTheClockJumpsAhead) {
  FakePage page;
  WebHost host(page, 0);
  host.waitUntil(10000);
  page.real += 2000000;  // the browser held the page up
  host.waitUntil(20000);
  EXPECT_GE(host.now(), page.real);
  // A small lag is made up by waits that do not sleep.
  page.real = host.now() + host::kMaxLag / 2;
  pc::Micros before = host.now();
  host.waitUntil(before + 1000);
  EXPECT_EQ(host.now(), before + 1000);
}

// A short wait runs the game a little ahead of the page, and the game looks at 402 ms: a key
// that comes before the page's clock is there counts from just after that look. (The rules
// the page shares with the window are key_stamp_contract_test.cpp's.)
TEST(WebHost, AKeyBeforeThePagesClockReachesTheGamesLookCountsFromTheLook) {
  FakePage page;
  WebHost host(page, 0);
  pc::KeyEvent e;
  host.waitUntil(400000);
  host.waitUntil(402000);
  ASSERT_LT(page.real, 402000);
  EXPECT_FALSE(host.nextKeyEvent(e));
  page.at(page.real + 1, [&] { page.key(PageEvent::KeyDown, "KeyX", "x"); });
  host.waitForInput(450000);
  ASSERT_TRUE(host.nextKeyEvent(e));
  EXPECT_EQ(e.time, 402001);
  EXPECT_GE(host.now(), 402001);
  // No key by the deadline: the wait ends there.
  host.waitForInput(450000);
  EXPECT_EQ(host.now(), 450000);
  EXPECT_FALSE(host.nextKeyEvent(e));
}

TEST(WebHost, HeldKeysLetGoWhenThePageLosesTheFocus) {
  FakePage page;
  WebHost host(page, 0);
  page.key(PageEvent::KeyDown, "ArrowLeft", "ArrowLeft");
  page.key(PageEvent::KeyDown, "ArrowLeft", "ArrowLeft");  // the browser's own repeat
  page.key(PageEvent::KeyDown, "Numpad8", "8");
  page.key(PageEvent::KeyUp, "KeyZ", "z");  // pressed before the page had the focus
  page.key(PageEvent::KeyDown, "ShiftLeft", "Shift");
  page.key(PageEvent::FocusLost, "", "");
  page.key(PageEvent::KeyUp, "ArrowLeft", "ArrowLeft");  // already let go
  host.waitUntil(1000);  // each a microsecond after the one before: all there by now
  std::vector<std::pair<int, bool>> got;
  pc::KeyEvent e;
  while (host.nextKeyEvent(e)) got.emplace_back(e.key, e.down);
  ASSERT_EQ(got.size(), 4u);
  std::vector<std::pair<int, bool>> expected = {{pc::kKeyLeft, true},
                                                {pc::kKeyPad0 + 8, true},
                                                {pc::kKeyPad0 + 8, false},
                                                {pc::kKeyLeft, false}};
  std::sort(got.begin() + 2, got.end());
  std::sort(expected.begin() + 2, expected.end());
  EXPECT_EQ(got, expected);
}

TEST(WebHost, WhilePausedTheClockStopsAndTheScreenIsShown) {
  FakePage page;
  WebHost host(page, 0);
  pc::Machine machine(host);
  host.waitUntil(100000);
  pc::setGraphicsMode();
  pc::setPixel(5, 7, 3);
  host.waitUntil(105000);  // drawn now: the next draw is not due for a frame
  pc::setPixel(6, 7, 3);
  page.isPaused = true;
  page.at(5000000, [&] { page.isPaused = false; });
  pc::Micros pausedAt = page.real;
  size_t drawsBefore = page.draws.size(), notesBefore = page.sleepNotes.size();
  host.waitUntil(155000);
  // The game went on only after the pause, where it stopped: its clock and the page's
  // stood still, and the picture was drawn while paused.
  EXPECT_EQ(host.now(), 155000);
  EXPECT_GE(page.wall, 5000000);
  EXPECT_NEAR(static_cast<double>(page.real), 155000, host::web::kRunAhead);
  ASSERT_GT(page.draws.size(), drawsBefore);
  EXPECT_EQ(page.draws[drawsBefore].real, pausedAt);
  // The page was told that the game stood still only once the picture had been drawn, and
  // only while paused.
  int still = 0;
  for (size_t i = notesBefore; i < page.sleepNotes.size(); ++i) {
    const FakePage::SleepNote& n = page.sleepNotes[i];
    if (!n.still) continue;
    ++still;
    EXPECT_GT(n.draws, drawsBefore);
    EXPECT_LT(n.wall, 5000000);
  }
  EXPECT_GT(still, 0);
}

TEST(WebHost, DrawsOnlyWhatChangedAtMostOnceAFrame) {
  FakePage page;
  WebHost host(page, 0);
  pc::Machine machine(host);
  pc::setGraphicsMode();
  host.waitUntil(50000);
  ASSERT_EQ(page.draws.size(), 1u);
  EXPECT_EQ(page.draws[0].changed.width, pc::kScreenWidth);  // the first picture whole
  EXPECT_EQ(page.draws[0].changed.height, pc::kScreenHeight);
  pc::setPixel(10, 20, 1);
  pc::setPixel(30, 21, 2);
  pc::setPixel(100, 150, 3);
  pc::setPixel(319, 150, 1);
  pc::setPixel(0, 199, 2);
  host.waitUntil(100000);
  ASSERT_EQ(page.draws.size(), 4u);  // three runs of rows
  const Area& a = page.draws[1].changed;
  EXPECT_EQ(a.x, 10);
  EXPECT_EQ(a.y, 20);
  EXPECT_EQ(a.width, 21);
  EXPECT_EQ(a.height, 2);
  const Area& b = page.draws[2].changed;
  EXPECT_EQ(b.x, 100);
  EXPECT_EQ(b.y, 150);
  EXPECT_EQ(b.width, 220);  // to the last column
  EXPECT_EQ(b.height, 1);
  const Area& c = page.draws[3].changed;
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 199);  // the last row
  EXPECT_EQ(c.height, 1);
  // Changes a millisecond apart: drawn once a frame at most.
  size_t before = page.draws.size();
  for (int i = 0; i < 200; ++i) {
    pc::setPixel(i, 100, 1 + i % 3);
    host.waitUntil(100000 + (i + 1) * 1000);
  }
  size_t frames = page.draws.size() - before;
  EXPECT_LE(frames, 200000 / host::web::kFrameInterval + 2);
  EXPECT_GE(frames, 200000 / (host::web::kFrameInterval + host::web::kRunAhead) - 2);
  // Nothing changed: nothing drawn.
  before = page.draws.size();
  host.waitUntil(host.now() + 20000);
  host.waitUntil(host.now() + 500000);
  EXPECT_LE(page.draws.size(), before + 1);
}

// Every block follows the one before sample for sample; each is heard kAudioLead after the
// moment it belongs to (the fake's audio clock is its page clock plus 100 s), holds only
// sound the game can no longer change, and reaches the page early enough that the round
// after it may come kAudioLate late.
void expectSoundInOneLineAndInTime(const std::vector<FakePage::Block>& blocks,
                                   pc::Micros lead = host::web::kAudioLead) {
  using host::web::kAudioAhead, host::web::kAudioLate, host::kAudioMargin;
  for (size_t i = 1; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].first, blocks[i - 1].first + blocks[i - 1].count) << "block " << i;
  }
  for (const FakePage::Block& b : blocks) {
    double moment = static_cast<double>(b.first) / host::kSampleRate;
    double end = static_cast<double>(b.first + b.count) / host::kSampleRate;
    EXPECT_NEAR(b.at - 100 - moment, static_cast<double>(lead) / 1e6, 0.002);
    EXPECT_LE(end, static_cast<double>(b.game - kAudioMargin) / 1e6 + 1e-4);
    EXPECT_LE(end, static_cast<double>(b.real + kAudioAhead) / 1e6 + 1e-4);
    EXPECT_GE(b.at - 100 - static_cast<double>(b.real) / 1e6, (kAudioLate - 1000) / 1e6)
        << "at " << b.real;
  }
}

TEST(WebHost, SoundPlaysInOneUnbrokenLineAfterItsMomentAndRestsInSilence) {
  FakePage page;
  WebHost host(page, 0);
  page.host = &host;
  host.sound({0, 1000000, 440});
  host.waitUntil(1000000);
  ASSERT_GT(page.blocks.size(), 10u);
  // While the game waits for a key its clock follows the page's: rounds come more often,
  // each on one timer of its own (no pace to start timers ahead for).
  host.sound({1000000, 1600000, 660});
  int startedBefore = page.started;
  size_t sleepsBefore = page.sleeps.size();
  host.waitForInput(1500000);
  ASSERT_GT(page.blocks.size(), 40u);
  EXPECT_LE(page.started - startedBefore, static_cast<int>(page.sleeps.size() - sleepsBefore));
  expectSoundInOneLineAndInTime(page.blocks);
  EXPECT_TRUE(page.rests.empty());
  host.waitUntil(1600000 + host::web::kAudioRestAfter + 200000);
  EXPECT_EQ(page.rests, std::vector<bool>{true});
  size_t blocks = page.blocks.size();
  host.waitUntil(host.now() + 1000000);
  EXPECT_EQ(page.blocks.size(), blocks);  // resting: nothing rendered
  host.sound({host.now(), host.now() + 100000, 880});
  EXPECT_EQ(page.rests, (std::vector<bool>{true, false}));
}

// In play the game runs a pass ahead of the page's clock and then waits: the sound and the
// picture of a pass go to the page as it waits, so the host wakes once a pass, not once for
// each of them.
TEST(WebHost, InPlayTheHostWakesOnceAPass) {
  FakePage page;
  WebHost host(page, 0);
  page.host = &host;
  pc::Machine machine(host);
  pc::setGraphicsMode();
  host.sound({0, 3000000, 120});  // the hum
  constexpr int kPasses = 100;
  for (int i = 1; i <= kPasses; ++i) {
    pc::setPixel(i, 50, 1 + i % 3);
    page.pass(1000);  // the pass's own work
    host.waitUntil(i * game::kSpacePassPeriod);
  }
  EXPECT_LE(page.sleeps.size(), static_cast<size_t>(kPasses) + 3);
  EXPECT_GE(page.draws.size(), static_cast<size_t>(kPasses) - 1);
  EXPECT_GE(page.blocks.size(), static_cast<size_t>(kPasses) - 3);
  expectSoundInOneLineAndInTime(page.blocks);
}

TEST(WebHost, SoundThatCouldOnlyPlayLateAfterAStallGoesUnheard) {
  FakePage page;
  WebHost host(page, 0);
  host.sound({0, 3000000, 440});
  host.waitUntil(500000);
  size_t before = page.blocks.size();
  page.real += 1000000;  // the browser held the page up for a second
  host.waitUntil(host.now() + 100000);
  ASSERT_GT(page.blocks.size(), before);
  std::int64_t rendered = 0;
  for (size_t i = before; i < page.blocks.size(); ++i) {
    const FakePage::Block& b = page.blocks[i];
    EXPECT_GE(b.at - 100, static_cast<double>(b.real) / 1e6) << "block " << i << " came late";
    rendered += b.count;
  }
  EXPECT_LT(rendered, std::int64_t{300000} * host::kSampleRate / 1000000);
}

TEST(WebHost, NoAudioRunningNothingPlaysAndTheSoundDoesNotPileUp) {
  FakePage page;
  page.audioRunning = false;
  WebHost host(page, 0);
  for (int i = 0; i < 100; ++i) {
    host.sound({i * 10000, (i + 1) * 10000, 440});
    host.waitUntil((i + 1) * 10000);
  }
  EXPECT_TRUE(page.blocks.empty());
  page.audioRunning = true;  // the first key let the audio start
  host.waitUntil(host.now() + 100000);
  ASSERT_FALSE(page.blocks.empty());
  // The sound starts from about now, not from the start of the run.
  EXPECT_GT(page.blocks.front().first, std::int64_t{900000} * host::kSampleRate / 1000000);
}

// Without an audio worklet the blocks go through the page's own thread: a longer lead.
TEST(WebHost, ThroughThePageTheSoundHasALongerLead) {
  FakePage page;
  page.throughPage = true;
  WebHost host(page, 0);
  page.host = &host;
  host.sound({0, 1000000, 440});
  host.waitUntil(1000000);
  ASSERT_GE(page.blocks.size(), 10u);
  expectSoundInOneLineAndInTime(page.blocks, host::web::kPageAudioLead);
}

// The audio runs some time after it is asked to (a first key, a resume after a silence or a
// pause): the sound made meanwhile is kept and heard whole, from its first sample, never at
// a moment already past; after the next silence the sound is back at its moment.
TEST(WebHost, SoundMadeWhileTheAudioStartsIsHeardWholeAndThenBackOnTime) {
  FakePage page;
  page.audioRunning = false;
  page.starting = true;
  WebHost host(page, 0);
  page.host = &host;
  host.sound({100000, 400000, 440});  // a click, while the audio starts
  page.at(180000, [&] { page.audioRunning = true; });
  host.waitUntil(700000);
  host.sound({800000, 1000000, 660});  // after a silence
  host.waitUntil(1200000);
  const auto& blocks = page.blocks;
  ASSERT_GT(blocks.size(), 10u);
  EXPECT_LE(blocks.front().first, std::int64_t{100000} * host::kSampleRate / 1000000);
  for (size_t i = 1; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].first, blocks[i - 1].first + blocks[i - 1].count) << "block " << i;
  }
  for (const FakePage::Block& b : blocks) {
    EXPECT_GE(b.at - 100, static_cast<double>(b.real) / 1e6) << "placed in the past at " << b.real;
  }
  const FakePage::Block& later = *std::find_if(blocks.begin(), blocks.end(), [](const auto& b) {
    return b.first >= std::int64_t{800000} * host::kSampleRate / 1000000;
  });
  double moment = static_cast<double>(later.first) / host::kSampleRate;
  EXPECT_NEAR(later.at - 100 - moment, host::web::kAudioLead / 1e6, 0.002);
}

// Back from a pause the audio clock may stand a little ahead of where the page's clock puts
// it (the two stop and start a few milliseconds apart): the sound goes on from where it
// stopped, a little later, no sample of it skipped and none placed in the past.
TEST(WebHost, AudioClockALittleAheadAfterAPauseSkipsNothing) {
  FakePage page;
  WebHost host(page, 0);
  page.host = &host;
  host.sound({0, 2000000, 440});
  host.waitUntil(500000);
  page.audioShift = 0.02;
  host.waitUntil(1000000);
  const auto& blocks = page.blocks;
  ASSERT_GT(blocks.size(), 10u);
  for (size_t i = 1; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].first, blocks[i - 1].first + blocks[i - 1].count) << "block " << i;
  }
  for (const FakePage::Block& b : blocks) {
    EXPECT_GE(b.at - 100 - page.audioShift, static_cast<double>(b.real) / 1e6 - 0.02 + 1e-9)
        << "placed in the past at " << b.real;
  }
}

// Reduced flashing: a background changing every 50 ms is shown changing at most three times
// a second, and changes held back are shown once they may be; without it, each is shown.
TEST(WebHost, ReducedFlashingHoldsTheBackgroundAsTheWindowDoes) {
  for (bool reduced : {false, true}) {
    FakePage page;
    page.flashingReduced = reduced;
    WebHost host(page, 0);
    pc::Machine machine(host);
    pc::setGraphicsMode();
    for (int i = 1; i <= 40; ++i) {
      pc::setPalette(i % 2 == 0 ? 0 : 4);
      host.waitUntil(i * 50000);
    }
    pc::setPalette(4);
    host.waitUntil(host.now() + 1000000);
    std::vector<pc::Micros> changes;
    for (size_t i = 1; i < page.draws.size(); ++i) {
      if (page.draws[i].corner != page.draws[i - 1].corner) changes.push_back(page.draws[i].real);
    }
    ASSERT_FALSE(changes.empty());
    // The first and the last colour are both the one set last: held back, it is shown.
    EXPECT_EQ(page.draws.back().corner, page.draws.front().corner);
    if (!reduced) {
      EXPECT_GE(changes.size(), 35u);
      continue;
    }
    for (size_t i = 1; i < changes.size(); ++i) {
      EXPECT_GE(changes[i] - changes[i - 1], host::kMinFlashGap) << "change " << i;
    }
  }
}

// A key script replayed: its keys reach the game at their times as the page's clock comes to
// them, the player's keys do not, the run ends at its end, and the run's record is its keys.
TEST(WebHost, AReplayPlaysTheScriptsKeysOnThePagesClockAndEnds) {
  FakePage page;
  WebHost host(page, 0);
  std::vector<pc::KeyEvent> script = {{500000, 'p', true}, {600000, 'p', false}};
  host.replay(script, 2000000);
  page.at(100000, [&] { page.key(PageEvent::KeyDown, "KeyX", "x"); });
  host.waitForInput(pc::kNever);
  EXPECT_EQ(host.now(), 500000);
  EXPECT_GE(page.real, 500000 - host::web::kRunAhead);
  pc::KeyEvent e;
  ASSERT_TRUE(host.nextKeyEvent(e));
  EXPECT_EQ(e.key, 'p');
  host.waitForInput(pc::kNever);
  ASSERT_TRUE(host.nextKeyEvent(e));
  EXPECT_EQ(host.now(), 600000);
  EXPECT_FALSE(host.nextKeyEvent(e));  // no x
  EXPECT_THROW(host.waitUntil(3000000), pc::RunEnded);
  EXPECT_EQ(host.now(), 2000000);
  ASSERT_EQ(host.keys().size(), 2u);
  EXPECT_EQ(host.keys()[1].time, 600000);
  // Without an until line, a wait for a key that the script no longer has ends the run.
  FakePage other;
  WebHost again(other, 0);
  again.replay({{100000, 'p', true}, {200000, 'p', false}}, pc::kNever);
  again.waitForInput(pc::kNever);
  ASSERT_TRUE(again.nextKeyEvent(e));
  again.waitForInput(pc::kNever);
  ASSERT_TRUE(again.nextKeyEvent(e));
  EXPECT_THROW(again.waitForInput(pc::kNever), pc::RunEnded);
}

// A run kept from a visit left in the middle: played at once up to its moment, neither drawn
// nor heard, then handed to the player there, paused, with the keys held there let go; the
// player's keys come after it, on a clock that goes on from the moment left.
TEST(WebHost, AResumedRunCatchesUpUnseenAndHandsOverPausedWhereItWasLeft) {
  FakePage page;
  WebHost host(page, 0);
  page.host = &host;
  pc::Machine machine(host);
  pc::setGraphicsMode();
  const pc::Micros at = 60000000;  // a minute in
  host.catchUp({{1000000, 'p', true},
                {1100000, 'p', false},
                {59000000, pc::kKeyLeft, true},
                {61000000, pc::kKeyLeft, false}},
               at);
  pc::KeyEvent e;
  std::vector<pc::KeyEvent> got;
  for (pc::Micros t = 0; t + 27500 <= at; t += 27500) {
    host.sound({t, t + 20000, 440});
    pc::setPixel(static_cast<int>(t / 27500 % 320), 0, 3);
    host.waitUntil(t + 27500);
    while (host.nextKeyEvent(e)) got.push_back(e);
  }
  EXPECT_TRUE(host.catchingUp());
  EXPECT_EQ(page.real, 0);  // at once
  EXPECT_TRUE(page.draws.empty());
  EXPECT_TRUE(page.blocks.empty());
  EXPECT_EQ(page.pausesHere, 0);
  ASSERT_EQ(got.size(), 3u);  // the left key held at the moment left is still down
  // The next wait goes past the moment: handed over, paused; the clock goes on from there.
  page.at(3000000, [&] { page.isPaused = false; });
  page.at(3500000, [&] { page.key(PageEvent::KeyDown, "KeyX", "x"); });
  host.sound({at - 5000, at + 300000, 440});
  host.waitUntil(at + 27500);
  EXPECT_FALSE(host.catchingUp());
  EXPECT_EQ(page.pausesHere, 1);
  EXPECT_GE(page.wall, 3000000);
  while (host.nextKeyEvent(e)) got.push_back(e);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3].key, pc::kKeyLeft);
  EXPECT_FALSE(got[3].down);
  EXPECT_GE(got[3].time, at);
  EXPECT_LE(got[3].time, at + 27500);
  host.waitForInput(at + 2000000);
  ASSERT_TRUE(host.nextKeyEvent(e));
  EXPECT_EQ(e.key, 'x');
  EXPECT_GT(e.time, at + 27500);
  EXPECT_LT(e.time, at + 1000000);
  // The run is the kept keys up to the moment, then the player's; the later kept key is gone.
  ASSERT_EQ(host.keys().size(), 5u);
  EXPECT_EQ(host.keys()[3].time, got[3].time);
  // Drawn and heard from the moment left only.
  EXPECT_FALSE(page.draws.empty());
  ASSERT_FALSE(page.blocks.empty());
  EXPECT_GE(page.blocks.front().first, at * 48 / 1000);
}

// The real game, left in the middle of play and resumed: caught up at once, handed over
// paused at the moment left, and the whole run (kept keys, then the player's) ends on the
// headless host's screen for the same keys.
TEST(WebHost, TheGameResumedGoesOnAsTheHeadlessRunOfItsKeys) {
  FakePage page;
  WebHost host(page, pc::kNoon);
  page.host = &host;
  const pc::Micros at = 14878832;
  host.catchUp({{787800, ' ', true},
                {796300, ' ', false},
                {5941100, 'p', true},
                {5948800, 'p', false},
                {13000000, pc::kKeyLeft, true}},
               at);
  page.at(2000000, [&] { page.isPaused = false; });
  page.at(2500000, [&] { page.key(PageEvent::KeyDown, "ArrowRight", "ArrowRight"); });
  page.at(3000000, [&] { page.key(PageEvent::KeyUp, "ArrowRight", "ArrowRight"); });
  page.at(4000000, [] { throw pc::RunEnded{}; });
  pc::Screen left = screenAtTheEnd(host);
  EXPECT_EQ(page.pausesHere, 1);
  ASSERT_GT(host.now(), at + 1000000);
  // The run was left in the wait to now().
  EXPECT_EQ(left.pixels(), replayedScreen(host.keys(), host.now() - 1).pixels());
}

// The real game rewound twice with Backspace held: a few steps back (the arrow pressed after
// the moment shown is dropped), then longer than the level has lasted (back to its start, no
// further: P is kept). Each landing is handed over paused, and the run ends on the headless
// host's screen for its keys.
TEST(WebHost, RewindingGoesOnFromTheMomentShownNoFurtherBackThanTheLevel) {
  FakePage page;
  WebHost host(page, pc::kNoon);
  page.host = &host;
  host.stretch = [] {
    const game::GameState& s = game::current().state;
    return s.shipsLeft == -1 || s.level < 1 ? -1L : static_cast<long>(s.level);
  };
  auto press = [&](pc::Micros t, pc::Micros up, const char* code, const char* key) {
    page.at(t, [&page, code, key] { page.key(PageEvent::KeyDown, code, key); });
    page.at(up, [&page, code, key] { page.key(PageEvent::KeyUp, code, key); });
  };
  press(787800, 796300, "Space", " ");
  press(5941100, 5948800, "KeyP", "p");
  press(13000000, 15000000, "ArrowLeft", "ArrowLeft");
  press(16000000, 16350000, "Backspace", "Backspace");
  page.at(17500000, [&] { page.isPaused = false; });
  press(18000000, 18500000, "ArrowRight", "ArrowRight");
  pc::Micros rightAt = 0;
  page.at(19000000, [&] { rightAt = host.keys().back().time; });
  press(20000000, 23000000, "Backspace", "Backspace");
  page.at(24000000, [&] { page.isPaused = false; });
  page.at(26000000, [] { throw pc::RunEnded{}; });
  pc::Screen left;
  int restarts = 0;
  for (bool again = true; again;) {
    again = false;
    game::Game game(host);
    try {
      game::startUp();
    } catch (const pc::RunEnded&) {
      if ((again = host.takeRestart())) {
        ++restarts;
        continue;
      }
    }
    left = game.machine.screen;
    EXPECT_GE(game.state.level, 1);
  }
  EXPECT_EQ(restarts, 2);
  EXPECT_EQ(page.pausesHere, 2);
  std::vector<int> pressed;
  for (const pc::KeyEvent& k : host.keys())
    if (k.down) pressed.push_back(k.key);
  EXPECT_EQ(pressed, (std::vector<int>{' ', 'p'}));
  EXPECT_GT(rightAt, 0);
  EXPECT_EQ(left.pixels(), replayedScreen(host.keys(), host.now() - 1).pixels());
}

TEST(WebHost, TimeOfDayFollowsTheGamesClock) {
  FakePage page;
  WebHost host(page, 86399);
  EXPECT_EQ(host.timeOfDay(), 86399);
  host.waitUntil(1500000);
  EXPECT_EQ(host.timeOfDay(), 0);
}

// The page's host in the key-stamping contract (key_stamp_contract_test.cpp): the player's two
// places are two keys of one meaning (a letter where two layouts put it).
class WebRig : public KeyRig {
 public:
  void keyAt(pc::Micros t, int k, bool down, int place) override {
    std::string code = place == 0 ? std::string("Key") + static_cast<char>(std::toupper(k))
                                  : std::string("IntlBackslash");
    std::string key(1, static_cast<char>(k));
    at(t, [this, down, code, key] {
      page_.key(down ? PageEvent::KeyDown : PageEvent::KeyUp, code.c_str(), key.c_str());
    });
  }
  void focusLostAt(pc::Micros t) override {
    at(t, [this] { page_.key(PageEvent::FocusLost, "", ""); });
  }
  // What was due while the page stood still comes as it goes on.
  void stallAt(pc::Micros t, pc::Micros duration) override {
    at(t, [this, duration] {
      page_.pass(duration);
      while (!page_.due.empty() && page_.due.begin()->first <= page_.wall) {
        auto what = page_.due.begin()->second;
        page_.due.erase(page_.due.begin());
        what();
      }
    });
  }
  void endAt(pc::Micros t) override {
    at(t, [] { throw pc::RunEnded{}; });
  }
  pc::Host& host() override {
    if (!host_) {
      // What happens at one moment reaches the page together, as the browser's events of one
      // moment do.
      for (auto& [t, actions] : actions_) {
        page_.at(t, [actions = std::move(actions)] {
          for (const auto& what : actions) what();
        });
      }
      host_ = std::make_unique<WebHost>(page_, 0);
    }
    return *host_;
  }

 private:
  void at(pc::Micros t, std::function<void()> what) { actions_[t].push_back(std::move(what)); }

  std::map<pc::Micros, std::vector<std::function<void()>>> actions_;
  FakePage page_;
  std::unique_ptr<WebHost> host_;
};

}  // namespace

std::unique_ptr<KeyRig> makeWebRig() { return std::make_unique<WebRig>(); }
