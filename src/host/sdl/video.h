// The window: the screen shown at 4:3 and scaled sharply, presented when it changed and the
// game's wait has time for it.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/flash_limiter.h"
#include "host/overlay.h"
#include "host/sdl/sdl_host.h"
#include "host/sdl/sharp_scaler.h"
#include "host/sdl/stats.h"
#include "host/sdl/wall_clock.h"
#include "platform/render.h"
#include "platform/screen.h"

namespace host {

// Starts SDL's video on a display that the environment names, with the renderer suited to
// the machine (SDL's software one without a graphics card). Throws std::runtime_error with
// the reason when there is none.
void startVideo();

class Video {
 public:
  Video(const WallClock& clock, FrameStats& stats) : clock_(clock), stats_(stats) {}
  ~Video();
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;

  // Opens the window and its renderer; throws std::runtime_error with the reason.
  void open(const WindowSetup& setup);
  void attach(const pc::Screen& screen);
  // SDL_WINDOWEVENT_* of the window: resized, exposed, moved to another display...
  void windowEvent(Uint8 event);
  // The renderer lost its textures (they are made again when drawing) or its targets.
  void renderDeviceReset();
  void renderTargetsReset() { forcePresent_ = true; }
  void toggleFullscreen();
  void setReduceFlashing(bool on) {
    reduceFlashing_ = on;
    forcePresent_ = true;
  }
  bool fullscreen() const { return fullscreen_; }
  // The window's size outside fullscreen.
  void windowedSize(int& width, int& height) const;

  // The notice over the picture while paused ({} for none), and a brief one (the volume)
  // shown until wall time `until`.
  void setPauseNotice(std::vector<std::string> lines);
  void showBriefly(std::vector<std::string> lines, pc::Micros until);
  // Where the pointer is (window coordinates) and whether the game is being played: the
  // pointer is hidden over the picture and in fullscreen while playing.
  void pointerAt(int x, int y);
  void setPlaying(bool playing);

  bool needsPresent() const;
  // Presents a changed screen, at most once a display frame, and only when the wait (ending
  // at `waitEnd`) has time for it. When to look again within this wait (kNever: not in it).
  pc::Micros maybePresent(pc::Micros waitEnd);
  void presentNow();
  // Frames presented so far.
  std::uint64_t framesShown() const { return framesShown_; }

  void setWindowSize(int width, int height);
  pc::RgbImage readBack();

 private:
  void useTheWindowsSurface();
  void readRefreshRate();
  void coverScreen(bool cover);
  void updatePointer();
  Rect pictureRect(int outW, int outH) const;
  void draw();
  void makeImage();
  void renderChangedRows(const pc::Screen& shown, bool notices);
  void drawScaledOnGpu(const SDL_Rect& dest);
  void drawScaledHere(const SDL_Rect& dest);
  void drawOnSurface(bool whole);
  pc::RgbImage readSurface();
  SDL_Texture* fitTexture(SDL_Texture* t, int& haveW, int& haveH, int w, int h, int access,
                          SDL_ScaleMode mode);

  const WallClock& clock_;
  FrameStats& stats_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;  // the screen at its own size
  int sourceW_ = 0, sourceH_ = 0;
  SDL_Texture* scaled_ = nullptr;  // the screen at whole multiples of its size
  int scaledW_ = 0, scaledH_ = 0;
  // SDL's software renderer: the picture is scaled here, into a texture at its shown size.
  bool softwareRenderer_ = false;
  // Without a graphics card: no renderer at all, the picture is scaled here straight into
  // the window's own surface, and only its changed rows are sent to the display.
  bool onSurface_ = false;
  SDL_Surface* surface_ = nullptr;  // the window's, as last drawn on (SDL owns it)
  int surfaceW_ = 0, surfaceH_ = 0;
  std::vector<SDL_Rect> changedRects_;
  SharpScaler scaler_;
  SDL_Texture* picture_ = nullptr;
  int pictureW_ = 0, pictureH_ = 0;
  pc::RgbImage image_;
  // What image_ was last made from, so that only its changed rows are made again.
  std::array<std::uint8_t, pc::kScreenWidth * pc::kScreenHeight> lastPixels_{};
  bool lastGraphics_ = false, noticesShown_ = true;
  int lastBackground_ = -1, lastPalette_ = -1;
  std::vector<std::uint8_t> rowsChanged_;  // per row of image_: 1 where it was made again

  const pc::Screen* screen_ = nullptr;
  std::uint64_t shownVersion_ = 0;
  bool forcePresent_ = true;
  pc::Micros changedSince_ = -1;
  pc::Micros nextPresent_ = 0;
  pc::Micros frameInterval_ = 0;
  pc::Micros presentCost_ = 1000;
  int framesAfterResize_ = 0;
  std::uint64_t framesShown_ = 0;
  bool fullscreen_ = false;
  int windowedW_ = 0, windowedH_ = 0;
  // No window manager: fullscreen is the window itself moved and sized over its display,
  // without its border, and put back where it was.
  bool managed_ = true;
  int windowedX_ = 0, windowedY_ = 0;
  bool integerScale_ = false;
  bool reduceFlashing_ = false;
  FlashLimiter limiter_;
  pc::Screen shownScreen_;  // the screen with the limiter's background, when they differ
  std::vector<std::string> pauseLines_, briefLines_;
  pc::Micros briefUntil_ = 0;
  int pointerX_ = -1, pointerY_ = -1;
  bool playing_ = true;
  bool pointerShown_ = true;
};

}  // namespace host
