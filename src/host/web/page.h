// What the web host needs of the browser page: its clock, a way to give the game's thread
// back to the browser for a while, the keys and focus changes it saw, a canvas to draw on
// and Web Audio to play through. The worker's side of the page (worker_library.js) behind
// BrowserPage does the work, with the page's own script (page.js); tests put a fake page
// in its place.
#pragma once

#include <cstdint>
#include <string>

namespace host::web {

// A rectangle of the picture, in its pixels.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// One thing that happened on the page since the host last looked.
struct PageEvent {
  enum Kind { KeyDown, KeyUp, FocusLost };
  Kind kind = KeyDown;
  std::string code;  // KeyboardEvent.code: where the key is ("Numpad4", "KeyP")
  std::string key;   // KeyboardEvent.key: what it means ("4", "ArrowLeft", "P")
};

class Page {
 public:
  virtual ~Page() = default;

  // Milliseconds since the page started, not counting the time it spent paused.
  virtual double realMs() const = 0;
  // True while the page is paused (hidden, or it lost focus, and not yet resumed).
  virtual bool paused() const = 0;
  // The browser's timers. One started now fires after the whole milliseconds of `ms` (the
  // browser drops the fraction; 0: once round its event loop), later when the thread is
  // busy; it wakes only a sleep that waits for it. Returns its number, never 0.
  virtual int startTimer(double ms) = 0;
  virtual void cancelTimer(int timer) = 0;
  // Gives the thread to the browser until `timer` fires. Returns early when an event
  // arrives or the page pauses or resumes.
  virtual void sleep(int timer) = 0;
  // The oldest event not yet taken; false when there is none.
  virtual bool nextEvent(PageEvent& out) = 0;
  // Shows the picture: width x height pixels, each 0xAABBGGRR (bytes R, G, B, A in memory),
  // of which only `changed` differs from what the page shows (or all of it, when the
  // picture's size changed).
  virtual void draw(const std::uint32_t* rgba, int width, int height, const Area& changed) = 0;

  // The audio clock in seconds; negative while no audio runs (before the first key the
  // browser allows none, and the host lets it rest during silence).
  virtual double audioSeconds() const = 0;
  // While no audio runs: whether the page has audio on its way (made on a gesture, or
  // resumed, and not yet running), so that sound made meanwhile is worth keeping for it.
  virtual bool audioStarting() const = 0;
  // Whether the sound goes through the page's own thread (no audio worklet), a longer hop.
  virtual bool audioThroughPage() const = 0;
  // Whether the player asked for reduced flashing (it may change at any time).
  virtual bool reduceFlashing() const = 0;
  // Plays `count` samples at 48 kHz from `at` on the audio clock; `first` is the number of
  // the first on the game's own sample clock (time 0 is sample 0), for measurements.
  virtual void playAudio(const float* samples, int count, double at, std::int64_t first) = 0;
  // Asks the page to let the audio rest (true) or to run it again (false).
  virtual void restAudio(bool rest) = 0;

  // Pauses the page now, as the player's pause does, with its notice (a resumed run is
  // handed over paused).
  virtual void pauseHere() = 0;

  // Seconds since midnight when the page started.
  virtual int startSecondsOfDay() const = 0;

  // What tests and measurements read back from the page: each key as the game gets it, the
  // start of each pass of play, and at each sleep the game's time of the screen being shown,
  // the game's clock, and whether the game stands paused (a paused sleep comes after drawing
  // what changed: from then until the page resumes, nothing the game shows can change).
  virtual void noteKey(std::int64_t time, int key, bool down) = 0;
  virtual void notePass(std::int64_t time) = 0;
  virtual void noteSleep(std::int64_t screenTime, std::int64_t clock, bool still) = 0;
  // The game's clock jumped ahead by `by` microseconds (the browser held the page up): from
  // there the run is no longer the headless run for the same keys.
  virtual void noteJump(std::int64_t by) = 0;
};

}  // namespace host::web
