// The virtual machine: its clock moves only when the game waits, so every run with the same
// script is the same run however fast the computer is.
#include "host/headless_host.h"

#include <algorithm>
#include <cctype>

#include "platform/render.h"

namespace host {

namespace {

constexpr int kSecondsPerDay = 86400;

bool endsWith(const std::string& text, const char* suffix) {
  std::string s(suffix);
  if (text.size() < s.size()) return false;
  return std::equal(s.rbegin(), s.rend(), text.rbegin(), [](char a, char b) {
    return a == std::tolower(static_cast<unsigned char>(b));
  });
}

// Writes the picture or the text dump, as the shot's file name says; "" when it worked.
std::string writeShot(const Shot& shot, const pc::Screen& screen) {
  std::string error;
  if (endsWith(shot.path, ".png")) {
    pc::RgbImage image;
    pc::renderRgb(screen, image);
    pc::writePng(shot.path, image, error);
  } else if (endsWith(shot.path, ".txt")) {
    pc::writeTextFile(shot.path, pc::textDump(screen), error);
  } else {
    error = "shot " + shot.path + ": unknown file type (use .png or .txt)";
  }
  return error;
}

}  // namespace

HeadlessHost::HeadlessHost(int clockStart, pc::Micros until)
    : clockStart_(clockStart), until_(until) {}

void HeadlessHost::addKey(const pc::KeyEvent& e) {
  auto from = keys_.begin() + static_cast<std::ptrdiff_t>(nextKey_);
  auto at = std::upper_bound(from, keys_.end(), e.time,
                             [](pc::Micros t, const pc::KeyEvent& k) { return t < k.time; });
  keys_.insert(at, e);
}

void HeadlessHost::addShot(const Shot& s) {
  auto from = shots_.begin() + static_cast<std::ptrdiff_t>(nextShot_);
  auto at = std::upper_bound(from, shots_.end(), s.time,
                             [](pc::Micros t, const Shot& k) { return t < k.time; });
  shots_.insert(at, s);
}

void HeadlessHost::takeShotsUpTo(pc::Micros t, bool inclusive) {
  while (nextShot_ < shots_.size()) {
    const Shot& shot = shots_[nextShot_];
    if (inclusive ? shot.time > t : shot.time >= t) break;
    ++nextShot_;
    if (screen_ == nullptr) {
      if (error_.empty()) error_ = "shot " + shot.path + ": no screen attached";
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
  takeShotsUpTo(t, false);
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
  pc::Micros next = nextKey_ < keys_.size() ? keys_[nextKey_].time : pc::kNever;
  // With no later key and no deadline this ends the run (at `until` when there is one).
  waitUntil(std::min(next, deadline));
}

bool HeadlessHost::nextKeyEvent(pc::KeyEvent& out) {
  if (nextKey_ >= keys_.size() || keys_[nextKey_].time > now_) return false;
  out = keys_[nextKey_++];
  return true;
}

void HeadlessHost::sound(const pc::ToneSegment& segment) {
  if (keepTimeline_) timeline_.push_back(segment);
}

int HeadlessHost::timeOfDay() const {
  long long seconds = clockStart_ + now_ / 1000000;
  return static_cast<int>((seconds % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay);
}

void HeadlessHost::finish() { takeShotsUpTo(now_, true); }

}  // namespace host
