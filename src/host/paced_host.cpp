// The virtual clock in real time: waits, key stamps, pause and the end of a run.
#include "host/paced_host.h"

#include <algorithm>

namespace host {

// A wait ends at `t` (or, for a key, earlier at the next key's time). Its end is first
// clipped to the end of the run; the clock then moves there once the wall clock has come
// so far, and a wait that would have gone on past the end of the run ends the run, as the
// headless host's --until does.
void PacedHost::waitFor(pc::Micros t, bool orKey) {
  for (;;) {
    waitEnd_ = orKey ? pc::kNever : t;
    takeEvents();
    pc::Micros target = t;
    if (orKey) target = std::min(target, keys_.nextTime());
    pc::Micros stop = std::min(target, until_);
    // Replayed, a wait for ever is the end of the script, as in the headless host.
    if (stop == pc::kNever && !live_) throw pc::RunEnded{};
    bool reached = stop <= now_;
    if (!reached && stop != pc::kNever && !paused()) {
      pc::Micros wall = wallNow();
      if (!orKey) clock_.keepWithin(stop, wall, kMaxLag);
      reached = clock_.live(wall) >= stop;
    }
    if (reached) {
      waitEnd_ = pc::kNever;
      now_ = std::max(now_, stop);
      if (target > until_) throw pc::RunEnded{};
      return;
    }
    rest(clock_.wallAt(stop));  // kNever while paused
  }
}

void PacedHost::playerKey(int key, bool down) {
  if (!live_ || until_ != pc::kNever || paused()) return;
  keys_.key(key, down, moment());
}

void PacedHost::releaseAll() {
  if (live_ && until_ == pc::kNever && !paused()) keys_.releaseAll(moment());
}

bool PacedHost::nextKeyEvent(pc::KeyEvent& out) { return keys_.next(now_, out); }

int PacedHost::timeOfDay() const { return pc::timeOfDayAt(clockStart_, now_); }

void PacedHost::replay(const std::vector<pc::KeyEvent>& keys, pc::Micros until) {
  live_ = false;
  keys_.replace(keys);
  until_ = until;
}

void PacedHost::pause() {
  releaseAll();
  clock_.pause(wallNow());
}

void PacedHost::resume() { clock_.resume(wallNow()); }

void PacedHost::endRun() { until_ = std::min(until_, now_); }

}  // namespace host
