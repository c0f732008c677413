// The speaker's queue of tones and notes on the game's clock, and the timer channel
// written directly. Every stretch of sound goes to the host as soon as its end is known.
#include "platform/speaker.h"

#include <algorithm>
#include <cmath>

#include "platform/pacing.h"

namespace pc {

namespace {
constexpr double kLowestTone = 37;
constexpr double kHighestTone = 32767;
constexpr double kLongestTone = 65535;  // ticks
constexpr int kLowestDivisor = 1;
constexpr int kHighestDivisor = 65536;

Micros tickMicros(double ticks) {
  if (!(ticks > 0)) return 0;  // also NaN
  return std::llround(std::min(ticks, kLongestTone) * kTickMicros);
}

double clampTone(double hz) {
  if (!(hz >= kLowestTone)) return kLowestTone;  // also NaN
  return std::min(hz, kHighestTone);
}
}  // namespace

Speaker::Speaker(Host& host) : host_(host) {}

int Speaker::queuedAt(Micros t) const {
  // Entries follow one another, so their ends are in ascending order.
  auto firstLive = std::upper_bound(entries_.begin(), entries_.end(), t,
                                    [](Micros time, const Entry& e) { return time < e.end; });
  return static_cast<int>(entries_.end() - firstLive);
}

void Speaker::waitForRoom() {
  Micros before = host_.now();
  while (queuedAt(host_.now()) >= kSoundQueueSize) {
    Micros now = host_.now();
    auto oldest = std::upper_bound(entries_.begin(), entries_.end(), now,
                                   [](Micros time, const Entry& e) { return time < e.end; });
    host_.waitUntil(oldest->end);
  }
  heldBack_ += host_.now() - before;
}

void Speaker::send(const Entry& e) {
  if (e.sounding > 0) host_.sound(ToneSegment{e.start, e.start + e.sounding, e.hz});
  if (e.start + e.sounding < e.end) host_.sound(ToneSegment{e.start + e.sounding, e.end, 0});
}

void Speaker::enqueue(double hz, Micros duration, Micros sounding) {
  Micros now = host_.now();
  while (!entries_.empty() && entries_.front().end <= now) entries_.pop_front();
  Micros start = std::max(now, queueEnd_);
  Entry e{start, start + duration, sounding, hz, now};
  send(e);
  entries_.push_back(e);
  queueEnd_ = e.end;
}

void Speaker::cutSoundQueuedBefore(Micros t) {
  Micros now = host_.now();
  while (!entries_.empty() && entries_.front().end <= now) entries_.pop_front();
  if (entries_.empty() || entries_.front().queued >= t) return;
  // Silence over everything still to come overrides what the host was given; the entries
  // that stay are sent again at their new times.
  host_.sound(ToneSegment{now, queueEnd_, 0});
  std::deque<Entry> kept;
  Micros next = now;
  for (Entry e : entries_) {
    if (e.queued < t) continue;
    Micros length = e.end - e.start;
    e.start = next;
    e.end = next + length;
    next = e.end;
    send(e);
    kept.push_back(e);
  }
  entries_.swap(kept);
  queueEnd_ = next;
}

void Speaker::soundTone(double hz, double ticks, SoundTag) {
  Micros duration = tickMicros(ticks);
  if (music_.background) {
    waitForRoom();
  } else if (queueEnd_ > host_.now()) {
    host_.waitUntil(queueEnd_);
  }
  if (duration > 0) enqueue(clampTone(hz), duration, duration);
}

void Speaker::playMusic(std::string_view text, SoundTag tag) {
  if (musicCalls_.size() >= kMusicCallsKept) musicCalls_.pop_front();
  musicCalls_.push_back(MusicCall{host_.now(), host_.now(), std::string(text), tag});
  // Nothing else records a call until this one returns, so the reference stays valid.
  MusicCall& call = musicCalls_.back();
  std::vector<Note> notes = parseMusic(text, music_);
  if (notes.empty() && onMusicCall) onMusicCall(call);
  for (size_t i = 0; i < notes.size(); ++i) {
    if (music_.background) waitForRoom();
    if (i == 0) call.firstNote = std::max(host_.now(), queueEnd_);
    enqueue(notes[i].hz, notes[i].duration, notes[i].sounding);
    if (i == 0 && onMusicCall) onMusicCall(call);
  }
  if (!music_.background && !notes.empty()) host_.waitUntil(queueEnd_);
}

void Speaker::endDirect(Micros t) {
  if (directOn_ && directHz_ > 0 && t > directSince_) {
    host_.sound(ToneSegment{directSince_, t, directHz_});
  }
  directSince_ = t;
}

void Speaker::speakerOn() {
  endDirect(host_.now());
  directOn_ = true;
  directHz_ = 0;
}

void Speaker::setToneDivisor(int d) {
  endDirect(host_.now());
  directOn_ = true;
  directHz_ = kTimerHz / std::clamp(d, kLowestDivisor, kHighestDivisor);
}

void Speaker::speakerOff() {
  endDirect(host_.now());
  directOn_ = false;
  directHz_ = 0;
}

}  // namespace pc
