// One run at a time: the game's routines and the machine's find their run through one scoped
// object, and stop with a message, in every build, where there is none.
#include <gtest/gtest.h>

#include "game/game.h"
#include "host/headless_host.h"
#include "platform/pc.h"

namespace {

TEST(CurrentGameDeathTest, RoutinesWithNoRunStopWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(game::gs(),
               "quastrell: internal error: a routine of the game was called with "
               "no game running");
  EXPECT_DEATH(pc::clearScreen(), "a routine of the machine was called with no machine running");
  host::HeadlessHost host;
  EXPECT_DEATH(
      {
        game::Game first(host);
        game::Game second(host);
      },
      "one run at a time");
}

TEST(CurrentGameTest, AGameIsCurrentWithItsMachineWhileItLives) {
  host::HeadlessHost host;
  {
    game::Game game(host);
    EXPECT_EQ(&game::current(), &game);
    EXPECT_EQ(&pc::machine(), &game.machine);
  }
  game::Game next(host);  // the first has ended: a new run may begin
  EXPECT_EQ(&game::current(), &next);
  EXPECT_EQ(&pc::machine(), &next.machine);
}

}  // namespace
