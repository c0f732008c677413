// The window and its picture: which renderer, the screen scaled sharply at 4:3 on the GPU or
// here, and when to present.
#include "host/sdl/video.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "host/sdl/window_icon.h"
#include "host/sdl/window_manager.h"
#include "host/window_options.h"
#include "platform/screen.h"

namespace host {

namespace {

// A changed screen waits for a wait long enough to present it, but never longer than this.
constexpr pc::Micros kMaxPresentDelay = 50000;
constexpr int kDefaultRefreshHz = 60;
// A frame falls due a display's interval after the one before, but one due within this share
// of the interval is shown at once: a step of the game that ends just before a frame is due
// then shows it as it ends, instead of the window waking again a few milliseconds later.
constexpr pc::Micros kFrameEarlyShare = 4;

// A GPU shows up as a render node of the kernel's direct rendering manager.
bool hasGraphicsCard() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

// The game writes nothing to disk, nor should the GL drivers it loads: their caches of
// compiled shaders are turned off (where the environment says nothing of them). The few
// shaders of a 2D renderer compile in no time.
void keepDriversOffTheDisk() {
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  setenv("MESA_GLSL_CACHE_DISABLE", "true", 0);
  setenv("__GL_SHADER_DISK_CACHE", "0", 0);
}

SDL_Rect toSdl(const Rect& r) { return SDL_Rect{r.x, r.y, r.w, r.h}; }

// The game's fighter as the window's icon; SDL copies the picture.
void setIcon(SDL_Window* window) {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint32_t*>(kWindowIcon.pixels), kWindowIcon.width, kWindowIcon.height, 32,
      kWindowIcon.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (icon == nullptr) return;  // a window without its icon is still the game
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace

void startVideo() {
  // Left to itself SDL falls back to drawing off the screen; the game wants a display.
  // Only the display servers the environment names are tried (a client library looking for
  // a server that is not there writes its own complaints to standard error).
  bool x11 = SDL_getenv("DISPLAY") != nullptr, wayland = SDL_getenv("WAYLAND_DISPLAY") != nullptr;
  if (SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
    std::string drivers = std::string(x11 ? "x11," : "") + (wayland ? "wayland," : "") + "KMSDRM";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  keepDriversOffTheDisk();
  if (!hasGraphicsCard()) {
    // GL without a graphics card runs on the CPU through a general rasteriser, which takes
    // far more time and memory for this picture than SDL's own software renderer; nor should
    // the window's surface go through GL. The environment's SDL settings still win.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    throw std::runtime_error(x11 || wayland ? SDL_GetError() : "no display (DISPLAY is not set)");
  }
}

Video::~Video() {
  if (window_ != nullptr && fullscreen_) SDL_SetWindowFullscreen(window_, 0);
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  if (source_ != nullptr) SDL_DestroyTexture(source_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
}

void Video::open(const WindowSetup& setup) {
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (setup.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  fullscreen_ = setup.fullscreen;
  integerScale_ = setup.integerScale;
  reduceFlashing_ = setup.reduceFlashing;
  // Never larger than the largest display: a window past every screen only costs memory
  // (16384 x 16384 took 2.6 GB of textures).
  int largestW = 0, largestH = 0;
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
    largestW = std::max(largestW, bounds.w);
    largestH = std::max(largestH, bounds.h);
  }
  windowedW_ = largestW > 0
                   ? std::clamp(setup.width, kMinWindowWidth, std::max(largestW, kMinWindowWidth))
                   : setup.width;
  windowedH_ = largestH > 0 ? std::clamp(setup.height, kMinWindowHeight,
                                         std::max(largestH, kMinWindowHeight))
                            : setup.height;
  window_ = SDL_CreateWindow("Quastrell", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             windowedW_, windowedH_, flags);
  if (window_ == nullptr) throw std::runtime_error(SDL_GetError());
  setIcon(window_);
  // No vsync: presenting must never hold the game.
  renderer_ =
      SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) throw std::runtime_error(SDL_GetError());
  SDL_RendererInfo info{};
  softwareRenderer_ = SDL_GetRendererInfo(renderer_, &info) == 0 && info.name != nullptr &&
                      std::strcmp(info.name, "software") == 0;
  if (softwareRenderer_) useTheWindowsSurface();
  SDL_SetWindowMinimumSize(window_, kMinWindowWidth, kMinWindowHeight);
  readRefreshRate();
  managed_ = hasWindowManager(window_);
  if (!managed_ && fullscreen_) {
    SDL_SetWindowFullscreen(window_, 0);
    SDL_SetWindowSize(window_, windowedW_, windowedH_);
    coverScreen(true);
  }
}

void Video::coverScreen(bool cover) {
  if (cover) {
    SDL_Rect bounds{};
    int display = SDL_GetWindowDisplayIndex(window_);
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0) return;
    SDL_GetWindowPosition(window_, &windowedX_, &windowedY_);
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, bounds.x, bounds.y);
    SDL_SetWindowSize(window_, bounds.w, bounds.h);
  } else {
    SDL_SetWindowSize(window_, windowedW_, windowedH_);
    SDL_SetWindowPosition(window_, windowedX_, windowedY_);
    SDL_SetWindowBordered(window_, SDL_TRUE);
  }
}

// SDL's software renderer would copy the whole picture to the window's surface at every
// frame and send all of it to the display: drawn here on that surface instead, a frame costs
// only its changed rows. The renderer goes (the two cannot share a window); should the surface
// not be had, it comes back.
void Video::useTheWindowsSurface() {
  SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  if (SDL_GetWindowSurface(window_) != nullptr) {
    onSurface_ = true;
    return;
  }
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) throw std::runtime_error(SDL_GetError());
}

void Video::readRefreshRate() {
  SDL_DisplayMode mode;
  int display = SDL_GetWindowDisplayIndex(window_);
  int hz = kDefaultRefreshHz;
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    hz = mode.refresh_rate;
  }
  frameInterval_ = 1000000 / hz;
}

void Video::attach(const pc::Screen& screen) {
  screen_ = &screen;
  forcePresent_ = true;
}

void Video::windowEvent(Uint8 event) {
  if (event == SDL_WINDOWEVENT_DISPLAY_CHANGED) readRefreshRate();
  if (event == SDL_WINDOWEVENT_SIZE_CHANGED && !fullscreen_ &&
      (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
    SDL_GetWindowSize(window_, &windowedW_, &windowedH_);
  }
  // Some drivers draw the first frame after a resize into the old buffer: draw two.
  if (event == SDL_WINDOWEVENT_SIZE_CHANGED) framesAfterResize_ = 2;
  forcePresent_ = true;  // resized, exposed, shown: draw again
}

void Video::renderDeviceReset() {
  source_ = scaled_ = picture_ = nullptr;
  sourceW_ = sourceH_ = scaledW_ = scaledH_ = pictureW_ = pictureH_ = 0;
  forcePresent_ = true;
}

void Video::toggleFullscreen() {
  fullscreen_ = !fullscreen_;
  if (managed_) {
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  } else {
    coverScreen(fullscreen_);
  }
  forcePresent_ = true;
  updatePointer();
}

void Video::windowedSize(int& width, int& height) const {
  width = windowedW_;
  height = windowedH_;
}

void Video::setPauseNotice(std::vector<std::string> lines) {
  pauseLines_ = std::move(lines);
  forcePresent_ = true;
}

void Video::showBriefly(std::vector<std::string> lines, pc::Micros until) {
  briefLines_ = std::move(lines);
  briefUntil_ = until;
  forcePresent_ = true;
}

void Video::pointerAt(int x, int y) {
  pointerX_ = x;
  pointerY_ = y;
  updatePointer();
}

void Video::setPlaying(bool playing) {
  playing_ = playing;
  updatePointer();
}

// The pointer would hide the picture's pixels while playing; paused, it is there to use.
void Video::updatePointer() {
  bool hide = false;
  if (playing_ && window_ != nullptr) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    Rect r = pictureRect(w, h);
    bool over =
        pointerX_ >= r.x && pointerX_ < r.x + r.w && pointerY_ >= r.y && pointerY_ < r.y + r.h;
    hide = fullscreen_ || over;
  }
  if (hide == !pointerShown_) return;
  pointerShown_ = !hide;
  SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
}

// Where the picture goes in an area of outW x outH.
Rect Video::pictureRect(int outW, int outH) const {
  if (!integerScale_) return fitFourByThree(outW, outH);
  bool text = screen_ != nullptr && screen_->mode() == pc::DisplayMode::Text;
  return fitWholeMultiples(outW, outH, text ? 2 * pc::kScreenWidth : pc::kScreenWidth,
                           pc::kScreenHeight);
}

bool Video::needsPresent() const {
  pc::Micros t = clock_.now();
  return forcePresent_ || (screen_ != nullptr && screen_->version() != shownVersion_) ||
         (!briefLines_.empty() && t >= briefUntil_) ||
         (reduceFlashing_ && t >= limiter_.nextChange());
}

pc::Micros Video::maybePresent(pc::Micros waitEnd) {
  // Nothing is drawn while no one can see it; showing the window again draws it.
  constexpr Uint32 unseen = SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED;
  if ((SDL_GetWindowFlags(window_) & unseen) != 0) return pc::kNever;
  // A notice to take away, or a background held back, falls due later in this wait.
  pc::Micros later = briefLines_.empty() ? pc::kNever : briefUntil_;
  if (reduceFlashing_) later = std::min(later, limiter_.nextChange());
  if (!needsPresent()) return later;
  pc::Micros t = clock_.now();
  if (changedSince_ < 0) changedSince_ = t;
  if (t < nextPresent_ - frameInterval_ / kFrameEarlyShare) return nextPresent_;
  if (waitEnd - t < presentCost_ && t - changedSince_ < kMaxPresentDelay) return pc::kNever;
  presentNow();
  return pc::kNever;
}

void Video::presentNow() {
  pc::Micros began = clock_.now();
  stats_.beforePresent();
  if (onSurface_) {
    // Whatever made the window draw again (an expose, a resize, fullscreen, a notice, a new
    // screen) draws all of it; otherwise only what changed.
    drawOnSurface(forcePresent_);
  } else {
    draw();
    SDL_RenderPresent(renderer_);
  }
  stats_.afterPresent(clock_.now());
  ++framesShown_;
  if (screen_ != nullptr) shownVersion_ = screen_->version();
  framesAfterResize_ = std::max(0, framesAfterResize_ - 1);
  forcePresent_ = framesAfterResize_ > 0;
  changedSince_ = -1;
  nextPresent_ = began + frameInterval_;
  presentCost_ = (3 * presentCost_ + (clock_.now() - began)) / 4;
}

SDL_Texture* Video::fitTexture(SDL_Texture* t, int& haveW, int& haveH, int w, int h, int access,
                               SDL_ScaleMode mode) {
  if (t != nullptr && haveW == w && haveH == h) return t;
  if (t != nullptr) SDL_DestroyTexture(t);
  t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, access, w, h);
  haveW = t != nullptr ? w : 0;
  haveH = t != nullptr ? h : 0;
  if (t != nullptr) SDL_SetTextureScaleMode(t, mode);
  return t;
}

// The screen at 4:3 in the middle of the window: nearest-neighbour up to the largest whole
// multiple that fits, then smoothly to the exact size, so that pixels stay sharp and even.
void Video::draw() {
  SDL_SetRenderTarget(renderer_, nullptr);
  // The whole window, even before the renderer has heard of a resize.
  SDL_RenderSetViewport(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  SDL_Rect dest = toSdl(pictureRect(outW, outH));
  if (screen_ == nullptr || dest.w <= 0 || dest.h <= 0) {
    SDL_RenderClear(renderer_);
    return;
  }
  makeImage();
  if (softwareRenderer_) {
    // Filling the whole window first would cost as much as the picture itself.
    const SDL_Rect bars[] = {{0, 0, outW, dest.y},
                             {0, dest.y + dest.h, outW, outH - dest.y - dest.h},
                             {0, dest.y, dest.x, dest.h},
                             {dest.x + dest.w, dest.y, outW - dest.x - dest.w, dest.h}};
    for (const SDL_Rect& bar : bars) {
      if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer_, &bar);
    }
    drawScaledHere(dest);
  } else {
    SDL_RenderClear(renderer_);
    drawScaledOnGpu(dest);
  }
}

// The picture as shown: the screen (with the limiter's background) and the notices over it.
void Video::makeImage() {
  const pc::Screen* shown = screen_;
  if (reduceFlashing_) {
    int background = limiter_.shown(screen_->background(), clock_.now());
    if (background != screen_->background()) {
      shownScreen_ = *screen_;
      shownScreen_.setPalette(background, screen_->palette());
      shown = &shownScreen_;
    }
  }
  if (!briefLines_.empty() && clock_.now() >= briefUntil_) briefLines_.clear();
  const bool notices = !briefLines_.empty() || !pauseLines_.empty();
  renderChangedRows(*shown, notices);
  if (!briefLines_.empty()) drawNotice(image_, briefLines_, NoticePlace::Top);
  if (!pauseLines_.empty()) drawNotice(image_, pauseLines_, NoticePlace::Middle);
}

// The graphics screen in RGB, of which only the rows whose pixels changed since the last
// picture are made again (and marked so in rowsChanged_, for the scaler): the colours the
// same, and no notice over the picture then or now. Anything else makes all of it.
void Video::renderChangedRows(const pc::Screen& shown, bool notices) {
  const bool same = shown.mode() == pc::DisplayMode::Graphics && lastGraphics_ && !notices &&
                    !noticesShown_ && shown.background() == lastBackground_ &&
                    shown.palette() == lastPalette_ && image_.width == pc::kScreenWidth &&
                    image_.height == pc::kScreenHeight;
  lastGraphics_ = shown.mode() == pc::DisplayMode::Graphics;
  lastBackground_ = shown.background();
  lastPalette_ = shown.palette();
  noticesShown_ = notices;
  const auto& pixels = shown.pixels();
  if (!same) {
    pc::renderRgb(shown, image_);
    rowsChanged_.assign(static_cast<size_t>(image_.height), 1);
    if (lastGraphics_) std::copy(pixels.begin(), pixels.end(), lastPixels_.begin());
    return;
  }
  std::uint32_t colours[4];
  for (int c = 0; c < 4; ++c) colours[c] = pc::paletteColour(shown, c);
  constexpr auto kWidth = static_cast<size_t>(pc::kScreenWidth);
  for (size_t j = 0; j < static_cast<size_t>(pc::kScreenHeight); ++j) {
    const std::uint8_t* now = pixels.data() + j * kWidth;
    std::uint8_t* was = lastPixels_.data() + j * kWidth;
    rowsChanged_[j] = std::memcmp(now, was, kWidth) != 0 ? 1 : 0;
    if (rowsChanged_[j] == 0) continue;
    std::uint32_t* to = image_.pixels.data() + j * kWidth;
    for (size_t i = 0; i < kWidth; ++i) to[i] = colours[now[i] & 3];
    std::memcpy(was, now, kWidth);
  }
}

// The picture scaled here into the window's surface, its changed parts only (or all of it,
// the black bars around it too), and only those parts sent to the display. The surface keeps
// what was drawn on it from one frame to the next; a new one (the window's size changed)
// is drawn whole.
void Video::drawOnSurface(bool whole) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  if (surface != surface_ || surface->w != surfaceW_ || surface->h != surfaceH_) whole = true;
  surface_ = surface;
  surfaceW_ = surface->w;
  surfaceH_ = surface->h;
  const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
  SDL_Rect dest = toSdl(pictureRect(surface->w, surface->h));
  if (screen_ == nullptr || dest.w <= 0 || dest.h <= 0) {
    SDL_FillRect(surface, nullptr, black);
    SDL_UpdateWindowSurface(window_);
    return;
  }
  makeImage();
  const std::vector<Rect>& changed = scaler_.scale(image_, dest.w, dest.h, &rowsChanged_);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  auto copy = [&](const Rect& r) {  // r in the picture's coordinates
    auto* to = static_cast<Uint8*>(surface->pixels) +
               static_cast<size_t>(dest.y + r.y) * static_cast<size_t>(surface->pitch) +
               static_cast<size_t>(dest.x + r.x) * surface->format->BytesPerPixel;
    const std::uint32_t* from = scaler_.pixels() +
                                static_cast<size_t>(r.y) * static_cast<size_t>(dest.w) +
                                static_cast<size_t>(r.x);
    SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGB888, from, dest.w * 4, surface->format->format,
                      to, surface->pitch);
  };
  if (whole) {
    const SDL_Rect bars[] = {{0, 0, surface->w, dest.y},
                             {0, dest.y + dest.h, surface->w, surface->h - dest.y - dest.h},
                             {0, dest.y, dest.x, dest.h},
                             {dest.x + dest.w, dest.y, surface->w - dest.x - dest.w, dest.h}};
    for (const SDL_Rect& bar : bars) {
      if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, black);
    }
    copy(Rect{0, 0, dest.w, dest.h});
  } else {
    changedRects_.clear();
    for (const Rect& r : changed) {
      copy(r);
      changedRects_.push_back(SDL_Rect{dest.x + r.x, dest.y + r.y, r.w, r.h});
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else if (!changedRects_.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, changedRects_.data(),
                                 static_cast<int>(changedRects_.size()));
  }
}

pc::RgbImage Video::readSurface() {
  pc::RgbImage out;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return out;
  out.width = surface->w;
  out.height = surface->h;
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return pc::RgbImage{};
  SDL_ConvertPixels(out.width, out.height, surface->format->format, surface->pixels, surface->pitch,
                    SDL_PIXELFORMAT_RGB888, out.pixels.data(), out.width * 4);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  for (std::uint32_t& p : out.pixels) p &= 0xffffff;
  return out;
}

void Video::drawScaledOnGpu(const SDL_Rect& dest) {
  source_ = fitTexture(source_, sourceW_, sourceH_, image_.width, image_.height,
                       SDL_TEXTUREACCESS_STREAMING, SDL_ScaleModeNearest);
  if (source_ == nullptr) return;
  SDL_UpdateTexture(source_, nullptr, image_.pixels.data(), image_.width * 4);
  if (integerScale_) {  // whole multiples: nearest-neighbour straight to the window
    SDL_RenderCopy(renderer_, source_, nullptr, &dest);
    return;
  }
  int kx = std::max(1, dest.w / image_.width), ky = std::max(1, dest.h / image_.height);
  if (SDL_RenderTargetSupported(renderer_)) {
    scaled_ = fitTexture(scaled_, scaledW_, scaledH_, image_.width * kx, image_.height * ky,
                         SDL_TEXTUREACCESS_TARGET, SDL_ScaleModeLinear);
  }
  if (scaled_ == nullptr || SDL_SetRenderTarget(renderer_, scaled_) != 0) {
    SDL_RenderCopy(renderer_, source_, nullptr, &dest);
    return;
  }
  SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_RenderSetViewport(renderer_, nullptr);
  SDL_RenderCopy(renderer_, scaled_, nullptr, &dest);
}

// The picture at its shown size, of which only the changed parts go to the texture.
void Video::drawScaledHere(const SDL_Rect& dest) {
  bool remade = picture_ == nullptr || pictureW_ != dest.w || pictureH_ != dest.h;
  picture_ = fitTexture(picture_, pictureW_, pictureH_, dest.w, dest.h, SDL_TEXTUREACCESS_STREAMING,
                        SDL_ScaleModeNearest);
  if (picture_ == nullptr) return;
  if (remade) scaler_.forget();
  for (const Rect& r : scaler_.scale(image_, dest.w, dest.h, &rowsChanged_)) {
    SDL_Rect part = toSdl(r);
    SDL_UpdateTexture(picture_, &part,
                      scaler_.pixels() + static_cast<size_t>(r.y) * static_cast<size_t>(dest.w) +
                          static_cast<size_t>(r.x),
                      dest.w * 4);
  }
  SDL_RenderCopy(renderer_, picture_, nullptr, &dest);
}

void Video::setWindowSize(int width, int height) {
  SDL_SetWindowSize(window_, width, height);
  forcePresent_ = true;
}

pc::RgbImage Video::readBack() {
  if (onSurface_) {  // what the surface shows, as the frames drew it
    presentNow();
    return readSurface();
  }
  draw();
  pc::RgbImage out;
  SDL_GetRendererOutputSize(renderer_, &out.width, &out.height);
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, out.pixels.data(),
                           out.width * 4) != 0) {
    out.pixels.clear();
  }
  for (std::uint32_t& p : out.pixels) p &= 0xffffff;
  SDL_RenderPresent(renderer_);
  return out;
}

}  // namespace host
