// fight_maker: plays a fight on the virtual machine and writes its keys as a key script, for
// the fights the tests measure the game's pace and sound with.
//
//   fight_maker LEVEL SECONDS > fight.keys
//
// A watching player, one key a pass (dodge what is about to land, else line up under an
// enemy and fire; in the base assault fire whenever it may and dodge the bombs, away from
// the core so that the assault goes on), and a search on top of it: the game is the same
// run for the same keys, so wherever a ship is lost the player tries other keys over the
// passes before, replaying from the start, and keeps the first that lives on. It does the
// same where its missile's jingle would wait behind an enemy's (or hold one up): a player
// fires a pass sooner or later rather than talk over the enemy. The script is the keys of
// the run it found, one line a pass: "T KEY" at the pass's start.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "game/game.h"
#include "host/headless_host.h"

namespace {

enum class Key { None, Left, Right, Fire };

// Passes a player takes to look at a shot that has just been fired (0.16 s in space).
constexpr long kWatchPasses = 6;

constexpr char keyChar(Key k) { return k == Key::Left ? '4' : k == Key::Right ? '6' : '8'; }

// Something about to land: in `passes` passes, on a ship whose x lies from lo to hi.
struct Threat {
  int passes;
  float lo, hi;
};

std::vector<Threat> spaceThreats(const game::GameState& g) {
  std::vector<Threat> out;
  auto shot = [&](float active, float x, float y) {
    if (!game::isTrue(active)) return;
    out.push_back({static_cast<int>((190 - y) / 10) + 1, x - 9, x});
  };
  shot(g.enemy1ShotActive, g.enemy1ShotX, g.enemy1ShotY);
  shot(g.enemy2ShotActive, g.enemy2ShotX, g.enemy2ShotY);
  const float fall = g.asteroidSpeed + 1;
  for (int i = 1; i <= static_cast<int>(g.asteroidCount); ++i) {
    const float x = g.asteroidX[static_cast<size_t>(i)], y = g.asteroidY[static_cast<size_t>(i)];
    out.push_back({static_cast<int>((180 - y) / fall) + 1, x - 13, x + 9});
  }
  return out;
}

std::vector<Threat> baseThreats(const game::AssaultState& a) {
  std::vector<Threat> out;
  for (const game::BaseGuard* guard : {&a.upperGuard, &a.lowerGuard}) {
    if (!game::isTrue(guard->bombActive)) continue;
    out.push_back({static_cast<int>((guard->bombFloor - guard->bombY) / 7) + 1, guard->bombX - 9,
                   guard->bombX});
  }
  return out;
}

// How many of the threats the ship cannot leave in time from x, moving `step` a pass.
int unescapable(const std::vector<Threat>& threats, float x, float step, float minX, float maxX) {
  int n = 0;
  for (const Threat& t : threats) {
    if (x < t.lo || x > t.hi) continue;
    const float room = step * static_cast<float>(t.passes - 1);
    const bool left = t.lo - 1 >= minX && x - (t.lo - 1) <= room;
    const bool right = t.hi + 1 <= maxX && (t.hi + 1) - x <= room;
    n += !left && !right;
  }
  return n;
}

// The move that leaves the fewest threats it cannot escape, staying put when that is as good.
std::optional<Key> dodge(const std::vector<Threat>& threats, float x, float step, float minX,
                         float maxX) {
  const int here = unescapable(threats, x, step, minX, maxX);
  bool threatened = false;
  for (const Threat& t : threats) threatened |= x >= t.lo && x <= t.hi && t.passes <= 12;
  if (!threatened) return std::nullopt;
  Key best = Key::None;
  int bestCount = here;
  for (Key k : {Key::Left, Key::Right}) {
    const float moved = std::clamp(x + (k == Key::Left ? -step : step), minX, maxX);
    const int count = unescapable(threats, moved, step, minX, maxX);
    if (count < bestCount) best = k, bestCount = count;
  }
  if (best != Key::None) return best;
  // Nothing is lost by staying: step out of the nearest window anyway.
  for (const Threat& t : threats) {
    if (x >= t.lo && x <= t.hi) return x - t.lo < t.hi - x ? Key::Left : Key::Right;
  }
  return std::nullopt;
}

// A player looks at a shot that has just been fired before firing again: `watching` is true for
// a few passes after an enemy shot or a bomb appears.
Key spacePolicy(const game::GameState& g, bool watching) {
  if (auto k = dodge(spaceThreats(g), g.shipX, 4, 1, 245)) return *k;
  if (watching) return Key::None;
  // Line up under the nearer living enemy: the missile starts 5 to the right of the ship and
  // hits within 2 to 8 of the enemy's x.
  float target = -1;
  for (auto [x, down] : {std::pair{g.enemy1X, g.enemy1Down}, std::pair{g.enemy2X, g.enemy2Down}}) {
    if (game::isTrue(down)) continue;
    if (target < 0 || std::abs(x - g.shipX) < std::abs(target - g.shipX)) target = x;
  }
  if (target < 0) return Key::None;
  const float want = target - 2;
  if (g.shipX < want - 2) return Key::Right;
  if (g.shipX > want + 2) return Key::Left;
  if (game::isTrue(g.missileActive)) return Key::None;
  // A rock in the missile's way would only stop it: wait until the way is clear.
  const float missileX = g.shipX + 5;
  for (int i = 1; i <= static_cast<int>(g.asteroidCount); ++i) {
    const float x = g.asteroidX[static_cast<size_t>(i)], y = g.asteroidY[static_cast<size_t>(i)];
    if (missileX + 1 >= x && missileX - 8 <= x + 13 && y + 18 < 180 && y + 18 > target) {
      return Key::None;
    }
  }
  return Key::Fire;
}

Key basePolicy(const game::Game& game, bool watching) {
  const game::GameState& g = game.state;
  if (auto k = dodge(baseThreats(game.assault), g.shipX, 3, 0, 310)) return *k;
  if (watching) return Key::None;
  // Keep clear of the core's columns (x 151 to 164) so that the assault goes on.
  if (g.shipX >= 140 && g.shipX <= 175) return g.shipX < 157 ? Key::Left : Key::Right;
  return Key::Fire;
}

struct StopRun {};

// What one run played: its keys, and the passes that went wrong.
struct Played {
  std::vector<Key> keys;
  std::vector<pc::Micros> times;
  // Passes that went wrong, in order: a ship lost, or a jingle that waited longer than a
  // player would notice for the one before it to sound its first notes.
  std::vector<long> problems;
  // The first problem at pass `from` or later; -1 when none.
  long problemFrom(long from) const {
    for (long p : problems) {
      if (p >= from) return p;
    }
    return -1;
  }
};

// A jingle that waits this long behind another is heard late.
constexpr pc::Micros kLateJingle = 100000;

// One run: the keys of `chosen` for the first passes, the player's own after that, up to the
// game time `until`.
Played play(int level, const std::vector<Key>& chosen, pc::Micros until) {
  host::HeadlessHost host(pc::kNoon, pc::kNever);
  host.setKeepTimeline(false);  // the search replays a fight hundreds of times; no one hears it
  game::Game game(host);
  Played out;
  float ships = 3;
  int shots = 0;            // enemy shots and bombs falling at the last pass
  long lastShotPass = -99;  // when one last appeared
  game.onPass = [&](const game::PassEvent& pass) {
    const long i = static_cast<long>(out.keys.size());
    if (pass.start >= until) throw StopRun{};
    const game::GameState& g = pass.game.state;
    if (g.shipsLeft < ships) out.problems.push_back(i);
    ships = g.shipsLeft;
    const game::AssaultState& a = pass.game.assault;
    const int falling =
        pass.loop == game::PassLoop::Base
            ? game::isTrue(a.upperGuard.bombActive) + game::isTrue(a.lowerGuard.bombActive)
            : game::isTrue(g.enemy1ShotActive) + game::isTrue(g.enemy2ShotActive);
    if (falling > shots) lastShotPass = i;
    shots = falling;
    const bool watching = i - lastShotPass < kWatchPasses;
    const Key key = i < static_cast<long>(chosen.size()) ? chosen[static_cast<size_t>(i)]
                    : pass.loop == game::PassLoop::Base  ? basePolicy(pass.game, watching)
                                                         : spacePolicy(g, watching);
    out.keys.push_back(key);
    out.times.push_back(pass.start);
    if (key != Key::None) {
      host.addKey({pass.start, keyChar(key), true});
      host.addKey({pass.start, keyChar(key), false});
    }
  };
  game.machine.speaker.onMusicCall = [&](const pc::Speaker::MusicCall& call) {
    if (call.tag.kind == pc::SoundKind::Jingle && call.firstNote - call.called > kLateJingle) {
      const long i = static_cast<long>(out.keys.size()) - 1;
      if (out.problems.empty() || out.problems.back() != i) out.problems.push_back(i);
    }
  };
  try {
    game::startAt(level, 1);
  } catch (const StopRun&) {
  } catch (const pc::RunEnded&) {
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fight_maker LEVEL SECONDS > fight.keys\n");
    return 2;
  }
  const int level = std::atoi(argv[1]);
  const double seconds = std::atof(argv[2]);
  if (level < 1 || level > 99 || !(seconds > 0 && seconds < 3600)) {
    std::fprintf(stderr, "fight_maker: a level from 1 to 99 and up to 3600 seconds\n");
    return 2;
  }
  const auto until = static_cast<pc::Micros>(seconds * 1e6);
  constexpr long kWindow = 24;  // passes before a loss whose keys may change
  constexpr int kTries = 400;   // other keys tried there before the loss is taken
  std::mt19937 random(12345);
  std::vector<Key> kept;
  for (;;) {
    Played run = play(level, kept, until);
    const long loss = run.problemFrom(static_cast<long>(kept.size()));
    if (loss < 0) {
      kept = run.keys;
      break;
    }
    const long from = std::max<long>(static_cast<long>(kept.size()), loss - kWindow);
    bool saved = false;
    for (int t = 0; t < kTries && !saved; ++t) {
      std::vector<Key> trial(run.keys.begin(), run.keys.begin() + from);
      for (long i = from; i < loss; ++i) {
        trial.push_back(static_cast<Key>(random() % 4));
      }
      Played tried = play(level, trial, until);
      const long next = tried.problemFrom(from);
      if (next < 0 || next > loss + 8) {
        kept.assign(tried.keys.begin(), tried.keys.begin() + loss);
        saved = true;
      }
    }
    if (!saved) kept.assign(run.keys.begin(), run.keys.begin() + loss + 1);  // lost all the same
  }
  Played final = play(level, kept, until);
  std::printf("# A fight for: quastrell-run --start %d --keys FILE --until %.0f\n", level, seconds);
  std::printf("# Made by fight_maker %d %.0f: one key a pass at the pass's start.\n", level,
              seconds);
  for (size_t i = 0; i < final.keys.size(); ++i) {
    if (final.keys[i] == Key::None) continue;
    std::printf("%.6f %c\n", static_cast<double>(final.times[i]) / 1e6, keyChar(final.keys[i]));
  }
  return 0;
}
