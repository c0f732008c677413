// The player's keys on the game's clock.
#include "host/key_stamps.h"

#include <algorithm>
#include <utility>

namespace host {

// A key let go during a long wait (the intro, a banner) goes up then, not when the game next
// looks: stamped at the wait's end, a tap would count as held all through the wait and repeat.
pc::Micros KeyStamps::stamp(const KeyMoment& at) const {
  pc::Micros t = std::max(std::min(at.waitEnd, at.live), at.now);
  if (!events_.empty()) t = std::max(t, events_.back().time + 1);
  return std::max(t, emptyReadAt_ + 1);
}

bool KeyStamps::key(int key, bool down, const KeyMoment& at) {
  int& holds = holds_[key];
  if (down ? holds++ > 0 : holds == 0 || --holds > 0) return false;
  events_.push_back(pc::KeyEvent{stamp(at), key, down});
  return true;
}

void KeyStamps::releaseAll(const KeyMoment& at) {
  for (auto& [key, holds] : holds_) {
    if (holds == 0) continue;
    holds = 0;
    events_.push_back(pc::KeyEvent{stamp(at), key, false});
  }
}

bool KeyStamps::next(pc::Micros now, pc::KeyEvent& out) {
  if (next_ < events_.size() && events_[next_].time <= now) {
    out = events_[next_++];
    return true;
  }
  emptyReadAt_ = now;
  return false;
}

void KeyStamps::replace(std::vector<pc::KeyEvent> keys) {
  events_ = std::move(keys);
  std::stable_sort(events_.begin(), events_.end(),
                   [](const pc::KeyEvent& a, const pc::KeyEvent& b) { return a.time < b.time; });
  next_ = 0;
  emptyReadAt_ = -1;
  holds_.clear();
  for (const pc::KeyEvent& e : events_) holds_[e.key] = e.down ? 1 : 0;
}

}  // namespace host
