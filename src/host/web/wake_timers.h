// Waking the game's thread near a chosen moment with the browser's timers, which fire a
// whole number of milliseconds after they are started. A timer started at one wake-up for
// the next lands up to a millisecond off its moment, so passes would start at an uneven
// pace (one pass a millisecond longer than its period, the next shorter). Timers started
// at earlier wake-ups for the same moment land elsewhere within their millisecond: while
// the wanted moments come at a steady pace, each sleep starts timers for the next few
// moments, and takes, of those started for its own, the one that lands nearest.
#pragma once

#include <vector>

#include "host/web/page.h"
#include "platform/host.h"

namespace host::web {

// While the wanted moments come at a steady pace, timers are started this many ahead.
inline constexpr int kTimersAhead = 3;
// Moments further apart than this are no pace worth timers ahead of time.
inline constexpr pc::Micros kLongestPace = 100000;

class WakeTimers {
 public:
  explicit WakeTimers(Page& page) : page_(page) {}
  // Gives the thread to the browser until about `at` on the page's clock (`now` is the
  // clock now), or until an event arrives or the page pauses or resumes. `paced`: `at` is a
  // moment the game asked for, which may come at a steady pace with the ones before; other
  // wake-ups (to draw, to render sound) come between them without ending the pace.
  void sleepUntil(pc::Micros at, pc::Micros now, bool paced);

 private:
  struct Timer {
    int id = 0;
    pc::Micros fires = 0;  // when it fires, by the page's clock
    pc::Micros aim = 0;    // the moment it was started for
  };
  Timer start(pc::Micros aim, pc::Micros delay, pc::Micros now);
  void followPace(pc::Micros at, pc::Micros now);

  Page& page_;
  std::vector<Timer> spares_;  // started for moments to come
  Timer waiting_;              // the one slept on last
  pc::Micros lastAt_ = -1;
  pc::Micros pace_ = 0;
};

}  // namespace host::web
