// The one rule by which a host that runs in real time (the window, the page) gives the
// player's keys their times on the game's clock. A key is stamped with the game's time when
// it comes, but no later than the end of the wait in progress (where the game will next
// look), never before the game's own time, never where the game has already looked and
// found none, and never at another key's time. So the keys, written as a key script and
// given to the headless host, replay the run bit for bit. No clock is read here: the host
// says where its clock stands.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "platform/host.h"

namespace host {

// A wait may find its end this far in the past before the game's clock slips: after a stall
// (the machine swapping, the process stopped, the browser holding the page up) the game
// loses a moment of the wall clock instead of playing at full speed to catch up. Several
// passes of play, far above the lateness of an ordinary wait.
inline constexpr pc::Micros kMaxLag = 200000;

// Where the game's clock stands when a key comes.
struct KeyMoment {
  pc::Micros now;      // the game's time (at a wait in progress, where it began)
  pc::Micros waitEnd;  // the end of the timed wait in progress; kNever for none or a key wait
  pc::Micros live;     // the game time the wall clock has reached
};

class KeyStamps {
 public:
  // A key went down or up in one place (a key of the keyboard, a button of a pad). A key held
  // in two places goes up when both have let go; a press of a key held in the same place
  // (the host's own repeat) is for the host to drop. False when nothing changed for the game.
  bool key(int key, bool down, const KeyMoment& at);
  // Every key held goes up (the host lost the keyboard, or the game pauses, or the player
  // takes over a run caught up to).
  void releaseAll(const KeyMoment& at);
  // The next key at or before `now`, as nextKeyEvent gives it. A read that finds none is
  // remembered: no key is stamped at or before it.
  bool next(pc::Micros now, pc::KeyEvent& out);
  // The time of the first key not yet read; kNever when there is none.
  pc::Micros nextTime() const { return next_ < events_.size() ? events_[next_].time : pc::kNever; }
  // The keys are a script's instead (a replay, a run caught up to): in time order, none
  // read yet; a key the script leaves down counts as held in one place.
  void replace(std::vector<pc::KeyEvent> keys);
  // Every key, in order, each down followed by its up.
  const std::vector<pc::KeyEvent>& events() const { return events_; }

 private:
  pc::Micros stamp(const KeyMoment& at) const;

  std::vector<pc::KeyEvent> events_;
  std::size_t next_ = 0;
  std::map<int, int> holds_;     // how many places hold each key down
  pc::Micros emptyReadAt_ = -1;  // the game time of the last read that found no key
};

}  // namespace host
