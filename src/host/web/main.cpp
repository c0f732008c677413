// The game in a browser page: a game over the web host, in the page's worker. The page may
// give a key script to replay (opened, dropped, or named by ?replay=); the run's own key
// script is there for the page to save.
#include <emscripten.h>

#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "host/quoted.h"
#include "host/web/browser_page.h"
#include "host/web/web_host.h"
#include "replay/key_script.h"

namespace {

const host::web::WebHost* gHost = nullptr;
host::web::BrowserPage* gPage = nullptr;
std::string gScript;       // the last key script handed to the page
bool gKeeping = false;     // the run is kept for a later visit while it is in a game
pc::Micros gKeptAt = -1;   // the game time of the run last kept
size_t gKeptKeys = 0;      // and its number of keys
bool gKeptInGame = false;  // whether it was in a game

// The first line of a run kept for a later visit, as the window's saved game has it.
constexpr const char* kKeptHeader = "# quastrell: a game to go on with\n";
// The run is kept for the page this often of game time at most (and whenever a key came).
constexpr pc::Micros kKeepEvery = 1000000;

// In the middle of a game: a level of a game that is not over (the title, the instructions
// and a finished game are not).
bool inGame() {
  const game::GameState& s = game::current().state;
  return s.shipsLeft != -1 && s.level >= 1;
}

// Hands the page the run to keep for a later visit ("" for none) when it changed enough.
void keepRun(bool now) {
  if (!gKeeping || gHost == nullptr || gPage == nullptr) return;
  bool in = inGame();
  size_t keys = gHost->keys().size();
  if (!now && in == gKeptInGame && keys == gKeptKeys && gHost->now() < gKeptAt + kKeepEvery) return;
  gKeptInGame = in;
  gKeptKeys = keys;
  gKeptAt = gHost->now();
  gPage->keepRun(in ? kKeptHeader +
                          replay::formatKeyScript(gHost->keys(), gHost->clockStart(), gHost->now())
                    : std::string());
}

// The run the page kept from a visit left in the middle of a game, when it gave one and it
// is good (a broken one is one line on the console, and the game starts as usual).
bool keptRun(host::web::BrowserPage& page, std::vector<pc::KeyEvent>& keys,
             replay::ScriptSettings& settings) {
  std::string script = page.resume(), error;
  if (script.empty()) return false;
  if (script.rfind(kKeptHeader, 0) != 0) {
    error = "not a game to go on with";
  } else if (replay::parseKeyScript(script, keys, error, &settings) &&
             (!settings.until || !settings.clockStart)) {
    error = "it has no clock or until line";
  }
  if (error.empty()) return true;
  page.warn("the game kept from the last visit is broken (" + error + "); ignored");
  keys.clear();
  settings = {};
  return false;
}

// The host over the page, replaying the page's key script if it gave a good one; a bad one
// is said in one line and the game is played as usual.
std::unique_ptr<host::web::WebHost> makeHost(host::web::BrowserPage& page,
                                             std::vector<pc::KeyEvent>& keys,
                                             replay::ScriptSettings& settings, bool& replaying,
                                             bool& resuming) {
  page.waitForSetup();
  std::string script = page.replay(false), error;
  replaying = !script.empty() && replay::parseKeyScript(script, keys, error, &settings);
  if (!script.empty() && !replaying)
    page.fail("cannot replay " + host::quoted(page.replay(true)) + ": " + error);
  if (!replaying && keptRun(page, keys, settings)) {
    resuming = true;
    return std::make_unique<host::web::WebHost>(page, *settings.clockStart);
  }
  int clock = replaying ? settings.clockStart.value_or(pc::kNoon) : page.startSecondsOfDay();
  return std::make_unique<host::web::WebHost>(page, clock);
}

}  // namespace

// The run's key script so far, in the window's --record format (quastrell-run --keys replays
// it): for the page's "Save this run".
extern "C" EMSCRIPTEN_KEEPALIVE const char* qweb_run_script() {
  if (gHost != nullptr)
    gScript = replay::formatKeyScript(gHost->keys(), gHost->clockStart(), gHost->now());
  return gScript.c_str();
}

// The page is being hidden or closed: the run as it is now, to keep.
extern "C" EMSCRIPTEN_KEEPALIVE void qweb_keep_run() { keepRun(true); }

namespace {

// The run, in a function of its own: main itself never sleeps (Asyncify cannot rewind into
// the program's main while it waits for the page's first message).
[[gnu::noinline]] int run() {
  host::web::BrowserPage page;
  std::vector<pc::KeyEvent> keys;
  replay::ScriptSettings settings;
  bool replaying = false, resuming = false;
  std::unique_ptr<host::web::WebHost> host = makeHost(page, keys, settings, replaying, resuming);
  if (replaying) host->replay(keys, settings.until.value_or(pc::kNever));
  if (resuming) host->catchUp(keys, *settings.until);
  gHost = host.get();
  gPage = &page;
  {
    game::Game game(*host);
    game.onPass = [&page](const game::PassEvent& e) { page.notePass(e.start); };
    // A run of the player's (not a replay) is kept for a later visit while it is in a game.
    gKeeping = !replaying;
    host->onYield = [] { keepRun(false); };
    try {
      game::startUp();
    } catch (const pc::RunEnded&) {
      // a replay's end
    }
    host->drawIfChanged();
    gKeeping = false;
    host->onYield = nullptr;
  }
  page.keepRun("");  // a finished game keeps nothing
  qweb_run_script();
  gHost = nullptr;
  page.ended();
  return 0;
}

}  // namespace

int main() { return run(); }
