// The browser page as the machine's host: the game's clock kept in step with the page's,
// the keys, the canvas and the speaker through Web Audio. The game and its host run on one
// thread of the page (a worker); the game's waits give the thread back to the browser
// (through Asyncify) only when the game runs far enough ahead of real time, since each
// give-back costs a few milliseconds of the browser's timers. In play that is once a pass:
// its picture and its sound go to the page then, and nothing else wakes the host.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/flash_limiter.h"
#include "host/key_stamps.h"
#include "host/synth.h"
#include "host/web/page.h"
#include "host/web/wake_timers.h"
#include "platform/host.h"
#include "platform/render.h"
#include "platform/screen.h"

namespace host::web {

// The game's clock may run this far ahead of the page's before a wait sleeps: shorter
// sleeps are not worth a trip round the browser's event loop, and its timers are no finer.
inline constexpr pc::Micros kRunAhead = 4000;
// The browser gets the thread back at least this often, so that the picture reaches the screen
// and the page's messages arrive even while the game runs on without sleeping.
inline constexpr pc::Micros kYieldEvery = 16000;
// A changed screen is drawn at most this often: about once a display frame.
inline constexpr pc::Micros kFrameInterval = 15000;
// While paused, the host looks again this often (the page wakes it when it resumes).
inline constexpr pc::Micros kPausedSleep = 1000000;
// The sound of a moment is played this long after it on the audio clock: room for
// kAudioMargin (synth.h) and for the host's next round of rendering to come late. With the audio
// context's own latency it is heard about 40 ms after the game made it.
inline constexpr pc::Micros kAudioLead = 30000;
// The same through the page's own thread (no audio worklet): the hop from the worker to the
// page waits for whatever the page's thread is doing, and a block that comes after its moment
// loses the part already due. 30 ms let 3.4% of the blocks come late there.
inline constexpr pc::Micros kPageAudioLead = 80000;
// Sound made while the audio starts or resumes (it runs some tens of milliseconds after it
// is asked to) is kept for it, up to this much: the first click after a silence is heard
// whole, a little late, and back at its moment after the next silence. Older sound, from
// before the audio was asked for, is not worth hearing.
inline constexpr pc::Micros kAudioHold = 250000;
// Rendered samples this quiet count as silence, which late sound may be moved back across.
inline constexpr float kSilentLevel = 1e-4f;
// While sound is made but no audio runs (before the first key, or none to be had), the host
// looks this often whether it does; the page also wakes it when the audio starts.
inline constexpr pc::Micros kAudioLook = 100000;
// Sound is rendered at most this far ahead of the page's clock. In play the game's clock
// runs a pass ahead while it waits, so a pass's sound is rendered as the pass ends and
// lasts until the next; a long wait does not render its whole length at once.
inline constexpr pc::Micros kAudioAhead = 40000;
// A round of rendering may come this late (a timer fired late, the worker was busy): the
// next round falls due this long before the sound rendered so far must play. In play that
// is after the next pass; while the game waits for a key, every 10 ms.
inline constexpr pc::Micros kAudioLate = 14000;
// Where the audio clock has strayed this far from where the game's clock puts it (the
// audio rested, or the page paused), the sound is placed afresh.
inline constexpr pc::Micros kAudioResync = 50000;
// After this long without sound the audio rests: a running audio context costs the page
// about 3% of a core even in silence.
inline constexpr pc::Micros kAudioRestAfter = 2000000;

class WebHost : public pc::Host {
 public:
  // `clockStart`: seconds since midnight at the game's time 0.
  WebHost(Page& page, int clockStart);

  pc::Micros now() const override { return game_; }
  void waitUntil(pc::Micros t) override;
  void waitForInput(pc::Micros deadline) override;
  bool nextKeyEvent(pc::KeyEvent& out) override;
  int timeOfDay() const override;
  void attachScreen(const pc::Screen& screen) override;
  void sound(const pc::ToneSegment& segment) override;

  // Draws the screen now if it changed since it was last drawn (also at the end).
  void drawIfChanged();

  // Plays a key script instead of the player's keys: keys at their times on the page's
  // clock, and the run ends at `until` (kNever: when the game waits for a key and the script
  // holds no later one), as the headless host plays it.
  void replay(const std::vector<pc::KeyEvent>& keys, pc::Micros until);
  // Every key of the run, in order, each down followed by its up: the run's key script.
  const std::vector<pc::KeyEvent>& keys() const { return keys_.events(); }
  int clockStart() const { return clockStart_; }

  // Plays `keys` at once, neither shown nor heard, up to game time `at`, where the player
  // takes over with the clock there and the game paused: a run left on a page closed in the
  // middle, resumed. The run's keys are these and then the player's (as the window's
  // PacedHost::catchUp).
  void catchUp(const std::vector<pc::KeyEvent>& keys, pc::Micros at);
  bool catchingUp() const { return catchUpTo_ != pc::kNever; }
  // Called whenever the host gives the thread back to the browser (for the program to keep
  // the run for a later visit).
  std::function<void()> onYield;

 private:
  bool caughtUp(pc::Micros target);
  void handOver();
  pc::Micros real() const;
  void takeEvents();
  void keyDown(const PageEvent& e);
  void keyUp(const PageEvent& e);
  KeyMoment moment() const;
  bool keyDue() const;  // whether the first key waiting is at or before the game's time
  // One give-back to the browser, for up to `wanted` microseconds: draws a changed screen
  // and renders sound first, and wakes up in time for the next of either.
  void yieldFor(pc::Micros wanted);
  pc::Micros drawDue();  // when the next draw falls due (kNever: nothing to draw)
  void draw();
  // Takes row y of image_ into rgba_; the first and last column that changed, or {-1, -1}.
  std::pair<int, int> takeRow(int y);
  pc::Micros feedAudio();  // renders sound up to now; when to come back (kNever: no need)
  // Where the sound goes on the audio clock from here: afresh, or back towards its moment.
  void placeAudio(std::int64_t audioNow, std::int64_t nominal, pc::Micros lead);

  Page& page_;
  WakeTimers timers_;
  int clockStart_;
  pc::Micros game_ = 0;
  pc::Micros lastYield_ = 0;
  pc::Micros screenTime_ = 0;        // the game's time when its current wait began
  pc::Micros waitEnd_ = pc::kNever;  // the end of the timed wait in progress, when it is one

  KeyStamps keys_;
  std::map<std::string, int> held_;  // keys down by code, as translated when pressed
  bool replaying_ = false;
  pc::Micros until_ = pc::kNever;      // the end of a replay
  pc::Micros catchUpTo_ = pc::kNever;  // catching up to this game time
  pc::Micros offset_ = 0;  // the host's clock less the page's (a resumed run goes on from `at`)

  const pc::Screen* screen_ = nullptr;
  std::uint64_t drawnVersion_ = 0;
  bool drawnOnce_ = false;
  pc::Micros lastDraw_ = -kFrameInterval;
  pc::RgbImage image_;
  FlashLimiter limiter_;
  pc::Screen shownScreen_;           // the screen with the background the limiter shows
  std::vector<std::uint32_t> rgba_;  // the picture as the page shows it
  int shownWidth_ = 0, shownHeight_ = 0;

  SpeakerSynth synth_;
  pc::Micros soundUntil_ = 0;  // the end of the last segment sent
  bool resting_ = false;       // the host asked the audio to rest
  bool audioSynced_ = false;
  std::int64_t cursor_ = 0;       // the next sample to render, on the game's sample clock
  std::int64_t audioOffset_ = 0;  // audio clock sample = game sample + this
  std::int64_t silentTail_ = 0;   // silent samples at the end of what was sent
  std::vector<float> block_;
};

}  // namespace host::web
