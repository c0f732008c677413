// The game in a browser page: the machine over the web host, on the page's main thread.
#include "game/flow/flow.h"
#include "game/flow/game_state.h"
#include "host/web/browser_page.h"
#include "host/web/web_host.h"
#include "platform/machine.h"

int main() {
  host::web::BrowserPage page;
  host::web::WebHost host(page, page.startSecondsOfDay());
  {
    pc::Machine machine(host);
    game::resetGame();
    game::passObserver = [&](game::PassLoop) { page.notePass(host.now()); };
    try {
      game::startUp();
    } catch (const pc::RunEnded&) {
      // the page does not end a run, but a host may
    }
    game::passObserver = nullptr;
    host.drawIfChanged();
  }
  page.ended();
  return 0;
}
