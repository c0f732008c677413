// The keyboard: the PC's 15-key type-ahead buffer fed from the host's key events, Num
// Lock, and the typematic repeat of held keys.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/host.h"

namespace pc {

class Keyboard {
 public:
  explicit Keyboard(Host& host);

  // "" when no key is waiting, else the oldest unread key: its character, or two
  // characters (NUL, then the scan code) for a key without one. Never waits.
  std::string pollKey();
  // From now on the keypad's digits (and the arrows left, right, up, down) give digits.
  void setNumLock();
  bool numLock() const { return numLock_; }
  // Sleeps on the host until a key may be waiting (used by loops that poll for a key).
  void waitForKey();
  // Keys waiting in the buffer, after taking in the host's events up to now.
  int waiting();

  static constexpr int kBufferSize = 15;

 private:
  // What a key gives: nothing, one character, or NUL and a scan code.
  struct KeyText {
    std::array<char, 2> chars{};
    std::size_t length = 0;
  };
  struct Held {
    int key;
    Micros nextRepeat;
    bool repeatPending;  // a key of this hold sits unread in the buffer
    unsigned hold;       // which press of the key this is
  };
  struct Entry {
    KeyText text;  // as translated when the key went in
    int key;
    unsigned hold;
  };
  void takeEvents();
  void catchUpRepeats(Micros upTo);
  void push(int key, Held& held);
  KeyText translate(int key) const;
  Micros nextRepeatDue() const;
  std::vector<Held>::iterator heldPlace(int key);

  Host& host_;
  bool numLock_ = false;
  unsigned holds_ = 0;
  // The buffer: a ring of `waiting_` entries from `first_`.
  std::array<Entry, kBufferSize> buffer_{};
  std::size_t first_ = 0, waiting_ = 0;
  std::vector<Held> held_;  // in order of key; a player holds a few keys at most
};

}  // namespace pc
