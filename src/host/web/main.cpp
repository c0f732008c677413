// The game in a browser page: a game over the web host, in the page's worker.
#include "game/game.h"
#include "host/web/browser_page.h"
#include "host/web/web_host.h"

int main() {
  host::web::BrowserPage page;
  host::web::WebHost host(page, page.startSecondsOfDay());
  {
    game::Game game(host);
    game.onPass = [&page](const game::PassEvent& e) { page.notePass(e.start); };
    try {
      game::startUp();
    } catch (const pc::RunEnded&) {
      // the page does not end a run, but a host may
    }
    host.drawIfChanged();
  }
  page.ended();
  return 0;
}
