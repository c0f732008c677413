// The emulated PC: screen, speaker, keyboard, random numbers and clock over one host.
// The game reaches it through the free functions of pc.h, which act on the current machine.
#pragma once

#include <string>

#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/random.h"
#include "platform/screen.h"
#include "platform/speaker.h"

namespace pc {

class Machine {
 public:
  explicit Machine(Host& host);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Host& host;
  Screen screen;
  Speaker speaker;
  Keyboard keyboard;
  Random random;
  Micros lastPassStart = kNever;  // start of the last paced pass

 private:
  Machine* outer_;  // the machine that was current before this one
};

// The message and the stop, for machine() and the game's own current(): kept out of the
// callers' way, since it never happens in a working program.
[[noreturn]] void stopForWantOf(const char* what);

namespace detail {
// The machine made last and not yet destroyed; only Machine sets it.
extern Machine* currentMachine;
}  // namespace detail

// The machine that the free functions of pc.h act on. A Machine makes itself current when
// it is built, until it is destroyed (a machine built inside another's life, as tests do, is
// current for its own, and the other again after it). A routine of pc.h called with no
// machine stops the program with a message saying so, in every build. Inline, as every call
// of the game's on the machine goes through it.
inline Machine& machine() {
  if (detail::currentMachine == nullptr) [[unlikely]]
    stopForWantOf("a routine of the machine was called with no machine running");
  return *detail::currentMachine;
}

}  // namespace pc
