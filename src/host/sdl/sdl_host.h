// The real machine: an SDL2 window showing the screen at 4:3, the keyboard, and the speaker
// through SDL audio. Only src/host/sdl/ includes SDL.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/render.h"

namespace host {

// How the window starts.
struct WindowSetup {
  bool fullscreen = false;
  int width = 960, height = 720;  // the window's size outside fullscreen
};

class SdlHost : public pc::Host {
 public:
  // Opens the window and the audio device. Throws std::runtime_error with the reason when
  // no window can be opened; without an audio device it plays silently, after one line on
  // standard error.
  explicit SdlHost(const WindowSetup& setup = WindowSetup{});
  ~SdlHost() override;

  pc::Micros now() const override;
  void waitUntil(pc::Micros t) override;
  void waitForInput(pc::Micros deadline) override;
  bool nextKeyEvent(pc::KeyEvent& out) override;
  int timeOfDay() const override;
  void attachScreen(const pc::Screen& screen) override;
  void sound(const pc::ToneSegment& segment) override;

  // Presents the screen now if it changed (also used before the program ends).
  void present();

  // For tests: resizes the window, and reads back the picture it shows (the renderer's
  // output, letterbox included) after drawing the current screen.
  void setWindowSize(int width, int height);
  pc::RgbImage readBack();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
