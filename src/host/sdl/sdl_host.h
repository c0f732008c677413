// The real machine: an SDL2 window showing the screen at 4:3, the keyboard and game
// controllers, and the speaker through SDL audio, on the game's clock (PacedHost): Pause or
// Esc, losing the focus or hiding the window pause the game. Only src/host/sdl/ includes SDL.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/paced_host.h"
#include "platform/host.h"
#include "platform/render.h"

namespace host {

// How the window starts.
struct WindowSetup {
  bool fullscreen = false;
  int width = 960, height = 720;  // the window's size outside fullscreen
  bool integerScale = false;      // whole multiples only, no linear step
  bool reduceFlashing = false;    // the background as shown changes at most 3 times a second
  int volume = 10;                // 0 to 10
  bool muted = false;
  // Extra keys for the ship (SDL key names, "" for none): they give the game's left, right
  // and fire keys.
  std::string left, right, fire;
  int clockStart = -1;  // the time of day at game time 0; -1: the system's, now
};

class SdlHost : public PacedHost {
 public:
  // Opens the window and the audio device. Throws std::runtime_error with the reason when
  // no window can be opened; without an audio device it plays silently, after one line on
  // standard error.
  explicit SdlHost(const WindowSetup& setup = WindowSetup{});
  ~SdlHost() override;

  void attachScreen(const pc::Screen& screen) override;
  void sound(const pc::ToneSegment& segment) override;

  // Presents the screen now if it changed (also used before the program ends).
  void present();
  // Asks the player over the picture, `lines` shown until a key or a pad's Start or Back:
  // the key's SDL keycode (letters in lower case), kAnswerStart or kAnswerBack for the pad,
  // kAnswerClosed when the window was closed or the program told to stop. F11 and the sound
  // keys do their own jobs meanwhile.
  int ask(const std::vector<std::string>& lines);
  static constexpr int kAnswerStart = -1, kAnswerBack = -2, kAnswerClosed = -3;
  void setReduceFlashing(bool on);
  // How the window ends up, for the settings: fullscreen, its size outside fullscreen, the
  // volume and muting as the player left them.
  WindowSetup state() const;

  // For tests: resizes the window, and reads back the picture it shows (the renderer's
  // output, letterbox included) after drawing the current screen.
  void setWindowSize(int width, int height);
  pc::RgbImage readBack();

 protected:
  pc::Micros wallNow() const override;
  void takeEvents() override;
  void rest(pc::Micros until) override;
  void showRewind(const pc::Screen* picture) override;
  void handedOver() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The SDL key a name stands for (SDL_GetKeyFromName: "A", "Left", "Space", "Keypad 4"...);
// 0 for none.
int sdlKeyFromName(const std::string& name);

}  // namespace host
