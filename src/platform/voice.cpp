// The one voice: where each new sound goes on its layer and what it leaves of those before it,
// and what the voice plays over any span. Whatever changes the plan from now on is sent to the
// host at once as the stretches of the voice over the changed span; the host lets a stretch
// sent later win over an earlier one.
#include "platform/voice.h"

#include <algorithm>
#include <string_view>

namespace pc {

namespace {
// The layers of the voice, from the top.
enum VoiceLayer : int { kTopLayer, kTuneLayer, kHumLayer, kProbeLayer, kNothing };

bool sameName(const SoundTag& a, const SoundTag& b) {
  return a.kind == b.kind && std::string_view(a.name) == std::string_view(b.name);
}
}  // namespace

// An item's entries are back to back in time order, so their ends only grow.
template <class Entries>
auto Voice::firstUnended(Entries& entries, Micros t) {
  return std::partition_point(entries.begin(), entries.end(),
                              [t](const Entry& e) { return e.end <= t; });
}

int Voice::entriesAt(Micros t) const {
  std::ptrdiff_t n = 0;
  for (const Layer* layer : {&top_, &tunes_}) {
    for (const Item& item : *layer) n += item.entries.end() - firstUnended(item.entries, t);
  }
  return static_cast<int>(n);
}

Micros Voice::nextEntryEnd(Micros t) const {
  Micros first = kNever;
  for (const Layer* layer : {&top_, &tunes_}) {
    for (const Item& item : *layer) {
      auto e = firstUnended(item.entries, t);
      if (e != item.entries.end()) first = std::min(first, e->end);
    }
  }
  return first;
}

Micros Voice::end(Micros now) const { return std::max(layerEnd(top_, now), layerEnd(tunes_, now)); }

// ---- The voice over a span: the highest layer that has a note at each moment.

template <class F>
void Voice::resolve(Micros from, Micros to, F&& out) {
  if (from < to) resolveLayer(kTopLayer, from, to, out);
}

template <class F>
void Voice::resolveLayer(int layer, Micros from, Micros to, F&& out) {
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
void Voice::resolveItems(Layer& items, int layer, Micros from, Micros to, F&& out) {
  Micros t = from;
  for (Item& item : items) {
    for (auto at = firstUnended(item.entries, t); at != item.entries.end(); ++at) {
      Entry& e = *at;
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
void Voice::resolveFills(const std::deque<Fill>& fills, int layer, Micros from, Micros to,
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

void Voice::sendRange(Micros from, Micros to) {
  resolve(from, to, [this](const Stretch& s, const Entry*) {
    if (s.end > s.start) host_.sound(ToneSegment{s.start, s.end, s.hz});
  });
}

// What lies before now can no longer change: the listeners hear it, and what is over goes.
void Voice::commit() {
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

void Voice::report(const Item& item, bool cutByTheEnd) {
  if (!onHeard) return;
  int sounded = 0, heardNotes = 0;
  for (const Entry& e : item.entries) {
    sounded += e.sounding > 0 && e.start < committed_;
    heardNotes += e.heard >= kNoteHeard;
  }
  onHeard(Heard{item.tag, item.called, item.start(), item.notes, sounded, heardNotes, false,
                cutByTheEnd});
}

// ---- The layers' items.

Voice::Item& Voice::queueItem(Layer& layer, size_t at, SoundTag tag, Micros called) {
  auto it = layer.insert(layer.begin() + static_cast<std::ptrdiff_t>(at),
                         Item{tag, called, passStart_, {}, 0, false});
  return *it;
}

// The notes one after the other from `from`; where the last one ends.
Micros Voice::addNotes(Item& item, Micros from, std::span<const Note> notes) {
  for (const Note& n : notes) {
    item.entries.push_back(Entry{from, from + n.duration, n.sounding, n.hz});
    from += n.duration;
  }
  item.notes += static_cast<int>(notes.size());
  return from;
}

// The item ends at `at`: entries from there on go, one that sounds across it is cut short.
void Voice::cutItem(Item& item, Micros at) {
  while (!item.entries.empty() && item.entries.back().start >= at) item.entries.pop_back();
  if (!item.entries.empty() && item.entries.back().end > at) {
    Entry& e = item.entries.back();
    e.end = at;
    e.sounding = std::min(e.sounding, at - e.start);
  }
}

// Where a jingle has sounded its first note: the end of the note's sound (its closing silence
// is only the gap before the next note of its own).
Micros Voice::firstNoteSounded(const Item& item) {
  const Entry& first = item.entries.front();
  return first.start + first.sounding;
}

Micros Voice::layerEnd(const Layer& layer, Micros now) {
  for (const Item& item : layer) now = std::max(now, item.end());
  return now;
}

// ---- The rules for a new sound.

// Where a new jingle, click or tone of `length` goes on the top layer. A jingle before it
// keeps its first note and is cut where the new sound starts; a click or tone before it plays
// whole. A new click or tone goes ahead of the jingles still waiting, which move back by its
// length; a new jingle lets each of them sound its first note first.
Voice::Place Voice::placeOnTop(SoundKind kind, Micros length) {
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

Micros Voice::startOnTop(const Note& first, Micros length, SoundTag tag, Micros called) {
  const Place place = placeOnTop(tag.kind, length);
  Item& item = queueItem(top_, place.at, tag, called);
  item.filling = true;  // the notes' places are kept for them while they wait for room
  filling_ = &item;
  const Micros end = addNotes(item, place.start, {&first, 1});
  sendRange(place.start, std::max(end, place.changedTo));
  return place.start;
}

void Voice::endOtherTunes(const SoundTag& tag) {
  const Micros now = host_.now();
  for (Item& item : tunes_) {
    if (sameName(item.tag, tag) || item.end() <= now) continue;
    const Micros end = item.end();
    cutItem(item, now);
    sendRange(now, end);
  }
}

Micros Voice::startTune(const Note& first, SoundTag tag, Micros called) {
  const Micros start = layerEnd(tunes_, host_.now());
  Item& item = queueItem(tunes_, tunes_.size(), tag, called);
  item.filling = true;
  filling_ = &item;
  sendRange(start, addNotes(item, start, {&first, 1}));
  return start;
}

// A tune's next note waits for nothing but room: it starts no earlier than now. The top
// layer's notes keep their places back to back.
Micros Voice::addNote(const Note& note) {
  const Micros start =
      filling_->tag.kind == SoundKind::Tune ? layerEnd(tunes_, host_.now()) : filling_->end();
  const Micros end = addNotes(*filling_, start, {&note, 1});
  sendRange(start, end);
  return end;
}

void Voice::endSound() {
  filling_->filling = false;
  filling_ = nullptr;
}

Micros Voice::playWhole(const std::vector<Note>& notes, SoundTag tag, Micros called, Micros start) {
  Layer& layer = tag.kind == SoundKind::Tune ? tunes_ : top_;
  const Micros end = addNotes(queueItem(layer, layer.size(), tag, called), start, notes);
  sendRange(start, end);
  return end;
}

void Voice::endKind(SoundKind kind) {
  const Micros now = host_.now();
  for (Item& item : kind == SoundKind::Tune ? tunes_ : top_) {
    if (item.tag.kind != kind || item.end() <= now) continue;
    const Micros end = item.end();
    cutItem(item, now);
    sendRange(now, end);
  }
}

// The twin of a jingle: the same jingle queued in this pass, or one still waiting to sound.
bool Voice::joinsTwin(const SoundTag& tag) const {
  const Micros now = host_.now();
  for (const Item& item : top_) {
    if (!sameName(item.tag, tag) || item.entries.empty()) continue;
    if (item.pass == passStart_ || item.entries.front().start > now) return true;
  }
  return false;
}

// A stretch of hum or probe from now: it wins over what it overlaps of its own layer.
void Voice::fill(SoundKind kind, double hz, Micros duration) {
  std::deque<Fill>& layer = kind == SoundKind::Hum ? hums_ : probes_;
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

void Voice::heardAsTwin(SoundTag tag, Micros called, int notes) {
  if (onHeard) onHeard(Heard{tag, called, called, notes, 0, 0, true, false});
}

void Voice::finish() {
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

}  // namespace pc
