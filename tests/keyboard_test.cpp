// The keyboard through the machine over the virtual host: keys typed at virtual times,
// read by polling as the game does.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "host/headless_host.h"
#include "platform/machine.h"
#include "platform/pacing.h"
#include "platform/pc.h"

namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  void press(pc::Micros down, pc::Micros up, int key) {
    host.addKey({down, key, true});
    // With kNever no release is queued at all, so the key stays held and goes on repeating.
    if (up != pc::kNever) host.addKey({up, key, false});
  }
  // The host must be declared before the machine, which takes it: members are built in the order
  // of their declaration and destroyed in reverse.
  host::HeadlessHost host;
  pc::Machine machine{host};
};

// An extended key reads as two characters, a zero byte and its scan code. The count form of the
// constructor is needed because a "\0" literal would convert to an empty string.
std::string ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

TEST_F(KeyboardTest, NothingTypedGivesNothingAtOnce) {
  EXPECT_EQ(pc::pollKey(), "");
  // Polling takes no virtual time; only pauses and waits move this clock.
  EXPECT_EQ(pc::now(), 0);
}

TEST_F(KeyboardTest, KeysTypedDuringADelayAreBufferedUpToFifteen) {
  // Twenty keys, 'a' to 't', one each millisecond and each let go after half of one, so that no
  // repeats mix in.
  for (int i = 0; i < 20; ++i) press(1000 * (i + 1), 1000 * (i + 1) + 500, 'a' + i);
  pc::pause(1000000);
  std::string read;
  for (std::string k; !(k = pc::pollKey()).empty();) read += k;
  // A full buffer keeps what it has and drops newcomers: 'a' to 'o' are the first fifteen, and 'p'
  // to 't' are lost.
  EXPECT_EQ(read, "abcdefghijklmno");
}

struct KeyCase {
  int key;
  bool numLock;
  std::string text;
};

TEST(KeyboardKeys, WhatEachKeyGives) {  // a fresh machine for each key
  // Num lock turns the arrow keys into digits as well as the keypad, but leaves Home and F1 alone.
  // Keypad 5 gives nothing without num lock, and neither does a code that is no key. F11 and F12
  // have scan codes 0x85 and 0x86, which do not follow on from F10's 0x44.
  const KeyCase cases[] = {
      {'p', false, "p"},
      {'P', true, "P"},
      {pc::kKeyEnter, false, "\r"},
      {pc::kKeyEscape, false, "\x1b"},
      {pc::kKeySpace, false, " "},
      {pc::kKeyBackspace, false, "\b"},
      {pc::kKeyTab, false, "\t"},
      {pc::kKeyLeft, false, ext(0x4B)},
      {pc::kKeyRight, false, ext(0x4D)},
      {pc::kKeyUp, false, ext(0x48)},
      {pc::kKeyDown, false, ext(0x50)},
      {pc::kKeyHome, false, ext(0x47)},
      {pc::kKeyEnd, false, ext(0x4F)},
      {pc::kKeyPageUp, false, ext(0x49)},
      {pc::kKeyPageDown, false, ext(0x51)},
      {pc::kKeyInsert, false, ext(0x52)},
      {pc::kKeyDelete, false, ext(0x53)},
      {pc::kKeyF1, false, ext(0x3B)},
      {pc::kKeyF1 + 9, false, ext(0x44)},
      {pc::kKeyF1 + 10, false, ext(0x85)},
      {pc::kKeyF12, false, ext(0x86)},
      {pc::kKeyPad0 + 4, false, ext(0x4B)},
      {pc::kKeyPad0 + 6, false, ext(0x4D)},
      {pc::kKeyPad0 + 8, false, ext(0x48)},
      {pc::kKeyPad0 + 2, false, ext(0x50)},
      {pc::kKeyPad0 + 7, false, ext(0x47)},
      {pc::kKeyPad0 + 1, false, ext(0x4F)},
      {pc::kKeyPad0 + 9, false, ext(0x49)},
      {pc::kKeyPad0 + 3, false, ext(0x51)},
      {pc::kKeyPad0, false, ext(0x52)},
      {pc::kKeyPad0 + 5, false, ""},
      {pc::kKeyPad0, true, "0"},
      {pc::kKeyPad0 + 5, true, "5"},
      {pc::kKeyPad9, true, "9"},
      {pc::kKeyLeft, true, "4"},
      {pc::kKeyRight, true, "6"},
      {pc::kKeyUp, true, "8"},
      {pc::kKeyDown, true, "2"},
      {pc::kKeyHome, true, ext(0x47)},
      {pc::kKeyF1, true, ext(0x3B)},
      {0x7FFF, false, ""},
  };
  for (const KeyCase& c : cases) {
    host::HeadlessHost h;
    pc::Machine m(h);
    // Num lock must be set before the key is added, since it changes only keys pressed after it.
    if (c.numLock) pc::setNumLock();
    h.addKey({0, c.key, true});
    EXPECT_EQ(pc::pollKey(), c.text) << "key " << c.key << (c.numLock ? " num lock" : "");
    // The key is never released, yet nothing more comes at the same moment: its first repeat is
    // not due, and an extended key was read whole by the first poll.
    EXPECT_EQ(pc::pollKey(), "");
  }
}

TEST_F(KeyboardTest, NumLockActsOnKeysPressedAfterIt) {
  press(100, 200, pc::kKeyPad0 + 6);
  press(300, 400, pc::kKeyRight);
  pc::pause(1000);
  // Each extended key counts as one waiting key, though it reads as two characters.
  EXPECT_EQ(machine.keyboard.waiting(), 2);
  pc::setNumLock();
  // The clock stands at 1000 now, so these presses fall within the second pause, which ends at
  // 2000. The two keys already waiting keep their arrow codes.
  press(1100, 1200, pc::kKeyPad0 + 6);
  press(1300, 1400, pc::kKeyRight);
  pc::pause(1000);
  std::string read;
  for (std::string k; !(k = pc::pollKey()).empty();) read += k;
  EXPECT_EQ(read, ext(0x4D) + ext(0x4D) + "66");
}

TEST_F(KeyboardTest, HeldKeyRepeatsOncePerReadAndStopsOnRelease) {
  constexpr pc::Micros kPoll = 55000, kRelease = 2000000;
  press(0, kRelease, '6');
  int afterRelease = 0;
  for (pc::Micros t = 0; t < 3000000; t += kPoll) {
    // Pausing only for what is left until `t` keeps the polls at exact multiples of 55000.
    pc::pause(t - pc::now());
    EXPECT_LE(machine.keyboard.waiting(), 1) << t;
    std::string k = pc::pollKey();
    if (t > kRelease) {
      afterRelease += k.empty() ? 0 : 1;
    } else if (t == 0 || t > pc::kKeyRepeatDelay) {
      EXPECT_EQ(k, "6") << t;  // a repeat falls due between every two polls
    } else {
      EXPECT_EQ(k, "") << t;  // before the first repeat
    }
  }
  // One is allowed because a repeat falling due between the last poll before the release, at
  // 1980000, and the release at 2000000 is still waiting at the next poll.
  EXPECT_LE(afterRelease, 1);
}

TEST_F(KeyboardTest, KeysHeldTogetherEachRepeatAndEachStopsWhenLetGo) {
  // Pressed in falling order of their codes, let go in the same order as pressed.
  struct Hold {
    char key;
    pc::Micros up;
  };
  const Hold holds[] = {{'8', 500000}, {'6', 800000}, {'4', 1100000}};
  for (size_t i = 0; i < std::size(holds); ++i) {
    press(static_cast<pc::Micros>(1000 * i), holds[i].up, holds[i].key);
  }
  // Starting at 15000 keeps the polls off the release times. '8' goes up at 500000, between the
  // polls at 495000 and 525000, and must be missing from the second.
  constexpr pc::Micros kPoll = 30000, kFirst = 15000;
  for (pc::Micros t = kFirst; t < 1500000; t += kPoll) {
    pc::pause(t - pc::now());
    std::string read;
    for (std::string k; !(k = pc::pollKey()).empty();) read += k;
    std::sort(read.begin(), read.end());
    std::string held;  // the presses at the first poll, then a repeat a poll from the delay on
    // The last key goes down at 2000, so from the delay plus 2000 on, all three have begun to
    // repeat. Between the first poll and then, nothing may be read.
    if (t == kFirst || t > pc::kKeyRepeatDelay + 2000) {
      for (const Hold& h : holds) held += t < h.up ? std::string(1, h.key) : "";
    }
    // Both strings are sorted because the order in which held keys repeat within one poll is not
    // part of the rule.
    std::sort(held.begin(), held.end());
    EXPECT_EQ(read, held) << t;
  }
}

TEST_F(KeyboardTest, UnreadHeldKeyDoesNotPileUp) {
  press(0, 3000000, '8');
  pc::pause(2000000);
  // Two seconds of holding leave a single character to read, so a game that polls late does not
  // act on a backlog of old repeats.
  EXPECT_EQ(pc::pollKey(), "8");
  EXPECT_EQ(pc::pollKey(), "");
}

TEST_F(KeyboardTest, WaitingForAKeySleepsUntilTheNextEventOrRepeat) {
  press(300000, pc::kNever, 'x');
  pc::waitForKey();
  // The clock goes straight to the press, neither short of it nor past it.
  EXPECT_EQ(pc::now(), 300000);
  EXPECT_EQ(pc::pollKey(), "x");
  pc::waitForKey();  // the key is held: its first repeat is due
  EXPECT_EQ(pc::now(), 300000 + pc::kKeyRepeatDelay);
  EXPECT_EQ(pc::pollKey(), "x");
  pc::waitForKey();
  // The first repeat comes after the longer-named wait, kKeyRepeatDelay; the next follows one
  // kKeyRepeatPeriod later.
  EXPECT_EQ(pc::now(), 300000 + pc::kKeyRepeatDelay + pc::kKeyRepeatPeriod);
}

}  // namespace
