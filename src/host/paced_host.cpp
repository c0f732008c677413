// The virtual clock in real time: waits, key stamps, pause, catching up, rewinding and the end
// of a run.
#include "host/paced_host.h"

#include <algorithm>
#include <set>

namespace host {

namespace {

bool earlier(const pc::KeyEvent& a, const pc::KeyEvent& b) { return a.time < b.time; }

}  // namespace

// A wait ends at `t` (or, for a key, earlier at the next key's time). Its end is first
// clipped to the end of the run; the clock then moves there once the wall clock has come
// so far, and a wait that would have gone on past the end of the run ends the run, as the
// headless host's --until does. Catching up, a wait ends at once.
void PacedHost::waitFor(pc::Micros t, bool orKey) {
  pc::Micros first = t;
  if (orKey && next_ < keys_.size()) first = std::min(first, keys_[next_].time);
  bool waits = first > now_;
  // The screen as the game left it when a wait begins is what rewinding shows of this moment.
  // (Caught up to after a rewind, the tape already has the moments before.)
  if (waits && screen_ != nullptr && stretch_ && live_ && until_ == pc::kNever &&
      (tape_.empty() || now_ > tape_.last().time)) {
    tape_.note(now_, *screen_, stretch_());
  }
  if (catchingUp()) {
    if (!waits || caughtUp(first)) return;
    handOver();
  }
  for (;;) {
    waitEnd_ = orKey ? pc::kNever : t;
    takeEvents();
    if (restart_) {
      restart_ = false;
      throw RunRestarts{};
    }
    pc::Micros target = t;
    if (orKey && next_ < keys_.size()) target = std::min(target, keys_[next_].time);
    pc::Micros stop = std::min(target, until_);
    // Replayed, a wait for ever is the end of the script, as in the headless host.
    if (stop == pc::kNever && !live_) throw pc::RunEnded{};
    bool reached = stop <= now_;
    // Paused, only the end of the run (where the player left, which the clock has reached)
    // ends a wait.
    if (!reached && stop != pc::kNever && (!paused() || stop == until_)) {
      pc::Micros wall = wallNow();
      if (!orKey && !paused()) clock_.keepWithin(stop, wall, kMaxLag);
      reached = clock_.live(wall) >= stop;
    }
    if (reached) {
      waitEnd_ = pc::kNever;
      now_ = std::max(now_, stop);
      if (target > until_) throw pc::RunEnded{};
      return;
    }
    pc::Micros wake = clock_.wallAt(stop);  // kNever while paused
    if (rewinding()) {
      while (stepsShown_ <= (wallNow() - rewindStart_) / kRewindEvery) stepBack();
      wake = std::min(wake, rewindStart_ + stepsShown_ * kRewindEvery);
    }
    rest(wake);
  }
}

// Catching up, a wait that ends by the moment handed over ends at once.
bool PacedHost::caughtUp(pc::Micros target) {
  if (target > catchUpTo_) return false;
  now_ = std::max(now_, target);
  return true;
}

// The player takes over: the clock stands at the moment caught up to, and every key that was
// held there goes up, as a pause lets go of them.
void PacedHost::handOver() {
  pc::Micros at = catchUpTo_;
  catchUpTo_ = pc::kNever;
  clock_.standAt(at, wallNow());
  std::set<int> held;
  for (const pc::KeyEvent& k : keys_) {
    if (k.down) {
      held.insert(k.key);
    } else {
      held.erase(k.key);
    }
  }
  holds_.clear();
  for (int key : held) keys_.push_back(pc::KeyEvent{stamp(), key, false});
  handedOver();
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
  if (!live_ || until_ != pc::kNever || paused() || catchingUp()) return;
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
  std::stable_sort(keys_.begin(), keys_.end(), earlier);
  next_ = 0;
  until_ = until;
}

void PacedHost::catchUp(const std::vector<pc::KeyEvent>& keys, pc::Micros at) {
  std::vector<pc::KeyEvent> kept;
  std::copy_if(keys.begin(), keys.end(), std::back_inserter(kept),
               [at](const pc::KeyEvent& k) { return k.time <= at; });
  std::stable_sort(kept.begin(), kept.end(), earlier);
  keys_ = std::move(kept);
  next_ = 0;
  now_ = 0;
  emptyReadAt_ = -1;
  waitEnd_ = pc::kNever;
  holds_.clear();
  catchUpTo_ = at;
}

void PacedHost::pause() {
  releaseAll();
  clock_.pause(wallNow());
}

void PacedHost::resume() {
  if (!rewinding()) clock_.resume(wallNow());
}

void PacedHost::endRun() {
  pc::Micros left = catchingUp() ? now_ : std::max(now_, liveTime());
  until_ = std::min(until_, left);
}

void PacedHost::rewindKey(bool down) {
  if (down) {
    if (rewinding() || catchingUp() || !live_ || until_ != pc::kNever || tape_.empty()) return;
    pause();
    rewindStart_ = wallNow();
    rewindFrom_ = liveTime();
    stepsShown_ = 0;
    shown_ = nullptr;
    stepBack();
    return;
  }
  if (!rewinding()) return;
  rewindStart_ = -1;
  // Play goes on from the moment shown, as if what came after had never been played.
  pc::Micros at = shown_->time;
  tape_.dropAfter(at);
  std::vector<pc::KeyEvent> keys = keys_;
  catchUp(keys, at);
  restart_ = true;
}

// One more step back: the picture of the mark a step's length of game time further back, no
// further than the tape's first.
void PacedHost::stepBack() {
  ++stepsShown_;
  const RewindTape::Mark* mark = tape_.at(rewindFrom_ - stepsShown_ * kRewindStep);
  if (mark == shown_) return;
  shown_ = mark;
  RewindTape::show(*mark->picture, rewindScreen_);
  showRewind(&rewindScreen_);
}

}  // namespace host
