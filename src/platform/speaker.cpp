// The speaker's queue of tones and notes on the game's clock, the hum and probes under it,
// and the timer channel written directly. Whatever changes the plan from now on is sent to
// the host at once as the stretches of the voice over the changed span; the host lets a
// stretch sent later win over an earlier one.
#include "platform/speaker.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/pacing.h"

namespace pc {

namespace {
constexpr double kLowestTone = 37;
constexpr double kHighestTone = 32767;
constexpr double kLongestTone = 65535;  // ticks
constexpr int kLowestDivisor = 1;
constexpr int kHighestDivisor = 65536;
// A jingle is not cut before this many of its notes have sounded.
constexpr size_t kProtectedNotes = 2;

Micros tickMicros(double ticks) {
  if (!(ticks > 0)) return 0;  // also NaN
  return std::llround(std::min(ticks, kLongestTone) * kTickMicros);
}

double clampTone(double hz) {
  if (!(hz >= kLowestTone)) return kLowestTone;  // also NaN
  return std::min(hz, kHighestTone);
}

bool sameName(const SoundTag& a, const SoundTag& b) {
  return a.kind == b.kind && std::string_view(a.name) == std::string_view(b.name);
}
}  // namespace

Speaker::Speaker(Host& host) : host_(host) {}

int Speaker::queuedAt(Micros t) const {
  int n = 0;
  for (const Item& item : items_) {
    for (const Entry& e : item.entries) n += e.end > t;
  }
  return n;
}

// The voice over [from, to): the queue where it has an entry, else the hum, else a probe,
// else nothing.
template <class F>
void Speaker::resolve(Micros from, Micros to, F&& out) const {
  Micros t = from;
  for (const Item& item : items_) {
    for (const Entry& e : item.entries) {
      if (e.end <= t) continue;
      if (e.start >= to) break;
      if (e.start > t) resolveGap(t, e.start, 0, out);
      const Micros begin = std::max(t, e.start);
      const Micros soundEnd = std::min(e.start + e.sounding, to);
      if (soundEnd > begin) out(Stretch{begin, soundEnd, e.hz, item.tag.kind, false});
      const Micros quiet = std::max(begin, soundEnd);
      const Micros end = std::min(e.end, to);
      if (end > quiet) out(Stretch{quiet, end, 0, item.tag.kind, false});
      t = end;
      if (t >= to) return;
    }
  }
  if (t < to) resolveGap(t, to, 0, out);
}

// Layer 0 is the hum, 1 the probes, 2 nothing at all.
template <class F>
void Speaker::resolveGap(Micros from, Micros to, int layer, F&& out) const {
  if (layer == 2) {
    out(Stretch{from, to, 0, SoundKind::Effect, true});
    return;
  }
  const std::deque<Fill>& fills = layer == 0 ? hums_ : probes_;
  const SoundKind kind = layer == 0 ? SoundKind::Hum : SoundKind::Probe;
  Micros t = from;
  for (const Fill& f : fills) {
    if (f.end <= t) continue;
    if (f.start >= to) break;
    if (f.start > t) resolveGap(t, f.start, layer + 1, out);
    const Micros end = std::min(f.end, to);
    out(Stretch{std::max(t, f.start), end, f.hz, kind, false});
    t = end;
    if (t >= to) return;
  }
  if (t < to) resolveGap(t, to, layer + 1, out);
}

void Speaker::sendRange(Micros from, Micros to) {
  if (from >= to) return;
  resolve(from, to, [this](const Stretch& s) {
    if (s.end > s.start) host_.sound(ToneSegment{s.start, s.end, s.hz});
  });
}

// What lies before now can no longer change: the listeners hear it, and what is over goes.
void Speaker::commit() {
  const Micros now = host_.now();
  if (now <= committed_) return;
  if (onStretch) resolve(committed_, now, onStretch);
  committed_ = now;
  while (!items_.empty() && items_.front().end() <= now) {
    report(items_.front(), false);
    items_.pop_front();
  }
  for (std::deque<Fill>* layer : {&hums_, &probes_}) {
    while (!layer->empty() && layer->front().end <= now) layer->pop_front();
  }
}

void Speaker::report(const Item& item, bool cutByTheEnd) {
  if (!onHeard) return;
  int sounded = 0;
  for (const Entry& e : item.entries) sounded += e.sounding > 0 && e.start < committed_;
  onHeard(Heard{item.tag, item.called, item.notes, sounded, false, cutByTheEnd});
}

void Speaker::waitForRoom() {
  const Micros before = host_.now();
  while (queuedAt(host_.now()) >= kSoundQueueSize) {
    // Entries follow one another: the first still sounding ends first.
    Micros oldest = kNever;
    for (const Item& item : items_) {
      for (const Entry& e : item.entries) {
        if (e.end > host_.now()) oldest = std::min(oldest, e.end);
      }
    }
    host_.waitUntil(oldest);
  }
  heldBack_ += host_.now() - before;
  commit();
}

Speaker::Item& Speaker::queueItem(SoundTag tag, Micros called) {
  items_.push_back(Item{tag, called, passStart_, {}, 0});
  return items_.back();
}

// An entry at the end of the queue, or now if the queue has run dry.
void Speaker::addEntry(Item& item, double hz, Micros duration, Micros sounding) {
  const Micros start = std::max(host_.now(), queueEnd_);
  item.entries.push_back(Entry{start, start + duration, sounding, hz});
  ++item.notes;
  queueEnd_ = start + duration;
  sendRange(start, queueEnd_);
}

// Where a jingle's first notes, which nothing may cut, are over.
Micros Speaker::protectedEnd(const Item& item) {
  return item.entries[std::min(kProtectedNotes, item.entries.size()) - 1].end;
}

// The item ends at `at`: entries from there on go, one that sounds across it is cut short.
void Speaker::cutItem(Item& item, Micros at) {
  while (!item.entries.empty() && item.entries.back().start >= at) item.entries.pop_back();
  if (!item.entries.empty() && item.entries.back().end > at) {
    Entry& e = item.entries.back();
    e.end = at;
    e.sounding = std::min(e.sounding, at - e.start);
  }
}

void Speaker::recalcQueueEnd() {
  queueEnd_ = host_.now();
  for (const Item& item : items_) queueEnd_ = std::max(queueEnd_, item.end());
}

// A stretch of hum or probe from now: it wins over what it overlaps of its own layer.
void Speaker::fill(std::deque<Fill>& layer, double hz, Micros duration) {
  const Micros now = host_.now();
  Micros before = now + duration;
  while (!layer.empty() && layer.back().start >= now) {
    before = std::max(before, layer.back().end);
    layer.pop_back();
  }
  if (!layer.empty() && layer.back().end > now) {
    before = std::max(before, layer.back().end);
    layer.back().end = now;
  }
  layer.push_back(Fill{now, now + duration, hz});
  sendRange(now, before);
}

void Speaker::soundTone(double hz, double ticks, SoundTag tag) {
  commit();
  const Micros duration = tickMicros(ticks);
  if (tag.kind == SoundKind::Hum || tag.kind == SoundKind::Probe) {
    if (duration > 0) fill(tag.kind == SoundKind::Hum ? hums_ : probes_, clampTone(hz), duration);
    return;
  }
  if (music_.background) {
    waitForRoom();
  } else if (queueEnd_ > host_.now()) {
    host_.waitUntil(queueEnd_);
    commit();
  }
  if (duration <= 0) return;
  Item& item = queueItem(tag, host_.now());
  addEntry(item, clampTone(hz), duration, duration);
}

// The twin of a jingle: the same jingle queued in this pass, or one still waiting to sound.
bool Speaker::joinTwin(const SoundTag& tag) const {
  const Micros now = host_.now();
  for (const Item& item : items_) {
    if (!sameName(item.tag, tag) || item.entries.empty()) continue;
    if (item.pass == passStart_ || item.entries.front().start > now) return true;
  }
  return false;
}

// A new jingle waits for the first two notes of the jingle before it, then cuts the rest.
void Speaker::queueJingle(const std::vector<Note>& notes, SoundTag tag, MusicCall& call) {
  waitForRoom();
  const Micros now = host_.now();
  Micros changedTo = now;
  if (!items_.empty()) {
    Item& last = items_.back();
    if (last.tag.kind == SoundKind::Jingle && last.end() > now) {
      changedTo = last.end();
      cutItem(last, std::max(now, protectedEnd(last)));
      recalcQueueEnd();
    }
  }
  Item& item = queueItem(tag, call.called);
  call.firstNote = std::max(now, queueEnd_);
  for (const Note& n : notes) addEntry(item, n.hz, n.duration, n.sounding);
  sendRange(queueEnd_, changedTo);  // what is left of the cut jingle's tail
  if (onMusicCall) onMusicCall(call);
}

void Speaker::playMusic(std::string_view text, SoundTag tag) {
  commit();
  if (musicCalls_.size() >= kMusicCallsKept) musicCalls_.pop_front();
  musicCalls_.push_back(MusicCall{host_.now(), host_.now(), std::string(text), tag});
  // Nothing else records a call until this one returns, so the reference stays valid.
  MusicCall& call = musicCalls_.back();
  std::vector<Note> notes = parseMusic(text, music_);
  if (notes.empty()) {
    if (onMusicCall) onMusicCall(call);
    return;
  }
  if (tag.kind == SoundKind::Jingle && music_.background) {
    if (joinTwin(tag)) {
      call.joinedTwin = true;
      if (onMusicCall) onMusicCall(call);
      if (onHeard) onHeard(Heard{tag, call.called, static_cast<int>(notes.size()), 0, true, false});
      return;
    }
    queueJingle(notes, tag, call);
    return;
  }
  for (size_t i = 0; i < notes.size(); ++i) {
    if (music_.background) waitForRoom();
    if (i == 0) {
      call.firstNote = std::max(host_.now(), queueEnd_);
      queueItem(tag, call.called);
    }
    addEntry(items_.back(), notes[i].hz, notes[i].duration, notes[i].sounding);
    if (i == 0 && onMusicCall) onMusicCall(call);
  }
  if (!music_.background) {
    host_.waitUntil(queueEnd_);
    commit();
  }
}

void Speaker::endSounds(SoundKind kind) {
  commit();
  const Micros now = host_.now();
  for (Item& item : items_) {
    if (item.tag.kind != kind || item.end() <= now) continue;
    const Micros end = item.end();
    cutItem(item, now);
    sendRange(now, end);
  }
  recalcQueueEnd();
}

void Speaker::finish() {
  commit();
  for (const Item& item : items_) {
    const bool jingle = item.tag.kind == SoundKind::Jingle && !item.entries.empty();
    report(item, jingle && protectedEnd(item) > committed_);
  }
  items_.clear();
  hums_.clear();
  probes_.clear();
}

Micros Speaker::unsentFrom() const {
  Micros now = host_.now();
  return directOn_ && directHz_ > 0 ? std::min(now, directSince_) : now;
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
