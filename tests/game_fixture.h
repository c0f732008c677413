// A fresh machine on the virtual clock with the game's variables at their start values,
// the graphics screen set and the shared sprites built: the state that start-up leaves
// before the title screen. Tests prepare the state they need on top of it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "game/flow/flow.h"
#include "game/flow/game_state.h"
#include "game/flow/transfer.h"
#include "host/headless_host.h"
#include "platform/machine.h"
#include "platform/pc.h"

class GameFixture : public ::testing::Test {
 protected:
  void SetUp() override { newMachine(pc::kNever); }

  // A fresh machine whose run ends (pc::RunEnded) once the virtual clock passes `until`.
  void newMachine(pc::Micros until) {
    machine.reset();
    host = std::make_unique<host::HeadlessHost>(12 * 3600, until);
    machine = std::make_unique<pc::Machine>(*host);
    game::resetGame();
    game::startGraphics();
  }
  void TearDown() override {
    game::passObserver = nullptr;
    machine.reset();
    host.reset();
  }

  // Runs `routine`, expecting it to end in a transfer of control; returns the target.
  template <class F>
  game::Entry transferOf(F&& routine) {
    try {
      routine();
    } catch (const game::Transfer& t) {
      return t.target;
    }
    ADD_FAILURE() << "the routine returned instead of transferring control";
    return game::Entry::EndProgram;
  }

  int pixel(int x, int y) const { return machine->screen.readPixel(x, y); }

  std::unique_ptr<host::HeadlessHost> host;
  std::unique_ptr<pc::Machine> machine;
};
