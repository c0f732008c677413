// The game's time on a host that runs in real time: it follows the wall clock, stands still
// while the game is paused, and slips when the game has fallen far behind, so that the game
// never races to catch up. Plain arithmetic on microseconds; no system clock is read here.
#pragma once

#include "platform/host.h"

namespace host {

class GameClock {
 public:
  // The game time that the wall clock has reached (it stands still while paused).
  pc::Micros live(pc::Micros wall) const { return (paused() ? pausedAt_ : wall) - offset_; }
  // The wall time at which game time `game` falls due; kNever while paused.
  pc::Micros wallAt(pc::Micros game) const {
    return paused() || game == pc::kNever ? pc::kNever : game + offset_;
  }
  bool paused() const { return pausedAt_ >= 0; }
  // From `wall` on the clock stands still (a second pause changes nothing).
  void pause(pc::Micros wall) {
    if (!paused()) pausedAt_ = wall;
  }
  // It goes on from where it stood, with the pause left out.
  void resume(pc::Micros wall) {
    if (!paused()) return;
    offset_ += wall - pausedAt_;
    pausedAt_ = -1;
  }
  // Keeps the game no more than `lag` behind the wall clock: when the game, waiting for game
  // time `game`, finds the clock already further past it, the clock slips back so that
  // live(wall) == game + lag.
  void keepWithin(pc::Micros game, pc::Micros wall, pc::Micros lag) {
    pc::Micros behind = live(wall) - game;
    if (behind > lag) offset_ += behind - lag;
  }
  // The clock stands paused at game time `game` from wall time `wall` on (a run handed to
  // the player at a moment of its own).
  void standAt(pc::Micros game, pc::Micros wall) {
    offset_ = wall - game;
    pausedAt_ = wall;
  }
  // Wall time minus game time while running: what another thread needs to follow the clock.
  pc::Micros offset() const { return offset_; }

 private:
  pc::Micros offset_ = 0;
  pc::Micros pausedAt_ = -1;  // the wall time of the pause; -1 when running
};

}  // namespace host
