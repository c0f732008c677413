// The speaker's queue of tones and notes on the game's clock, the layers of the one voice
// that plays it, and the timer channel written directly. Whatever changes the plan from now on is
// sent to the host at once as the stretches of the voice over the changed span; the host lets a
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
// The layers of the voice, from the top.
enum VoiceLayer : int { kTopLayer, kTuneLayer, kHumLayer, kProbeLayer, kNothing };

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

Micros lengthOf(const std::vector<Note>& notes) {
  Micros length = 0;
  for (const Note& n : notes) length += n.duration;
  return length;
}
}  // namespace

Speaker::Speaker(Host& host) : host_(host) {}

int Speaker::queuedAt(Micros t) const {
  int n = 0;
  for (const Layer* layer : {&top_, &tunes_}) {
    for (const Item& item : *layer) {
      for (const Entry& e : item.entries) n += e.end > t;
    }
  }
  return n;
}

// ---- The voice over a span: the highest layer that has a note at each moment.

template <class F>
void Speaker::resolve(Micros from, Micros to, F&& out) {
  if (from < to) resolveLayer(kTopLayer, from, to, out);
}

template <class F>
void Speaker::resolveLayer(int layer, Micros from, Micros to, F&& out) {
  switch (layer) {
    case kTopLayer:
      return resolveItems(top_, layer, from, to, out);
    case kTuneLayer:
      return resolveItems(tunes_, layer, from, to, out);
    case kHumLayer:
      return resolveFills(hums_, layer, from, to, out);
    case kProbeLayer:
      return resolveFills(probes_, layer, from, to, out);
    default:
      out(Stretch{from, to, 0, SoundKind::Effect, true}, nullptr);
  }
}

// A layer's entries, each with its closing silence; the layer below shows between them.
template <class F>
void Speaker::resolveItems(Layer& items, int layer, Micros from, Micros to, F&& out) {
  Micros t = from;
  for (Item& item : items) {
    for (Entry& e : item.entries) {
      if (e.end <= t) continue;
      if (e.start >= to) break;
      if (e.start > t) resolveLayer(layer + 1, t, e.start, out);
      const Micros begin = std::max(t, e.start);
      const Micros soundEnd = std::min(e.start + e.sounding, to);
      if (soundEnd > begin) out(Stretch{begin, soundEnd, e.hz, item.tag.kind, false}, &e);
      const Micros quiet = std::max(begin, soundEnd);
      const Micros end = std::min(e.end, to);
      if (end > quiet) out(Stretch{quiet, end, 0, item.tag.kind, false}, nullptr);
      t = end;
      if (t >= to) return;
    }
  }
  if (t < to) resolveLayer(layer + 1, t, to, out);
}

template <class F>
void Speaker::resolveFills(const std::deque<Fill>& fills, int layer, Micros from, Micros to,
                           F&& out) {
  const SoundKind kind = layer == kHumLayer ? SoundKind::Hum : SoundKind::Probe;
  Micros t = from;
  for (const Fill& f : fills) {
    if (f.end <= t) continue;
    if (f.start >= to) break;
    if (f.start > t) resolveLayer(layer + 1, t, f.start, out);
    const Micros end = std::min(f.end, to);
    out(Stretch{std::max(t, f.start), end, f.hz, kind, false}, nullptr);
    t = end;
    if (t >= to) return;
  }
  if (t < to) resolveLayer(layer + 1, t, to, out);
}

void Speaker::sendRange(Micros from, Micros to) {
  resolve(from, to, [this](const Stretch& s, const Entry*) {
    if (s.end > s.start) host_.sound(ToneSegment{s.start, s.end, s.hz});
  });
}

// What lies before now can no longer change: the listeners hear it, and what is over goes.
void Speaker::commit() {
  const Micros now = host_.now();
  if (now <= committed_) return;
  if (onStretch || onHeard) {
    resolve(committed_, now, [this](const Stretch& s, Entry* e) {
      if (e != nullptr) e->heard += s.end - s.start;
      if (onStretch) onStretch(s);
    });
  }
  committed_ = now;
  for (Layer* layer : {&top_, &tunes_}) {
    while (!layer->empty() && !layer->front().filling && layer->front().end() <= now) {
      report(layer->front(), false);
      layer->pop_front();
    }
  }
  for (std::deque<Fill>* layer : {&hums_, &probes_}) {
    while (!layer->empty() && layer->front().end <= now) layer->pop_front();
  }
}

void Speaker::report(const Item& item, bool cutByTheEnd) {
  if (!onHeard) return;
  int sounded = 0, heardNotes = 0;
  for (const Entry& e : item.entries) {
    sounded += e.sounding > 0 && e.start < committed_;
    heardNotes += e.heard >= kNoteHeard;
  }
  onHeard(Heard{item.tag, item.called, item.start(), item.notes, sounded, heardNotes, false,
                cutByTheEnd});
}

// ---- The queue the game sees: its room, its items, its end.

void Speaker::waitForRoom() {
  const Micros before = host_.now();
  while (queuedAt(host_.now()) >= kSoundQueueSize) {
    // The first entry still sounding ends first.
    Micros oldest = kNever;
    for (const Layer* layer : {&top_, &tunes_}) {
      for (const Item& item : *layer) {
        for (const Entry& e : item.entries) {
          if (e.end > host_.now()) oldest = std::min(oldest, e.end);
        }
      }
    }
    host_.waitUntil(oldest);
  }
  heldBack_ += host_.now() - before;
  commit();
}

Speaker::Item& Speaker::queueItem(Layer& layer, size_t at, SoundTag tag, Micros called) {
  auto it = layer.insert(layer.begin() + static_cast<std::ptrdiff_t>(at),
                         Item{tag, called, passStart_, {}, 0, false});
  return *it;
}

// The notes one after the other from `from`; where the last one ends.
Micros Speaker::addNotes(Item& item, Micros from, const std::vector<Note>& notes) {
  for (const Note& n : notes) {
    item.entries.push_back(Entry{from, from + n.duration, n.sounding, n.hz});
    from += n.duration;
  }
  item.notes += static_cast<int>(notes.size());
  return from;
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

// Where a jingle has sounded its first note: the end of the note's sound (its closing silence
// is only the gap before the next note of its own).
Micros Speaker::firstNoteSounded(const Item& item) {
  const Entry& first = item.entries.front();
  return first.start + first.sounding;
}

Micros Speaker::layerEnd(const Layer& layer, Micros now) {
  for (const Item& item : layer) now = std::max(now, item.end());
  return now;
}

void Speaker::recalcQueueEnd() {
  queueEnd_ = std::max(layerEnd(top_, host_.now()), layerEnd(tunes_, host_.now()));
}

// ---- The voice's rules for a new sound.

// Where a new jingle, click or tone of `length` goes on the top layer. A jingle before it
// keeps its first note and is cut where the new sound starts; a click or tone before it plays
// whole. A new click or tone goes ahead of the jingles still waiting, which move back by its
// length; a new jingle lets each of them sound its first note first.
Speaker::Place Speaker::placeOnTop(SoundKind kind, Micros length) {
  const Micros now = host_.now();
  Place place{top_.size(), now, now};
  for (size_t i = 0; i < top_.size(); ++i) {
    Item& item = top_[i];
    if (item.end() <= place.start) continue;
    if (item.tag.kind != SoundKind::Jingle) {
      place.start = item.end();
      continue;
    }
    if (kind != SoundKind::Jingle && item.start() > now) {
      for (size_t j = i; j < top_.size(); ++j) {
        for (Entry& e : top_[j].entries) e.start += length, e.end += length;
        place.changedTo = std::max(place.changedTo, top_[j].end());
      }
      place.at = i;
      return place;
    }
    place.changedTo = std::max(place.changedTo, item.end());
    place.start = std::max(place.start, firstNoteSounded(item));
    cutItem(item, place.start);
  }
  return place;
}

// A jingle, click or tone of the top layer, queued in the background, each note waiting only
// for room; where its first note starts.
Micros Speaker::queueOnTop(const std::vector<Note>& notes, SoundTag tag, Micros called) {
  waitForRoom();
  const Place place = placeOnTop(tag.kind, lengthOf(notes));
  Item& item = queueItem(top_, place.at, tag, called);
  item.filling = true;  // the notes' places are kept for them while they wait for room
  Micros end = addNotes(item, place.start, {notes.front()});
  recalcQueueEnd();
  sendRange(place.start, std::max(end, place.changedTo));
  for (size_t i = 1; i < notes.size(); ++i) {
    waitForRoom();
    const Micros start = end;
    end = addNotes(item, start, {notes[i]});
    recalcQueueEnd();
    sendRange(start, end);
  }
  item.filling = false;
  return place.start;
}

// A tune queued in the background: on its own layer, each note waiting only for room.
void Speaker::queueTune(const std::vector<Note>& notes, SoundTag tag, MusicCall& call) {
  const Micros now = host_.now();
  for (Item& item : tunes_) {  // a tune of another name is over
    if (sameName(item.tag, tag) || item.end() <= now) continue;
    const Micros end = item.end();
    cutItem(item, now);
    sendRange(now, end);
  }
  for (size_t i = 0; i < notes.size(); ++i) {
    waitForRoom();
    const Micros start = layerEnd(tunes_, host_.now());
    if (i == 0) {
      call.firstNote = start;
      queueItem(tunes_, tunes_.size(), tag, call.called).filling = true;
    }
    const Micros end = addNotes(tunes_.back(), start, {notes[i]});
    recalcQueueEnd();
    sendRange(start, end);
    if (i == 0 && onMusicCall) onMusicCall(call);
  }
  tunes_.back().filling = false;
}

// The twin of a jingle: the same jingle queued in this pass, or one still waiting to sound.
bool Speaker::joinTwin(const SoundTag& tag) const {
  const Micros now = host_.now();
  for (const Item& item : top_) {
    if (!sameName(item.tag, tag) || item.entries.empty()) continue;
    if (item.pass == passStart_ || item.entries.front().start > now) return true;
  }
  return false;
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

// ---- What the game calls.

void Speaker::soundTone(double hz, double ticks, SoundTag tag) {
  commit();
  const Micros duration = tickMicros(ticks);
  if (tag.kind == SoundKind::Hum || tag.kind == SoundKind::Probe) {
    if (duration > 0) fill(tag.kind == SoundKind::Hum ? hums_ : probes_, clampTone(hz), duration);
    return;
  }
  const Micros called = host_.now();
  if (!music_.background && queueEnd_ > host_.now()) {
    host_.waitUntil(queueEnd_);
    commit();
  }
  if (duration <= 0) {
    if (music_.background) waitForRoom();
    return;
  }
  const Note tone{clampTone(hz), duration, duration};
  queueOnTop({tone}, tag, music_.background ? called : host_.now());
}

// In the foreground a string goes behind all the queued sound, and the call returns after it.
void Speaker::playInForeground(const std::vector<Note>& notes, SoundTag tag, MusicCall& call) {
  Layer& layer = tag.kind == SoundKind::Tune ? tunes_ : top_;
  const Micros start = std::max(host_.now(), queueEnd_);
  call.firstNote = start;
  const Micros end = addNotes(queueItem(layer, layer.size(), tag, call.called), start, notes);
  recalcQueueEnd();
  sendRange(start, end);
  if (onMusicCall) onMusicCall(call);
  host_.waitUntil(end);
  commit();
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
  if (!music_.background) return playInForeground(notes, tag, call);
  if (tag.kind == SoundKind::Tune) return queueTune(notes, tag, call);
  if (tag.kind == SoundKind::Jingle && joinTwin(tag)) {
    call.joinedTwin = true;
    if (onMusicCall) onMusicCall(call);
    if (onHeard) {
      const int n = static_cast<int>(notes.size());
      onHeard(Heard{tag, call.called, call.called, n, 0, 0, true, false});
    }
    return;
  }
  call.firstNote = queueOnTop(notes, tag, call.called);
  if (onMusicCall) onMusicCall(call);
}

void Speaker::endSounds(SoundKind kind) {
  commit();
  const Micros now = host_.now();
  for (Item& item : kind == SoundKind::Tune ? tunes_ : top_) {
    if (item.tag.kind != kind || item.end() <= now) continue;
    const Micros end = item.end();
    cutItem(item, now);
    sendRange(now, end);
  }
  recalcQueueEnd();
}

void Speaker::finish() {
  commit();
  for (Layer* layer : {&top_, &tunes_}) {
    for (const Item& item : *layer) {
      const bool jingle = item.tag.kind == SoundKind::Jingle && !item.entries.empty();
      report(item, jingle && firstNoteSounded(item) > committed_);
    }
    layer->clear();
  }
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
