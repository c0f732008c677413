// A fresh game on the virtual clock with its variables at their start values, the graphics
// screen set and the shared sprites built: the state that start-up leaves before the title
// screen. Tests prepare the state they need on top of it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "game/flow/flow.h"
#include "game/flow/game_state.h"
#include "game/flow/transfer.h"
#include "game/game.h"
#include "host/headless_host.h"
#include "platform/machine.h"
#include "platform/pc.h"

class GameFixture : public ::testing::Test {
 protected:
  void SetUp() override { newGame(pc::kNever); }

  // A fresh game whose run ends (pc::RunEnded) once the virtual clock passes `until`, on a
  // clock that starts at `clockStart` seconds after midnight.
  void newGame(pc::Micros until, int clockStart = 12 * 3600) {
    game.reset();
    host = std::make_unique<host::HeadlessHost>(clockStart, until);
    game = std::make_unique<game::Game>(*host);
    machine = &game->machine;
    game::startGraphics();
  }
  void TearDown() override {
    game.reset();
    host.reset();
  }

  // Types `key` at `at` (now, unless told), held for `hold`: it waits in the keyboard buffer
  // until the game reads it.
  void press(int key, pc::Micros at = -1, pc::Micros hold = 1000) {
    if (at < 0) at = host->now();
    host->addKey({at, key, true});
    host->addKey({at + hold, key, false});
  }

  // Runs `routine`; the target of the transfer of control it ended in, or none when it
  // returned.
  template <class F>
  static std::optional<game::Entry> outcomeOf(F&& routine) {
    try {
      routine();
    } catch (const game::Transfer& t) {
      return t.target;
    }
    return std::nullopt;
  }
  // The same, for a routine that must end in a transfer.
  template <class F>
  static game::Entry transferOf(F&& routine) {
    std::optional<game::Entry> target = outcomeOf(routine);
    if (!target) ADD_FAILURE() << "the routine returned instead of transferring control";
    return target.value_or(game::Entry::EndProgram);
  }

  int pixel(int x, int y) const { return machine->screen.readPixel(x, y); }

  std::unique_ptr<host::HeadlessHost> host;
  std::unique_ptr<game::Game> game;
  pc::Machine* machine = nullptr;  // the game's
};
