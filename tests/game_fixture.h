// A fresh game on the virtual clock with its variables at their start values, the graphics
// screen set and the shared sprites built: the state that start-up leaves before the title
// screen. Tests prepare the state they need on top of it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "game/flow/flow.h"
#include "game/flow/game_state.h"
#include "game/flow/transfer.h"
#include "game/game.h"
#include "host/headless_host.h"
#include "platform/font.h"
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

  // Runs the space pass loop on the state as it stands, for `n` passes or until a transfer
  // of control leaves it; `beforePass(k)` is called as pass k (1-based) begins. The target
  // of the transfer, or none when the n passes ran.
  std::optional<game::Entry> runSpacePasses(int n,
                                            const std::function<void(int)>& beforePass = {}) {
    struct Stop {};
    int passes = 0;
    game->onPass = [&](const game::PassEvent& pass) {
      EXPECT_EQ(pass.loop, game::PassLoop::Space);
      if (passes == n) throw Stop{};
      ++passes;
      if (beforePass) beforePass(passes);
    };
    std::optional<game::Entry> target;
    try {
      game::runMainLoop();
    } catch (const Stop&) {
    } catch (const game::Transfer& t) {
      target = t.target;
    }
    game->onPass = nullptr;
    return target;
  }

  int pixel(int x, int y) const { return machine->screen.readPixel(x, y); }

  // The whole block of `sprite` stands at (x, y), as a Pset would leave it.
  bool showsSprite(const pc::Sprite& sprite, int x, int y) const {
    for (int py = 0; py < sprite.height; ++py) {
      for (int px = 0; px < sprite.width; ++px) {
        if (pixel(x + px, y + py) != sprite.at(px, py)) return false;
      }
    }
    return true;
  }

  // `text` stands in text row `row` from column `column` of the graphics screen (1-based).
  bool showsText(int row, int column, std::string_view text) const {
    for (size_t i = 0; i < text.size(); ++i) {
      const pc::Glyph& glyph = pc::kBiosFont[static_cast<unsigned char>(text[i])];
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          int want = (glyph[static_cast<size_t>(y)] >> (7 - x)) & 1 ? 3 : 0;
          if (pixel(8 * (column - 1 + static_cast<int>(i)) + x, 8 * (row - 1) + y) != want)
            return false;
        }
      }
    }
    return true;
  }

  std::unique_ptr<host::HeadlessHost> host;
  std::unique_ptr<game::Game> game;
  pc::Machine* machine = nullptr;  // the game's
};
