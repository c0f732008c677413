// The game on a virtual clock, as in the headless host, kept in step with the wall clock:
// the game's time moves only when it waits, and a wait ends when the wall clock reaches it
// (it stands still while paused). Each key is stamped by the rule of key_stamps.h, so the
// same keys given to the headless host replay the run bit for bit.
// What the host runs in (the wall clock, its events, the picture) is left to a subclass: the
// window, or a test's virtual wall. No SDL here.
#pragma once

#include <vector>

#include "host/game_clock.h"
#include "host/key_stamps.h"
#include "platform/host.h"

namespace host {

class PacedHost : public pc::Host {
 public:
  // `clockStart`: seconds since midnight at game time 0.
  explicit PacedHost(int clockStart) : clockStart_(clockStart) {}

  pc::Micros now() const override { return now_; }
  void waitUntil(pc::Micros t) override { waitFor(t, false); }
  void waitForInput(pc::Micros deadline) override { waitFor(deadline, true); }
  bool nextKeyEvent(pc::KeyEvent& out) override;
  int timeOfDay() const override;

  // Plays a key script instead of the player's keys: the run ends at `until`, or with
  // kNever when the game waits for a key and the script holds no later one (as headless).
  void replay(const std::vector<pc::KeyEvent>& keys, pc::Micros until);
  // The player's keys as the game sees them, in order, each down followed by its up.
  const std::vector<pc::KeyEvent>& keys() const { return keys_.events(); }
  int clockStart() const { return clockStart_; }
  bool paused() const { return clock_.paused(); }

 protected:
  // The wall clock, microseconds.
  virtual pc::Micros wallNow() const = 0;
  // Takes in what has happened since the last call (keys, pause, the end of the run) by
  // calling the members below.
  virtual void takeEvents() = 0;
  // Presents the picture when it is due, then sleeps until wall time `until` or until
  // something may have happened, whichever is first (kNever: until something happens).
  virtual void rest(pc::Micros until) = 0;

  // A key of the player's went down or up. A key held from two places (a key and a pad)
  // goes up when both have let go. Ignored while paused, replaying or ending.
  void playerKey(int key, bool down);
  // Every key held goes up (the window lost the keyboard, or the game pauses).
  void releaseAll();
  // The game's clock stops (every key held goes up first), and goes on.
  void pause();
  void resume();
  // The run ends where the game's time stands: the next wait that would move it throws.
  void endRun();
  // The game time the wall clock has reached.
  pc::Micros liveTime() const { return clock_.live(wallNow()); }
  const GameClock& clock() const { return clock_; }

 private:
  void waitFor(pc::Micros t, bool orKey);
  KeyMoment moment() const { return {now_, waitEnd_, liveTime()}; }

  GameClock clock_;
  int clockStart_;
  pc::Micros now_ = 0;
  pc::Micros until_ = pc::kNever;
  bool live_ = true;
  KeyStamps keys_;
  pc::Micros waitEnd_ = pc::kNever;  // the end of the game's wait in progress, when it is one
};

}  // namespace host
