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
std::string gScript;  // the last key script handed to the page

// The host over the page, replaying the page's key script if it gave a good one; a bad one
// is said in one line and the game is played as usual.
std::unique_ptr<host::web::WebHost> makeHost(host::web::BrowserPage& page,
                                             std::vector<pc::KeyEvent>& keys,
                                             replay::ScriptSettings& settings, bool& replaying) {
  page.waitForSetup();
  std::string script = page.replay(false), error;
  replaying = !script.empty() && replay::parseKeyScript(script, keys, error, &settings);
  if (!script.empty() && !replaying)
    page.fail("cannot replay " + host::quoted(page.replay(true)) + ": " + error);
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

int main() {
  host::web::BrowserPage page;
  std::vector<pc::KeyEvent> keys;
  replay::ScriptSettings settings;
  bool replaying = false;
  std::unique_ptr<host::web::WebHost> host = makeHost(page, keys, settings, replaying);
  if (replaying) host->replay(keys, settings.until.value_or(pc::kNever));
  gHost = host.get();
  {
    game::Game game(*host);
    game.onPass = [&page](const game::PassEvent& e) { page.notePass(e.start); };
    try {
      game::startUp();
    } catch (const pc::RunEnded&) {
      // a replay's end
    }
    host->drawIfChanged();
  }
  qweb_run_script();
  gHost = nullptr;
  page.ended();
  return 0;
}
