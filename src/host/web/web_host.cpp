// The page as host. The game's clock is its own, as in the headless host: a wait moves it at
// once to the wait's end, and the host then sleeps only while the clock runs more than a few
// milliseconds ahead of the page's. So a run on the page is the run that the headless host
// gives for the same keys at the same times, unless the browser holds the page up for long.
#include "host/web/web_host.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/web/web_keys.h"
#include "platform/screen.h"

namespace host::web {

namespace {

std::int64_t samplesOf(pc::Micros t) { return t * kSampleRate / 1000000; }

// 0x00RRGGBB to the canvas's bytes R, G, B, A, as one little-endian word.
std::uint32_t canvasPixel(std::uint32_t rgb) {
  return 0xff000000u | (rgb & 0xff) << 16 | (rgb & 0xff00) | (rgb >> 16 & 0xff);
}

}  // namespace

WebHost::WebHost(Page& page, int clockStart)
    : page_(page), timers_(page), clockStart_(clockStart) {}

pc::Micros WebHost::real() const { return std::llround(page_.realMs() * 1000.0); }

void WebHost::waitUntil(pc::Micros t) {
  screenTime_ = game_;
  game_ = std::max(game_, t);
  waitEnd_ = game_;
  for (;;) {
    takeEvents();
    pc::Micros r = real();
    // Behind the page's clock by more than the lag (the browser held the page up), the game's
    // clock jumps ahead instead of hurrying through the passes it missed.
    if (r - game_ > kMaxLag) game_ = waitEnd_ = r;
    bool paused = page_.paused();
    pc::Micros ahead = game_ - r;
    if (!paused && ahead <= kRunAhead && r - lastYield_ < kYieldEvery) break;
    yieldFor(paused ? kPausedSleep : std::max<pc::Micros>(0, ahead));
  }
  screenTime_ = game_;
  waitEnd_ = pc::kNever;
}

// The game's clock follows the page's while the game waits for a key, up to the deadline.
void WebHost::waitForInput(pc::Micros deadline) {
  screenTime_ = game_;
  for (;;) {
    bool paused = page_.paused();
    if (!paused) game_ = std::max(game_, std::min(real(), deadline));
    takeEvents();
    // A key is there (stamped, it may be, just after the game's last look, which can be a
    // little ahead of the page): the clock goes to it.
    if (pc::Micros key = keys_.nextTime(); key != pc::kNever && key <= deadline) {
      game_ = std::max(game_, key);
      return;
    }
    if (game_ >= deadline) return;
    yieldFor(paused || deadline == pc::kNever ? kPausedSleep : deadline - game_);
  }
}

bool WebHost::keyDue() const { return keys_.nextTime() <= game_; }

bool WebHost::nextKeyEvent(pc::KeyEvent& out) {
  if (!keyDue()) takeEvents();
  if (!keys_.next(game_, out)) return false;
  page_.noteKey(out.time, out.key, out.down);
  return true;
}

int WebHost::timeOfDay() const { return pc::timeOfDayAt(clockStart_, game_); }

void WebHost::attachScreen(const pc::Screen& screen) {
  screen_ = &screen;
  drawnOnce_ = false;
}

void WebHost::sound(const pc::ToneSegment& segment) {
  synth_.add(segment);
  soundUntil_ = std::max(soundUntil_, segment.end);
  if (resting_) {
    resting_ = false;
    page_.restAudio(false);
  }
}

void WebHost::takeEvents() {
  PageEvent e;
  while (page_.nextEvent(e)) {
    switch (e.kind) {
      case PageEvent::KeyDown:
        keyDown(e);
        break;
      case PageEvent::KeyUp:
        keyUp(e);
        break;
      case PageEvent::FocusLost:  // also when the page pauses
        held_.clear();
        keys_.releaseAll(moment());
        break;
    }
  }
}

// The platform repeats held keys itself, so a second press without a release is ignored.
void WebHost::keyDown(const PageEvent& e) {
  int key = translateKey(e.code, e.key);
  if (key == 0 || held_.count(e.code) != 0) return;
  held_[e.code] = key;
  keys_.key(key, true, moment());
}

void WebHost::keyUp(const PageEvent& e) {
  auto it = held_.find(e.code);
  if (it == held_.end()) return;
  keys_.key(it->second, false, moment());
  held_.erase(it);
}

// The game's clock runs ahead to the end of a timed wait at its start: where the game stood
// before it is the game's time for a key, and the page's clock the live time.
KeyMoment WebHost::moment() const { return {screenTime_, waitEnd_, real()}; }

void WebHost::yieldFor(pc::Micros wanted) {
  pc::Micros r = real();
  if (drawDue() <= r) draw();
  pc::Micros until = std::min(r + wanted, drawDue());
  if (!page_.paused()) until = std::min(until, feedAudio());
  page_.noteSleep(screenTime_, game_, page_.paused());  // paused, what changed is drawn by now
  // From the clock as it is after the drawing and the sound. The wake-up is at a moment the
  // game asked for unless drawing or sound comes first.
  timers_.sleepUntil(until, real(), until == r + wanted);
  lastYield_ = real();
}

pc::Micros WebHost::drawDue() {
  if (screen_ == nullptr || (drawnOnce_ && screen_->version() == drawnVersion_)) return pc::kNever;
  // The page's clock stands while paused, so a frame's wait would never end there: what
  // changed just before the pause is drawn at once.
  return page_.paused() ? lastDraw_ : lastDraw_ + kFrameInterval;
}

void WebHost::drawIfChanged() {
  if (drawDue() != pc::kNever) draw();
}

// Only the runs of rows that changed go to the page, each as narrow as its changes: a pass of
// play changes a few small areas, and the page's canvas work follows what it is given.
void WebHost::draw() {
  int oldWidth = drawnOnce_ ? shownWidth_ : 0, oldHeight = drawnOnce_ ? shownHeight_ : 0;
  pc::renderRgb(*screen_, image_);
  int w = image_.width, h = image_.height;
  bool whole = w != oldWidth || h != oldHeight;
  rgba_.resize(image_.pixels.size());
  shownWidth_ = w;
  shownHeight_ = h;
  Area run{w, -1, 0, 0};
  int right = -1;
  for (int y = 0; y <= h; ++y) {
    auto [first, last] = y < h ? takeRow(y) : std::pair{-1, -1};
    if (whole && y < h) first = 0, last = w - 1;
    if (first >= 0) {
      if (run.y < 0) run.y = y;
      run.x = std::min(run.x, first);
      right = std::max(right, last);
      continue;
    }
    if (run.y < 0) continue;
    page_.draw(rgba_.data(), w, h, Area{run.x, run.y, right - run.x + 1, y - run.y});
    run = Area{w, -1, 0, 0};
    right = -1;
  }
  drawnVersion_ = screen_->version();
  drawnOnce_ = true;
  lastDraw_ = real();
}

std::pair<int, int> WebHost::takeRow(int y) {
  int w = image_.width;
  const std::uint32_t* from =
      image_.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
  std::uint32_t* to = rgba_.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
  int first = -1, last = -1;
  for (int x = 0; x < w; ++x) {
    std::uint32_t p = canvasPixel(from[x]);
    if (p == to[x]) continue;
    to[x] = p;
    if (first < 0) first = x;
    last = x;
  }
  return {first, last};
}

// Renders the sound up to a little before the game's clock and hands it to the page, placed
// kAudioLead after the moment it belongs to. The audio rests after a stretch of silence.
pc::Micros WebHost::feedAudio() {
  if (resting_) return pc::kNever;
  pc::Micros r = real();
  pc::Micros done = std::min(game_ - kAudioMargin, r + kAudioAhead);
  if (soundUntil_ + kAudioRestAfter < done) {
    resting_ = true;
    audioSynced_ = false;
    synth_ = SpeakerSynth();
    page_.restAudio(true);
    return pc::kNever;
  }
  double audio = page_.audioSeconds();
  if (audio < 0) {  // not running (yet): nothing can be played
    audioSynced_ = false;
    synth_.dropBefore(done);
    return r + kAudioLook;
  }
  std::int64_t offset = std::llround(audio * kSampleRate) + samplesOf(kAudioLead) - samplesOf(r);
  if (!audioSynced_ || std::abs(offset - audioOffset_) > samplesOf(kAudioResync)) {
    audioOffset_ = offset;
    if (!audioSynced_) cursor_ = samplesOf(done);
    audioSynced_ = true;
  }
  std::int64_t end = samplesOf(done);
  // Far behind (the page was held up): sound whose time to play has passed goes unheard.
  cursor_ = std::max(cursor_, samplesOf(r - kAudioLead));
  if (end > cursor_) {
    int count = static_cast<int>(end - cursor_);
    block_.resize(static_cast<size_t>(count));
    synth_.render(cursor_, block_.data(), count);
    page_.playAudio(block_.data(), count, static_cast<double>(cursor_ + audioOffset_) / kSampleRate,
                    cursor_);
    cursor_ = end;
    synth_.dropBefore(done);
  }
  return done + kAudioLead - kAudioLate;
}

}  // namespace host::web
