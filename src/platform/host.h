// The one small interface between the emulated PC and the machine it runs on.
// The platform calls down into a Host; a Host never calls up into the platform or the game.
#pragma once

#include <cstdint>

namespace pc {

class Screen;

// Time in microseconds since the host started the run: the game's own clock, which moves
// only in waits (at once in the headless host, with the wall clock in the window and the page).
using Micros = std::int64_t;

// Keys as the host reports them. Printable characters are their own code (as typed, with
// shift applied: 'p' or 'P'); keys without a character have codes from 0x100 on.
enum KeyCode : int {
  kKeyEnter = '\r',
  kKeyEscape = 0x1b,
  kKeySpace = ' ',
  kKeyBackspace = '\b',
  kKeyTab = '\t',
  kKeyLeft = 0x100,
  kKeyRight,
  kKeyUp,
  kKeyDown,
  kKeyHome,
  kKeyEnd,
  kKeyPageUp,
  kKeyPageDown,
  kKeyInsert,
  kKeyDelete,
  kKeyPad0,  // keypad digits: kKeyPad0 + n
  kKeyPad9 = kKeyPad0 + 9,
  kKeyF1,  // function keys: kKeyF1 + n - 1
  kKeyF12 = kKeyF1 + 11,
};

struct KeyEvent {
  Micros time = 0;
  int key = 0;  // a KeyCode or a printable character
  bool down = true;
};

// One stretch of the speaker's square wave: from start to end at hz (0 means silent).
// Segments of the queue never overlap each other; a segment sent later wins where it
// overlaps an earlier one (the timer channel written directly overrides queued sound).
struct ToneSegment {
  Micros start = 0;
  Micros end = 0;
  double hz = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // The current time.
  virtual Micros now() const = 0;
  // Returns once now() >= t (at once if t is past). The SDL host sleeps here, pumping
  // events and presenting the screen; the headless host moves its clock to t. A host may
  // end the run from here by throwing (see RunEnded).
  virtual void waitUntil(Micros t) = 0;
  // The game found no key waiting: sleep until a key event may have arrived or until
  // `deadline` (a typematic repeat that falls due), whichever is first. Never later
  // than `deadline`. A deadline of kNever means none.
  virtual void waitForInput(Micros deadline) = 0;
  // The next key event with time <= now(), oldest first. False when there is none.
  virtual bool nextKeyEvent(KeyEvent& out) = 0;
  // Seconds since midnight at now(), 0 to 86399.
  virtual int timeOfDay() const = 0;
  // The screen that the host shows; attached once by the machine, read during waits.
  virtual void attachScreen(const Screen& screen) = 0;
  // One more stretch of the speaker's timeline.
  virtual void sound(const ToneSegment& segment) = 0;
};

inline constexpr Micros kNever = INT64_MAX;

// Where a run's clock starts when nothing says otherwise: noon.
inline constexpr int kNoon = 12 * 3600;

// The time of day (seconds since midnight) at game time `now` of a run whose clock started
// at `clockStart`: every host counts it so, and a run replays only if they agree.
inline int timeOfDayAt(int clockStart, Micros now) {
  constexpr int kSecondsPerDay = 86400;
  long long seconds = clockStart + now / 1000000;
  return static_cast<int>((seconds % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay);
}

// Thrown by a host from waitUntil or waitForInput when the run is over (the headless
// host's --until, or no more scripted keys while the game waits for one; the SDL host
// when the window is closed or a signal arrives). Not an error: the program exits 0.
struct RunEnded {};

}  // namespace pc
