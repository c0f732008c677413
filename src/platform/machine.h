// The emulated PC: screen, speaker, keyboard, random numbers and clock over one host.
// The game reaches it through the free functions of pc.h, which act on the current machine.
#pragma once

#include <cassert>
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
};

namespace detail {
// The machine made last and not yet destroyed; only Machine sets it.
extern Machine* currentMachine;
}  // namespace detail

// The machine that the free functions of pc.h act on. A Machine makes itself current when
// it is built and stops being current when it is destroyed. Inline, as every call of the
// game's on the machine goes through it.
inline Machine& machine() {
  assert(detail::currentMachine != nullptr);
  return *detail::currentMachine;
}
inline bool hasMachine() { return detail::currentMachine != nullptr; }

}  // namespace pc
