#include "host/web/wake_timers.h"

#include <algorithm>
#include <cstdlib>

namespace host::web {

namespace {
constexpr pc::Micros kMilli = 1000;
pc::Micros miss(pc::Micros fires, pc::Micros at) { return std::abs(fires - at); }
}  // namespace

void WakeTimers::sleepUntil(pc::Micros at, pc::Micros now, bool paced) {
  // The same moment again (an event woke the thread early): the pace goes on.
  if (paced && at != lastAt_) followPace(at, now);
  // The timer slept on last is one more candidate while it is for this moment and to come.
  if (waiting_.id != 0) {
    if (waiting_.aim == at && waiting_.fires > now) {
      spares_.push_back(waiting_);
    } else {
      page_.cancelTimer(waiting_.id);
    }
    waiting_ = Timer{};
  }
  // Of those started for this moment and one started now (a whole number of milliseconds
  // either side of the wait), the timer that lands nearest.
  pc::Micros delay = std::max<pc::Micros>(0, at - now) / kMilli * kMilli;
  if (delay > 0 && miss(now + delay + kMilli, at) < miss(now + delay, at)) delay += kMilli;
  auto best = spares_.end();
  pc::Micros nearest = miss(now + delay, at);
  for (auto t = spares_.begin(); t != spares_.end(); ++t) {
    if (t->aim == at && t->fires > now && miss(t->fires, at) < nearest) {
      best = t;
      nearest = miss(t->fires, at);
    }
  }
  if (best == spares_.end()) {
    waiting_ = start(at, delay, now);
  } else {
    waiting_ = *best;
    spares_.erase(best);
  }
  page_.sleep(waiting_.id);
}

// A moment of the game's clock: while the moments come at a steady pace, timers are
// started for the next few from now; when the pace changes, those for it go.
void WakeTimers::followPace(pc::Micros at, pc::Micros now) {
  pc::Micros pace = at - lastAt_;
  bool steady = lastAt_ >= 0 && pace == pace_ && pace <= kLongestPace;
  pace_ = lastAt_ >= 0 ? pace : 0;
  lastAt_ = at;
  std::erase_if(spares_, [&](const Timer& t) {
    bool drop = !steady || t.aim < at;
    if (drop) page_.cancelTimer(t.id);
    return drop;
  });
  if (!steady) return;
  for (int k = 1; k <= kTimersAhead; ++k) {
    pc::Micros aim = at + k * pace;
    pc::Micros shorter = (aim - now) / kMilli * kMilli;
    spares_.push_back(start(aim, shorter, now));
    spares_.push_back(start(aim, shorter + kMilli, now));
  }
}

WakeTimers::Timer WakeTimers::start(pc::Micros aim, pc::Micros delay, pc::Micros now) {
  return Timer{page_.startTimer(static_cast<double>(delay) / kMilli), now + delay, aim};
}

}  // namespace host::web
