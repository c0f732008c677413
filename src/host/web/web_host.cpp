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

pc::Micros WebHost::real() const { return std::llround(page_.realMs() * 1000.0) + offset_; }

void WebHost::waitUntil(pc::Micros t) {
  screenTime_ = game_;
  if (catchingUp()) {
    if (caughtUp(t)) return;
    handOver();
  }
  // A replay's end: the clock goes there, and a wait beyond it ends the run.
  game_ = std::max(game_, std::min(t, until_));
  waitEnd_ = game_;
  for (;;) {
    takeEvents();
    pc::Micros r = real();
    // Behind the page's clock by more than the lag (the browser held the page up), the game's
    // clock jumps ahead instead of hurrying through the passes it missed.
    if (r - game_ > kMaxLag) {
      page_.noteJump(r - game_);
      game_ = waitEnd_ = r;
    }
    bool paused = page_.paused();
    pc::Micros ahead = game_ - r;
    if (!paused && ahead <= kRunAhead && r - lastYield_ < kYieldEvery) break;
    yieldFor(paused ? kPausedSleep : std::max<pc::Micros>(0, ahead));
  }
  screenTime_ = game_;
  waitEnd_ = pc::kNever;
  if (t > until_) throw pc::RunEnded{};
}

// The game's clock follows the page's while the game waits for a key, up to the deadline.
void WebHost::waitForInput(pc::Micros deadline) {
  screenTime_ = game_;
  if (catchingUp()) {
    if (caughtUp(std::min(deadline, keys_.nextTime()))) return;
    handOver();
  }
  const pc::Micros stop = std::min(deadline, until_);
  for (;;) {
    bool paused = page_.paused();
    if (!paused) game_ = std::max(game_, std::min(real(), stop));
    takeEvents();
    // A key is there (stamped, it may be, just after the game's last look, which can be a
    // little ahead of the page): the clock goes to it. A replayed key waits for its time.
    pc::Micros key = keys_.nextTime();
    if (key != pc::kNever && key <= (replaying_ ? game_ : stop)) {
      game_ = std::max(game_, key);
      return;
    }
    // Replayed, a wait for ever is the end of the script, as in the headless host.
    if (replaying_ && key == pc::kNever && stop == pc::kNever) throw pc::RunEnded{};
    if (game_ >= stop) {
      if (deadline > until_) throw pc::RunEnded{};
      return;
    }
    pc::Micros wake = replaying_ ? std::min(stop, key) : stop;
    yieldFor(paused || wake == pc::kNever ? kPausedSleep : wake - game_);
  }
}

// Catching up, a wait that ends by the moment handed over ends at once.
bool WebHost::caughtUp(pc::Micros target) {
  if (target > catchUpTo_) return false;
  game_ = std::max(game_, target);
  return true;
}

// The player takes over: the host's clock is the moment caught up to from here on, every key
// held there goes up, the sound goes on from there, and the page pauses.
void WebHost::handOver() {
  pc::Micros at = catchUpTo_;
  catchUpTo_ = pc::kNever;
  offset_ = 0;
  offset_ = at - real();
  screenTime_ = game_;
  keys_.releaseAll(moment());
  cursor_ = samplesOf(at);
  synth_.dropBefore(at);
  lastYield_ = lastDraw_ = real() - kFrameInterval;
  drawnOnce_ = false;
  page_.pauseHere();
}

void WebHost::catchUp(const std::vector<pc::KeyEvent>& keys, pc::Micros at) {
  std::vector<pc::KeyEvent> kept;
  for (const pc::KeyEvent& k : keys)
    if (k.time <= at) kept.push_back(k);
  keys_.replace(std::move(kept));  // the keys held at `at` go up when the player takes over
  catchUpTo_ = at;
}

bool WebHost::keyDue() const { return keys_.nextTime() <= game_; }

bool WebHost::nextKeyEvent(pc::KeyEvent& out) {
  if (!keyDue() && !catchingUp()) takeEvents();
  if (!keys_.next(game_, out)) return false;
  page_.noteKey(out.time, out.key, out.down);
  return true;
}

void WebHost::replay(const std::vector<pc::KeyEvent>& keys, pc::Micros until) {
  keys_.replace(keys);
  held_.clear();
  replaying_ = true;
  until_ = until;
}

int WebHost::timeOfDay() const { return pc::timeOfDayAt(clockStart_, game_); }

void WebHost::attachScreen(const pc::Screen& screen) {
  screen_ = &screen;
  drawnOnce_ = false;
}

void WebHost::sound(const pc::ToneSegment& segment) {
  if (catchingUp() && segment.end <= catchUpTo_) return;  // unheard: its time is past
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
        if (!replaying_) keys_.releaseAll(moment());  // a script's keys are the script's
        break;
    }
  }
}

// The platform repeats held keys itself, so a second press without a release is ignored.
void WebHost::keyDown(const PageEvent& e) {
  if (replaying_) return;  // the script's keys, not the player's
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
  if (onYield) onYield();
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
  if (screen_ == nullptr) return pc::kNever;
  if (drawnOnce_ && screen_->version() == drawnVersion_) {
    // Unchanged, but a change of the background may be held back (reduced flashing).
    return page_.reduceFlashing() ? limiter_.nextChange() : pc::kNever;
  }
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
  // Reduced flashing: the background shown changes at most three times a second, as in the
  // window (the game's screen itself is untouched).
  const pc::Screen* shown = screen_;
  if (page_.reduceFlashing()) {
    int background = limiter_.shown(screen_->background(), real());
    if (background != screen_->background()) {
      shownScreen_ = *screen_;
      shownScreen_.setPalette(background, screen_->palette());
      shown = &shownScreen_;
    }
  }
  pc::renderRgb(*shown, image_);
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
// a lead after the moment it belongs to. The audio rests after a stretch of silence.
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
  if (audio < 0) {
    // Not running: while it starts (or resumes) the sound waits for it, else none can play.
    audioSynced_ = false;
    bool starting = page_.audioStarting();
    synth_.dropBefore(starting ? done - kAudioHold : done);
    if (!starting) cursor_ = std::max(cursor_, samplesOf(done));
    return r + kAudioLook;
  }
  const pc::Micros lead = page_.audioThroughPage() ? kPageAudioLead : kAudioLead;
  const std::int64_t audioNow = std::llround(audio * kSampleRate);
  placeAudio(audioNow, audioNow + samplesOf(lead) - samplesOf(r), lead);
  std::int64_t end = samplesOf(done);
  if (cursor_ + audioOffset_ < audioNow) {
    if (end - cursor_ > samplesOf(kAudioHold)) {
      // Far behind (the page was held up): sound whose time to play has passed goes unheard.
      cursor_ = audioNow - audioOffset_;
    } else {
      // A little behind (the audio clock came back from a pause a little ahead of the
      // page's): placed later, nothing skipped.
      audioOffset_ = audioNow + samplesOf(lead) - cursor_;
    }
  }
  if (end > cursor_) {
    int count = static_cast<int>(end - cursor_);
    block_.resize(static_cast<size_t>(count));
    synth_.render(cursor_, block_.data(), count);
    int quiet = 0;
    while (quiet < count && std::abs(block_[static_cast<size_t>(count - 1 - quiet)]) < kSilentLevel)
      ++quiet;
    silentTail_ = quiet == count ? silentTail_ + count : quiet;
    page_.playAudio(block_.data(), count, static_cast<double>(cursor_ + audioOffset_) / kSampleRate,
                    cursor_);
    cursor_ = end;
    synth_.dropBefore(done);
  }
  return done + lead - kAudioLate;
}

// `nominal` puts each moment of sound `lead` after it on the audio clock. Placed afresh (the
// audio started, or its clock strayed from the page's), the sound not yet played goes at once
// after the lead, nothing of it skipped: that may be later than its moment by up to
// kAudioHold, the sound made while the audio started. Placed late, it moves back to its moment
// across the next silence, where nothing sounding is cut.
void WebHost::placeAudio(std::int64_t audioNow, std::int64_t nominal, pc::Micros lead) {
  std::int64_t end = samplesOf(std::min(game_ - kAudioMargin, real() + kAudioAhead));
  bool strayed = audioOffset_ < nominal - samplesOf(kAudioResync) ||
                 audioOffset_ > nominal + samplesOf(kAudioHold + kAudioResync);
  if (!audioSynced_ || strayed) {
    cursor_ = std::max(cursor_, end - samplesOf(kAudioHold));
    audioOffset_ = std::max(nominal, audioNow + samplesOf(lead) - cursor_);
    audioSynced_ = true;
    silentTail_ = 0;
  } else if (audioOffset_ > nominal) {
    std::int64_t back = std::min(audioOffset_ - nominal, silentTail_);
    audioOffset_ -= back;
    silentTail_ -= back;
  }
}

}  // namespace host::web
