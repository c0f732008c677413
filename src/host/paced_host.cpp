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
    if (orKey && next_ < keys_.size()) target = std::min(target, keys_[next_].time);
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

// A key's time is the game's live time when it comes (no later than the end of the wait in
// progress, where the game will see it). Never where the game has already looked and found
// none, and never with another key's stamp, so that the order of keys is their order in time.
// A key let go during a long wait (the intro, a banner) goes up then, not when the game next
// looks: stamped at the wait's end, a tap would count as held all through the wait and repeat.
pc::Micros PacedHost::stamp() const {
  pc::Micros t = std::min(waitEnd_, liveTime());
  t = std::max(t, now_);
  if (!keys_.empty()) t = std::max(t, keys_.back().time + 1);
  return std::max(t, emptyReadAt_ + 1);
}

void PacedHost::playerKey(int key, bool down) {
  if (!live_ || until_ != pc::kNever || paused()) return;
  int& holds = holds_[key];
  if (down ? holds++ > 0 : holds == 0 || --holds > 0) return;
  keys_.push_back(pc::KeyEvent{stamp(), key, down});
}

void PacedHost::releaseAll() {
  for (auto& [key, holds] : holds_) {
    if (holds > 0) {
      holds = 1;
      playerKey(key, false);
    }
  }
}

bool PacedHost::nextKeyEvent(pc::KeyEvent& out) {
  if (next_ < keys_.size() && keys_[next_].time <= now_) {
    out = keys_[next_++];
    return true;
  }
  emptyReadAt_ = now_;
  return false;
}

int PacedHost::timeOfDay() const { return pc::timeOfDayAt(clockStart_, now_); }

void PacedHost::replay(const std::vector<pc::KeyEvent>& keys, pc::Micros until) {
  live_ = false;
  keys_ = keys;
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const pc::KeyEvent& a, const pc::KeyEvent& b) { return a.time < b.time; });
  next_ = 0;
  until_ = until;
}

void PacedHost::pause() {
  releaseAll();
  clock_.pause(wallNow());
}

void PacedHost::resume() { clock_.resume(wallNow()); }

void PacedHost::endRun() { until_ = std::min(until_, now_); }

}  // namespace host
