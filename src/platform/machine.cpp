/*
 * Lets game code draw, play sounds, read keys and keep time without passing an object around: free
 * functions look up the current machine and hand the call to its screen, speaker, keyboard, random
 * generator or host. The lookup is made afresh on each call, so a nested Machine takes over as
 * soon as it is built and gives way when destroyed. A Machine must exist before these functions
 * are called.
 */
#include "platform/machine.h"

#include <cstdio>
#include <cstdlib>

#include "platform/pacing.h"
#include "platform/pc.h"

namespace pc {

namespace detail {
Machine* currentMachine = nullptr;
}

using detail::currentMachine;

// outer_ takes the old pointer before the body replaces it; taken after, it would point at this
// machine itself.
Machine::Machine(Host& h) : host(h), speaker(h), keyboard(h), outer_(currentMachine) {
  host.attachScreen(screen);
  currentMachine = this;
}

[[gnu::cold, gnu::noinline]] void stopForWantOf(const char* what) {
  std::fprintf(stderr, "quastrell: internal error: %s\n", what);
  std::abort();
}

Machine::~Machine() {
  // A machine that is not current leaves the pointer alone, so its end does not displace one built
  // after it.
  if (currentMachine == this) currentMachine = outer_;
}

void setGraphicsMode() { machine().screen.setGraphicsMode(); }
void setTextMode() { machine().screen.setTextMode(); }
void setPalette(int background, int palette) { machine().screen.setPalette(background, palette); }
void setPalette(int background) { machine().screen.setPalette(background); }
void clearScreen() { machine().screen.clearScreen(); }
void drawLine(int x1, int y1, int x2, int y2, int c) {
  machine().screen.drawLine(x1, y1, x2, y2, c);
}
void drawLineTo(int x, int y, int c) { machine().screen.drawLineTo(x, y, c); }
void drawBox(int x1, int y1, int x2, int y2, int c) { machine().screen.drawBox(x1, y1, x2, y2, c); }
void fillBox(int x1, int y1, int x2, int y2, int c) { machine().screen.fillBox(x1, y1, x2, y2, c); }
void setPixel(int x, int y, int c) { machine().screen.setPixel(x, y, c); }
int readPixel(int x, int y) { return machine().screen.readPixel(x, y); }
void floodFill(int x, int y, int paint, int border) {
  machine().screen.floodFill(x, y, paint, border);
}
void drawCircle(int x, int y, int r, int c) { machine().screen.drawCircle(x, y, r, c); }
Sprite captureSprite(int x1, int y1, int x2, int y2) {
  return machine().screen.captureSprite(x1, y1, x2, y2);
}
void putSprite(int x, int y, const Sprite& sprite, PutMode mode) {
  machine().screen.putSprite(x, y, sprite, mode);
}
void moveCursor(int row, int column) { machine().screen.moveCursor(row, column); }
void printLine(std::string_view text) { machine().screen.printLine(text); }
void printNumber(double v) { machine().screen.printNumber(v); }
void printUsing(std::string_view format, double v) { machine().screen.printUsing(format, v); }

std::string pollKey() { return machine().keyboard.pollKey(); }
void setNumLock() { machine().keyboard.setNumLock(); }
void waitForKey() { machine().keyboard.waitForKey(); }

void soundTone(double hz, double ticks, SoundTag tag) {
  machine().speaker.soundTone(hz, ticks, tag);
}
void playMusic(std::string_view text, SoundTag tag) { machine().speaker.playMusic(text, tag); }
void speakerOn() { machine().speaker.speakerOn(); }
void setToneDivisor(int d) { machine().speaker.setToneDivisor(d); }
void speakerOff() { machine().speaker.speakerOff(); }
void endSounds(SoundKind kind) { machine().speaker.endSounds(kind); }

float randomUnit() { return machine().random.randomUnit(); }
void seedRandom(int n) { machine().random.seedRandom(n); }

std::string clockTime() {
  int t = machine().host.timeOfDay();
  char text[16];
  // t counts seconds: 3661 gives 01:01:01, and 86400 wraps to 00:00:00.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t / 3600 % 24, t / 60 % 60, t % 60);
  return text;
}

Micros now() { return machine().host.now(); }

void pause(Micros duration) {
  Host& host = machine().host;
  host.waitUntil(host.now() + duration);
}

void busyWait(int n) { pause(static_cast<Micros>(n) * kBusyWaitTurn); }

void pacePass(Micros period) {
  Machine& m = machine();
  Micros t = m.host.now();
  // kNever is tested first, so the first pass starts without a wait and the marker stays out of
  // the sum.
  if (m.lastPassStart != kNever && m.lastPassStart + period > t) {
    m.host.waitUntil(m.lastPassStart + period);
    // The planned start is kept, not the clock after waking, so late wake-ups do not add up: with
    // a last start of 100000 and a period of 27500, a call at 110000 records 127500. A call at
    // 140000 records 140000, so lost time is not made up by shorter passes.
    t = m.lastPassStart + period;
  }
  m.lastPassStart = t;
  m.speaker.passBegins(t);
}

}  // namespace pc
