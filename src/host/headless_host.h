// The virtual machine: a clock that moves only when the game waits, keys from a script at
// virtual times, screen dumps at virtual times, and the speaker's timeline kept for a WAV.
// The same script always gives the same run, bit for bit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace host {

struct Shot {
  pc::Micros time = 0;
  std::string path;  // .png: the RGB picture; .txt: the text dump
};

class HeadlessHost : public pc::Host {
 public:
  // `clockStart`: seconds since midnight at virtual time 0. `until`: the run ends there
  // (kNever: it ends when the game waits for a key and the script holds no later event).
  HeadlessHost(int clockStart = pc::kNoon, pc::Micros until = pc::kNever);

  void addKey(const pc::KeyEvent& e);  // any order; taken by time, in the order added
  // The same for many, taken over without a copy when none are held yet.
  void addKeys(std::vector<pc::KeyEvent>&& events);
  void addShot(const Shot& s);
  // Called with a screen taken at a shot's time; the default writes the file.
  std::function<void(const Shot&, const pc::Screen&)> onShot;
  // Called with every stretch of sound as it comes (a WAV written as the run goes on).
  std::function<void(const pc::ToneSegment&)> onSound;

  pc::Micros now() const override { return now_; }
  void waitUntil(pc::Micros t) override;
  void waitForInput(pc::Micros deadline) override;
  bool nextKeyEvent(pc::KeyEvent& out) override;
  int timeOfDay() const override;
  void attachScreen(const pc::Screen& screen) override { screen_ = &screen; }
  void sound(const pc::ToneSegment& segment) override;

  // Every stretch of sound since the start, for a WAV and for tests. Kept by default; a long
  // run that writes no sound turns it off, since it grows by a segment with every tone.
  const std::vector<pc::ToneSegment>& timeline() const { return timeline_; }
  void setKeepTimeline(bool keep) { keepTimeline_ = keep; }
  // Takes the shots that fall due up to the end of the run (called once the run is over).
  void finish();
  // The first error met writing a shot ("" when none).
  const std::string& error() const { return error_; }

 private:
  void advanceTo(pc::Micros t);
  void takeShotsUpTo(pc::Micros t, bool inclusive);

  pc::Micros now_ = 0;
  int clockStart_;
  pc::Micros until_;
  std::vector<pc::KeyEvent> keys_;  // those before nextKey_ taken, the rest sorted when needed
  size_t nextKey_ = 0;
  bool keysSorted_ = true;
  std::vector<Shot> shots_;
  size_t nextShot_ = 0;
  bool shotsSorted_ = true;
  const pc::Screen* screen_ = nullptr;
  std::vector<pc::ToneSegment> timeline_;
  bool keepTimeline_ = true;
  std::string error_;
};

}  // namespace host
