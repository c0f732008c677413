// The game on a virtual clock, as in the headless host, kept in step with the wall clock:
// the game's time moves only when it waits, and a wait ends when the wall clock reaches it
// (it stands still while paused). Each key is stamped by the rule of key_stamps.h, so the
// same keys given to the headless host replay the run bit for bit.
// What the host runs in (the wall clock, its events, the picture) is left to a subclass: the
// window, or a test's virtual wall. No SDL here.
#pragma once

#include <functional>
#include <vector>

#include "host/game_clock.h"
#include "host/key_stamps.h"
#include "host/rewind_tape.h"
#include "platform/host.h"
#include "platform/screen.h"

namespace host {

// Thrown out of the game when its run goes on from an earlier moment (a rewind): the program
// makes a fresh game on the same host, which plays the kept keys up to that moment at once.
struct RunRestarts {};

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
  void setClockStart(int clockStart) { clockStart_ = clockStart; }
  bool paused() const { return clock_.paused(); }

  // Plays `keys` at once, neither shown nor heard, up to game time `at`, where the player
  // takes over with the clock there and the game paused: a run resumed, or rewound. The run's
  // keys are these and then the player's.
  void catchUp(const std::vector<pc::KeyEvent>& keys, pc::Micros at);
  bool catchingUp() const { return catchUpTo_ != pc::kNever; }
  // Which stretch of play the game is in at a moment (a level of one game), < 0 for none:
  // rewinding goes back to the start of the stretch at most. Without it nothing rewinds.
  void setStretch(std::function<long()> stretch) { stretch_ = std::move(stretch); }
  const RewindTape& tape() const { return tape_; }
  bool rewinding() const { return rewindStart_ >= 0; }

 protected:
  // The wall clock, microseconds.
  virtual pc::Micros wallNow() const = 0;
  // Takes in what has happened since the last call (keys, pause, the end of the run) by
  // calling the members below.
  virtual void takeEvents() = 0;
  // Presents the picture when it is due, then sleeps until wall time `until` or until
  // something may have happened, whichever is first (kNever: until something happens).
  virtual void rest(pc::Micros until) = 0;
  // Rewinding shows `picture` (a step) or, with nullptr, the game's screen again.
  virtual void showRewind(const pc::Screen*) {}
  // The player has the game from here (after catchUp), paused.
  virtual void handedOver() {}
  // The screen the game draws on, for the rewind's pictures (from attachScreen).
  void watchScreen(const pc::Screen& screen) { screen_ = &screen; }

  // A key of the player's went down or up. A key held from two places (a key and a pad)
  // goes up when both have let go. Ignored while paused, replaying or ending.
  void playerKey(int key, bool down);
  // Every key held goes up (the window lost the keyboard, or the game pauses).
  void releaseAll();
  // The game's clock stops (every key held goes up first), and goes on.
  void pause();
  void resume();
  // The run ends where the player left it: at the game time the wall clock has reached, so
  // that the sound of a wait in progress (the title's tune) is in the run too.
  void endRun();
  // The rewind key went down (stepping back begins, paused and silent) or up (play goes on
  // from the moment shown, paused: RunRestarts is thrown from the game's wait).
  void rewindKey(bool down);
  // The game time the wall clock has reached.
  pc::Micros liveTime() const { return clock_.live(wallNow()); }
  const GameClock& clock() const { return clock_; }

 private:
  void waitFor(pc::Micros t, bool orKey);
  bool caughtUp(pc::Micros target);
  void handOver();
  void stepBack();
  KeyMoment moment() const { return {now_, waitEnd_, liveTime()}; }

  GameClock clock_;
  int clockStart_;
  pc::Micros now_ = 0;
  pc::Micros until_ = pc::kNever;
  bool live_ = true;
  KeyStamps keys_;
  pc::Micros waitEnd_ = pc::kNever;    // the end of the game's wait in progress, when it is one
  pc::Micros catchUpTo_ = pc::kNever;  // catching up to this game time
  const pc::Screen* screen_ = nullptr;
  std::function<long()> stretch_;
  RewindTape tape_;
  pc::Micros rewindStart_ = -1;  // the wall time the rewind key went down; -1: not held
  pc::Micros rewindFrom_ = 0;    // the game time it went down at
  int stepsShown_ = 0;
  const RewindTape::Mark* shown_ = nullptr;  // the mark a rewind shows
  pc::Screen rewindScreen_;
  bool restart_ = false;
};

}  // namespace host
