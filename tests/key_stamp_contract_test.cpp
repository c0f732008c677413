// The key-stamping rules that make a run in the window or on the page a key script, held by
// both hosts alike (the rules themselves are host/key_stamps.*).
#include "key_stamp_contract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "game/game.h"

namespace {

using pc::Micros;

constexpr Micros kSecond = 1000000;

struct Rig {
  const char* name;
  std::function<std::unique_ptr<KeyRig>()> make;
};

void PrintTo(const Rig& rig, std::ostream* out) { *out << rig.name; }

class KeyStampContract : public ::testing::TestWithParam<Rig> {};

std::vector<std::pair<int, bool>> readAll(pc::Host& host) {
  std::vector<std::pair<int, bool>> got;
  pc::KeyEvent e;
  while (host.nextKeyEvent(e)) got.emplace_back(e.key, e.down);
  return got;
}

// A key's time is when it comes on the game's clock, and the game sees it when its wait in
// progress ends; a key that comes late, after a stall, counts from that wait's end. Never
// where the game has already looked and found none, and never two keys at one time.
TEST_P(KeyStampContract, KeysAreStampedWhenTheyComeAndSeenAfterTheWait) {
  std::unique_ptr<KeyRig> rig = GetParam().make();
  rig->keyAt(0, 'a', true);
  rig->keyAt(kSecond / 2, 'a', false);
  rig->stallAt(1900000, 300000);
  rig->keyAt(1900000, 'd', true);
  rig->keyAt(3 * kSecond, 'b', true);
  rig->keyAt(3 * kSecond, 'c', true);
  pc::Host& host = rig->host();
  pc::KeyEvent e;
  EXPECT_FALSE(host.nextKeyEvent(e));  // looked at 0: nothing yet
  host.waitUntil(0);                   // 'a' comes, but the game has looked at 0
  EXPECT_FALSE(host.nextKeyEvent(e));
  host.waitUntil(1 * kSecond);  // 'a' up comes in this wait, at 0.5 s: seen at its end
  EXPECT_EQ(host.now(), 1 * kSecond);
  ASSERT_TRUE(host.nextKeyEvent(e));
  EXPECT_EQ(e.key, 'a');
  EXPECT_TRUE(e.down);
  EXPECT_EQ(e.time, 1);
  ASSERT_TRUE(host.nextKeyEvent(e));
  EXPECT_EQ(e.time, kSecond / 2);
  EXPECT_FALSE(e.down);
  host.waitUntil(2 * kSecond);  // the machine stops at 1.9 s for 0.3 s: 'd' comes past the end
  ASSERT_TRUE(host.nextKeyEvent(e));
  EXPECT_EQ(e.key, 'd');
  EXPECT_EQ(e.time, 2 * kSecond);
  host.waitForInput(pc::kNever);  // waits for 'b': at 3 s, and 'c' a microsecond after
  EXPECT_EQ(host.now(), 3 * kSecond);
  ASSERT_TRUE(host.nextKeyEvent(e));
  EXPECT_EQ(e.key, 'b');
  EXPECT_EQ(e.time, 3 * kSecond);
  EXPECT_FALSE(host.nextKeyEvent(e));
  host.waitForInput(pc::kNever);
  EXPECT_EQ(host.now(), 3 * kSecond + 1);
  ASSERT_TRUE(host.nextKeyEvent(e));
  EXPECT_EQ(e.key, 'c');
  EXPECT_EQ(e.time, 3 * kSecond + 1);
  host.waitForInput(4 * kSecond);  // no key by the deadline: the wait ends there
  EXPECT_EQ(host.now(), 4 * kSecond);
  EXPECT_FALSE(host.nextKeyEvent(e));
}

// A key held in two places goes up when both have let go; when the host loses the keyboard,
// every key held goes up, and a key let go after that is nothing.
TEST_P(KeyStampContract, HeldKeysGoUpOnceWhenAllLetGoOrTheFocusGoes) {
  std::unique_ptr<KeyRig> rig = GetParam().make();
  rig->keyAt(100000, 'a', true, 0);
  rig->keyAt(110000, 'a', true, 1);
  rig->keyAt(120000, 'a', false, 0);  // still held in the other place
  rig->keyAt(130000, 'z', false);     // never pressed here
  rig->keyAt(200000, 'b', true);
  rig->keyAt(210000, 'c', true);
  rig->focusLostAt(300000);
  rig->keyAt(310000, 'b', false);  // already let go
  rig->keyAt(320000, 'a', false, 1);
  pc::Host& host = rig->host();
  host.waitUntil(kSecond);
  std::vector<std::pair<int, bool>> got = readAll(host);
  std::vector<std::pair<int, bool>> expected = {{'a', true},  {'b', true},  {'c', true},
                                                {'a', false}, {'b', false}, {'c', false}};
  ASSERT_EQ(got.size(), expected.size());
  std::sort(got.begin() + 3, got.end());  // the focus lets go of them in an order of its own
  EXPECT_EQ(got, expected);
}

// A key tapped at the instructions, which then stand for seconds before the title, goes up
// when the player lets go, not when the game next looks: it does not repeat into the title's
// menu and start a game there.
TEST_P(KeyStampContract, AKeyTappedWhileTheGameWaitsIsNoLongHold) {
  std::unique_ptr<KeyRig> rig = GetParam().make();
  rig->keyAt(1000000, 'p', true);
  rig->keyAt(1060000, 'p', false);
  rig->endAt(12 * kSecond);
  game::Game game(rig->host());
  int passes = 0;
  game.onPass = [&](const game::PassEvent&) { ++passes; };
  try {
    game::startUp();
  } catch (const pc::RunEnded&) {
  }
  EXPECT_EQ(passes, 0) << "a game began";
}

INSTANTIATE_TEST_SUITE_P(Hosts, KeyStampContract,
                         ::testing::Values(Rig{"PacedHost", makePacedRig},
                                           Rig{"WebHost", makeWebRig}),
                         [](const ::testing::TestParamInfo<Rig>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
