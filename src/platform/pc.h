// The services of the PC as the game calls them, acting on the current machine.
#pragma once

#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/screen.h"
#include "platform/speaker.h"

namespace pc {

// Screen.
void setGraphicsMode();
void setTextMode();
void setPalette(int background, int palette);
void setPalette(int background);
void clearScreen();
void drawLine(int x1, int y1, int x2, int y2, int c = 3);
void drawLineTo(int x, int y, int c = 3);
void drawBox(int x1, int y1, int x2, int y2, int c = 3);
void fillBox(int x1, int y1, int x2, int y2, int c = 3);
void setPixel(int x, int y, int c = 3);
int readPixel(int x, int y);
void floodFill(int x, int y, int paint, int border);
void drawCircle(int x, int y, int r, int c = 3);
Sprite captureSprite(int x1, int y1, int x2, int y2);
void putSprite(int x, int y, const Sprite& sprite, PutMode mode = PutMode::Xor);
void moveCursor(int row, int column);
void printLine(std::string_view text);
void printNumber(double v);
void printUsing(std::string_view format, double v);

// Keyboard.
std::string pollKey();
void setNumLock();
// Sleeps until a key may be waiting: a loop that polls for a key calls this when it found
// none, so that it never spins.
void waitForKey();

// Sound.
// The tag tells the speaker what the sound is to the game (see SoundKind).
void soundTone(double hz, double ticks, SoundTag tag = {});
void playMusic(std::string_view text, SoundTag tag = {});
void speakerOn();
void setToneDivisor(int d);
void speakerOff();
// Ends the sounds of this kind (a screen's tune as the screen goes): what sounds stops now,
// what is queued is dropped.
void endSounds(SoundKind kind);

// Random numbers, clock and delays.
float randomUnit();
void seedRandom(int n);
std::string clockTime();  // "hh:mm:ss"
void busyWait(int n);     // n turns of kBusyWaitTurn
// A pause of the game's own pacing (see pacing.h).
void pause(Micros duration);
// Holds passes of a loop to one per `period`: waits until `period` after the start of the
// previous paced pass (at once if that is past) and marks the start of this one.
void pacePass(Micros period);
Micros now();

}  // namespace pc
