// The rules every host that runs in real time keeps for the player's keys, written once
// (key_stamp_contract_test.cpp) and run against each: the window's PacedHost and the page's
// WebHost, each through a rig of its own beside its other tests. A rig plays the player and
// the machine on a wall clock of the test's: things happen at chosen wall times, which are
// game times while nothing stalls.
#pragma once

#include <memory>

#include "platform/host.h"

struct KeyRig {
  virtual ~KeyRig() = default;
  // The player presses or lets go of `key` at wall time `t`, in one of two places that give
  // the same key (place 0 or 1: a key and a pad button, two keys of one meaning).
  virtual void keyAt(pc::Micros t, int key, bool down, int place = 0) = 0;
  // The host loses the keyboard (the window or the page loses the focus) at `t`.
  virtual void focusLostAt(pc::Micros t) = 0;
  // At `t` the machine stops for `duration` (swapping, the browser holding the page up).
  virtual void stallAt(pc::Micros t, pc::Micros duration) = 0;
  // The run ends at `t` (the window closes).
  virtual void endAt(pc::Micros t) = 0;
  // The host, once everything that happens has been said.
  virtual pc::Host& host() = 0;
};

std::unique_ptr<KeyRig> makePacedRig();  // paced_host_test.cpp
std::unique_ptr<KeyRig> makeWebRig();    // web_host_test.cpp
