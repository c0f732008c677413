// The virtual machine: its clock moves only when the game waits, so every run with the same
// script is the same run however fast the computer is.
#include "host/headless_host.h"

#include <algorithm>
#include <cctype>

#include "host/output_file.h"
#include "host/png_file.h"
#include "host/quoted.h"
#include "platform/render.h"

namespace host {

namespace {

bool endsWith(const std::string& text, const char* suffix) {
  std::string s(suffix);
  if (text.size() < s.size()) return false;
  return std::equal(s.rbegin(), s.rend(), text.rbegin(), [](char a, char b) {
    return a == std::tolower(static_cast<unsigned char>(b));
  });
}

// Writes the picture or the text dump, as the shot's file name says; "" when it worked.
std::string writeShot(const Shot& shot, const pc::Screen& screen) {
  std::string reason;
  bool written = false;
  if (endsWith(shot.path, ".png")) {
    pc::RgbImage image;
    pc::renderRgb(screen, image);
    written = writePng(shot.path, image, reason);
  } else if (endsWith(shot.path, ".txt")) {
    written = writeWholeFile(shot.path, pc::textDump(screen), reason);
  } else {
    reason = "unknown file type (use .png or .txt)";
  }
  return written ? "" : writeError("shot", shot.path, reason);
}

// Events added in any order are kept in order of time, those of the same time in the order
// added: one stable sort of what has not yet been taken, when it is next needed.
template <class Event>
void sortPending(std::vector<Event>& events, size_t next, bool& sorted) {
  if (sorted) return;
  std::stable_sort(events.begin() + static_cast<std::ptrdiff_t>(next), events.end(),
                   [](const Event& a, const Event& b) { return a.time < b.time; });
  sorted = true;
}

}  // namespace

HeadlessHost::HeadlessHost(int clockStart, pc::Micros until)
    : clockStart_(clockStart), until_(until) {}

void HeadlessHost::addKey(const pc::KeyEvent& e) {
  keys_.push_back(e);
  keysSorted_ = false;
}

void HeadlessHost::addKeys(std::vector<pc::KeyEvent>&& events) {
  if (keys_.empty()) {
    keys_ = std::move(events);
  } else {
    keys_.insert(keys_.end(), events.begin(), events.end());
  }
  events = {};
  keysSorted_ = false;
}

void HeadlessHost::addShot(const Shot& s) {
  shots_.push_back(s);
  shotsSorted_ = false;
}

void HeadlessHost::takeShotsUpTo(pc::Micros t, bool inclusive) {
  sortPending(shots_, nextShot_, shotsSorted_);
  while (nextShot_ < shots_.size()) {
    const Shot& shot = shots_[nextShot_];
    if (inclusive ? shot.time > t : shot.time >= t) break;
    ++nextShot_;
    if (screen_ == nullptr) {
      if (error_.empty()) error_ = "shot " + host::quoted(shot.path) + ": no screen attached";
    } else if (onShot) {
      onShot(shot, *screen_);
    } else if (std::string e = writeShot(shot, *screen_); !e.empty() && error_.empty()) {
      error_ = e;
    }
  }
}

// A shot at time T shows the screen as it stands when the clock moves past T.
void HeadlessHost::advanceTo(pc::Micros t) {
  if (t <= now_) return;
  if (nextShot_ < shots_.size()) takeShotsUpTo(t, false);
  now_ = t;
}

void HeadlessHost::waitUntil(pc::Micros t) {
  // Waiting for ever: nothing will happen again, so the run is over.
  if (t == pc::kNever && until_ == pc::kNever) throw pc::RunEnded{};
  if (t > until_) {
    advanceTo(until_);
    takeShotsUpTo(until_, true);
    throw pc::RunEnded{};
  }
  advanceTo(t);
}

void HeadlessHost::waitForInput(pc::Micros deadline) {
  sortPending(keys_, nextKey_, keysSorted_);
  pc::Micros next = nextKey_ < keys_.size() ? keys_[nextKey_].time : pc::kNever;
  // With no later key and no deadline this ends the run (at `until` when there is one).
  waitUntil(std::min(next, deadline));
}

bool HeadlessHost::nextKeyEvent(pc::KeyEvent& out) {
  sortPending(keys_, nextKey_, keysSorted_);
  if (nextKey_ >= keys_.size() || keys_[nextKey_].time > now_) return false;
  out = keys_[nextKey_++];
  return true;
}

void HeadlessHost::sound(const pc::ToneSegment& segment) {
  if (keepTimeline_) timeline_.push_back(segment);
  if (onSound) onSound(segment);
}

int HeadlessHost::timeOfDay() const { return pc::timeOfDayAt(clockStart_, now_); }

void HeadlessHost::finish() { takeShotsUpTo(now_, true); }

}  // namespace host
