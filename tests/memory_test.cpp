// Long play: lost ships, cleared waves and phases, game overs and new games, each a transfer
// of control that unwinds to the entry loop. The memory taken stays level after a warm-up,
// and every pass of a loop starts at the same depth of the stack.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>

#include "game/game.h"
#include "game/pacing.h"
#include "host/headless_host.h"
#include "platform/pc.h"
#include "soak/random_keys.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUASTRELL_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUASTRELL_UNDER_SANITIZER 1
#endif
#endif

namespace {

using game::gs;

long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Resident memory and the heap in use (mapped blocks included).
struct Footprint {
  long resident = 0, heap = 0;
  static Footprint now() {
    struct mallinfo2 info = mallinfo2();
    return {residentBytes(), static_cast<long>(info.uordblks + info.hblkhd)};
  }
  bool within(const Footprint& base, long slack) const {
    return resident <= base.resident + slack && heap <= base.heap + slack;
  }
};

// A player who watches the screen: at the start of a pass, with no key waiting, it steers
// under an enemy (in the base assault, under the core, stepping aside from a bomb about to
// land) and fires when lined up. In space it steps aside from what is about to land on it,
// but too late at times, so ships are lost too.
int steer(float x, float slack, int otherwise) {
  if (gs().shipX < x - slack) return '6';
  if (gs().shipX > x + slack) return '4';
  return otherwise;
}

// A key that takes the ship away from something about to land at x (`width` wide).
int dodge(float x, float width) {
  bool over = x > gs().shipX - width && x < gs().shipX + 10;
  if (!over) return 0;
  return x + width / 2 < gs().shipX + 5 ? '6' : '4';
}

int aimInSpace() {
  for (int k = 0; k < static_cast<int>(gs().asteroidCount); ++k) {
    size_t i = static_cast<size_t>(k);
    if (gs().asteroidY[i] > 140) {
      if (int key = dodge(gs().asteroidX[i], 14)) return key;
    }
  }
  if (game::isTrue(gs().enemy1ShotActive) && gs().enemy1ShotY > 150) {
    if (int key = dodge(gs().enemy1ShotX, 2)) return key;
  }
  if (game::isTrue(gs().enemy2ShotActive) && gs().enemy2ShotY > 150) {
    if (int key = dodge(gs().enemy2ShotX, 2)) return key;
  }
  float target = game::isTrue(gs().enemy1Down) ? gs().enemy2X : gs().enemy1X;
  if (!game::isTrue(gs().enemy1Down) && !game::isTrue(gs().enemy2Down) &&
      std::abs(gs().enemy2X - gs().shipX) < std::abs(gs().enemy1X - gs().shipX)) {
    target = gs().enemy2X;
  }
  // The missile starts 5 to the right of the ship and hits within 2 to 8 of the enemy's x.
  return steer(target - 2, 2, game::isTrue(gs().missileActive) ? 0 : '8');
}

int aimAtCore() {
  const game::AssaultState& a = game::current().assault;
  for (const game::BaseGuard* g : {&a.upperGuard, &a.lowerGuard}) {
    bool over = g->bombX > gs().shipX - 8 && g->bombX < gs().shipX + 14;
    if (game::isTrue(g->bombActive) && g->bombY > 120 && over) return g->bombX < 157 ? '6' : '4';
  }
  return steer(157, 2, game::isTrue(a.assaultMissileActive) ? 0 : '8');
}

// The machine, with one more key now and then: pressed and released at once.
class PlayerHost : public host::HeadlessHost {
 public:
  void press(int key) { pressed_ = key; }
  bool nextKeyEvent(pc::KeyEvent& out) override {
    if (HeadlessHost::nextKeyEvent(out)) return true;
    if (pressed_ == 0) return false;
    out = {now(), pressed_ > 0 ? pressed_ : -pressed_, pressed_ > 0};
    pressed_ = pressed_ > 0 ? -pressed_ : 0;  // the release follows the press
    return true;
  }

 private:
  int pressed_ = 0;  // > 0: to be pressed; < 0: to be released
};

void watchAndPlay(game::PassLoop loop, PlayerHost& host, pc::Keyboard& keyboard) {
  if (keyboard.waiting() > 0) return;
  int key = loop == game::PassLoop::Space ? aimInSpace() : aimAtCore();
  if (key != 0) host.press(key);
}

// What a pass shows of the game, to tell from one pass to the next which transfers of
// control came between them.
struct Seen {
  game::PassLoop loop = game::PassLoop::Space;
  bool fresh = false;
  float level = 0, phase = 0, wave = 0, shipsLeft = 0;
  bool enemy1Down = false, enemy2Down = false;

  static Seen now(const game::PassEvent& pass) {
    return {pass.loop,
            pass.fresh,
            gs().level,
            gs().phase,
            gs().waveNumber,
            gs().shipsLeft,
            game::isTrue(gs().enemy1Down),
            game::isTrue(gs().enemy2Down)};
  }
};

// The fewest transfers of control that lead from pass `a` to pass `b`.
long transfersBetween(const Seen& a, const Seen& b) {
  using game::PassLoop;
  // Every fresh playfield is reached by a transfer (from the phase start, a lost ship, the
  // fuel, the sector cleared).
  long n = b.loop == PassLoop::Space && b.fresh ? 1 : 0;
  if (a.shipsLeft == 0 && b.shipsLeft == 3)
    return n + 2;  // game over: to newGame, on to beginPhase
  bool newPhase = a.level != b.level || a.phase != b.phase;
  if (newPhase && a.loop == PassLoop::Space) return n + 1;  // the last kill: on to beginPhase
  // An enemy shot down within its phase: on to the asteroid steps of the pass.
  bool kill = (!a.enemy1Down && b.enemy1Down) || (!a.enemy2Down && b.enemy2Down) || b.wave > a.wave;
  if (kill && n == 0 && b.loop == PassLoop::Space) ++n;
  return n;
}

// One run of the game: from start-up (`level` 0) or a new game at a base level. Ends by
// RunEnded.
void playGame(int level) {
  if (level == 0) {
    game::startUp();
  } else {
    game::startAt(level, 1);
  }
}

// The game as a player who watches the screen plays it, for hours in all: lost ships,
// cleared waves and phases, the base assault, game overs and new games. Runs on fresh
// machines, from start-up or a base level in turn, so that the base assault comes often.
TEST(MemoryTest, LongPlayKeepsMemoryAndStackLevel) {
#ifdef QUASTRELL_UNDER_SANITIZER
  GTEST_SKIP() << "the sanitizers' own bookkeeping grows";
#endif
  constexpr long kPasses = 1'000'000, kTransfers = 100'000;
  constexpr long kPassesPerRun = 100'000, kRunWarmUp = 10'000;
  constexpr long kMegabyte = 1 << 20;
  constexpr int kLevels[] = {0, 4, 8, 12};
  constexpr long kWarmUp = kPassesPerRun * static_cast<long>(std::size(kLevels));  // one of each
  long passes = 0, transfers = 0, basePasses = 0;
  Footprint start, runStart;
  std::array<std::array<std::uintptr_t, 2>, 2> depth{};  // from start-up or not; per loop
  for (int run = 0; passes < kPasses || transfers < kTransfers; ++run) {
    int level = kLevels[static_cast<size_t>(run) % std::size(kLevels)];
    PlayerHost host;
    host.setKeepTimeline(false);
    pc::Micros length = 3 * kPassesPerRun * game::kBasePassPeriod;  // the longer pass
    for (const pc::KeyEvent& e :
         soak::randomKeys(static_cast<unsigned>(run), 0, length, {.play = false}))
      host.addKey(e);
    auto game = std::make_unique<game::Game>(host);
    pc::Machine* machine = &game->machine;
    long jingles = 0;
    machine->speaker.onMusicCall = [&](const pc::Speaker::MusicCall&) { ++jingles; };
    long runPasses = 0;
    Seen last;
    game->onPass = [&](const game::PassEvent& pass) {
      volatile int marker = 0;
      auto here = reinterpret_cast<std::uintptr_t>(&marker);
      std::uintptr_t& first = depth[level == 0][static_cast<size_t>(pass.loop)];
      if (first == 0) first = here;
      // The first failure ends the run.
      auto check = [&](bool ok, const char* what) {
        if (ok) return;
        ADD_FAILURE() << what << " at pass " << passes << ", run " << run << ", after " << transfers
                      << " transfers";
        throw pc::RunEnded{};
      };
      check(here == first, "stack depth changed");
      Seen seen = Seen::now(pass);
      if (runPasses++ > 0) transfers += transfersBetween(last, seen);
      last = seen;
      if (pass.loop == game::PassLoop::Base) ++basePasses;
      ++passes;
      if (runPasses == kRunWarmUp) runStart = Footprint::now();
      if (passes == kWarmUp) start = Footprint::now();
      if (passes % 1000 == 0 && runPasses > kRunWarmUp) {
        check(Footprint::now().within(runStart, kMegabyte), "memory grew in the run");
        if (passes > kWarmUp) check(Footprint::now().within(start, kMegabyte), "memory grew");
      }
      if (runPasses == kPassesPerRun) throw pc::RunEnded{};
      watchAndPlay(pass.loop, host, machine->keyboard);
    };
    EXPECT_THROW(playGame(level), pc::RunEnded);
    ASSERT_EQ(runPasses, kPassesPerRun) << "run " << run << " stopped early";
    EXPECT_TRUE(host.timeline().empty());
    EXPECT_EQ(machine->speaker.musicCalls().size(),
              std::min<long>(jingles, static_cast<long>(pc::kMusicCallsKept)));
  }
  EXPECT_GE(passes, kPasses);
  EXPECT_GE(transfers, kTransfers) << "in " << passes << " passes";
  EXPECT_GT(basePasses, 5'000);
  std::printf(
      "%ld passes, %ld transfers, %ld in the base assault; resident %ld kB after the "
      "warm-up, %ld kB at the end\n",
      passes, transfers, basePasses, start.resident / 1024, residentBytes() / 1024);
}

}  // namespace
