// The virtual clock in real time: waits, key stamps, pause, catching up, rewinding and the end
// of a run.
#include "host/paced_host.h"

#include <algorithm>
#include <iterator>

namespace host {

// A wait ends at `t` (or, for a key, earlier at the next key's time). Its end is first
// clipped to the end of the run; the clock then moves there once the wall clock has come
// so far, and a wait that would have gone on past the end of the run ends the run, as the
// headless host's --until does. Catching up, a wait ends at once.
void PacedHost::waitFor(pc::Micros t, bool orKey) {
  pc::Micros first = t;
  if (orKey) first = std::min(first, keys_.nextTime());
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
    if (orKey) target = std::min(target, keys_.nextTime());
    pc::Micros stop = std::min(target, until_);
    // Replayed, a wait for ever is the end of the script, as in the headless host.
    if (stop == pc::kNever && !live_) throw pc::RunEnded{};
    bool reached = stop <= now_;
    // Paused, a wait ends only once the run is ending: it plays on at once to where the
    // player left, which the clock has reached.
    if (!reached && stop != pc::kNever && (!paused() || until_ != pc::kNever)) {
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
  keys_.releaseAll(moment());
  handedOver();
}

void PacedHost::playerKey(int key, bool down) {
  if (!live_ || until_ != pc::kNever || paused() || catchingUp()) return;
  keys_.key(key, down, moment());
}

void PacedHost::releaseAll() {
  if (live_ && until_ == pc::kNever && !paused() && !catchingUp()) keys_.releaseAll(moment());
}

bool PacedHost::nextKeyEvent(pc::KeyEvent& out) { return keys_.next(now_, out); }

int PacedHost::timeOfDay() const { return pc::timeOfDayAt(clockStart_, now_); }

void PacedHost::replay(const std::vector<pc::KeyEvent>& keys, pc::Micros until) {
  live_ = false;
  keys_.replace(keys);
  until_ = until;
}

void PacedHost::catchUp(const std::vector<pc::KeyEvent>& keys, pc::Micros at) {
  std::vector<pc::KeyEvent> kept;
  std::copy_if(keys.begin(), keys.end(), std::back_inserter(kept),
               [at](const pc::KeyEvent& k) { return k.time <= at; });
  keys_.replace(std::move(kept));  // the keys held at `at` go up when the player takes over
  now_ = 0;
  waitEnd_ = pc::kNever;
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
  std::vector<pc::KeyEvent> keys = keys_.events();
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
