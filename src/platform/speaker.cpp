// The speaker's queue of tones and notes on the game's clock, and the timer channel written
// directly. The queue decides when the game goes on (the foreground's waits, the room of a
// full queue); the voice, where each sound is heard.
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

Micros lengthOf(std::span<const Note> notes) {
  Micros length = 0;
  for (const Note& n : notes) length += n.duration;
  return length;
}
}  // namespace

Speaker::Speaker(Host& host) : host_(host), voice_(host) {}

int Speaker::queuedAt(Micros t) const { return voice_.entriesAt(t); }

// The queue holds kSoundQueueSize notes: a new one waits until the first still sounding ends.
void Speaker::waitForRoom() {
  const Micros before = host_.now();
  while (voice_.entriesAt(host_.now()) >= kSoundQueueSize) {
    host_.waitUntil(voice_.nextEntryEnd(host_.now()));
  }
  heldBack_ += host_.now() - before;
  voice_.commit();
}

// A jingle, click or tone of the top layer, queued in the background, each note waiting only
// for room; where its first note starts.
Micros Speaker::queueOnTop(std::span<const Note> notes, SoundTag tag, Micros called) {
  waitForRoom();
  const Micros start = voice_.startOnTop(notes.front(), lengthOf(notes), tag, called);
  recalcQueueEnd();
  for (size_t i = 1; i < notes.size(); ++i) {
    waitForRoom();
    voice_.addNote(notes[i]);
    recalcQueueEnd();
  }
  voice_.endSound();
  return start;
}

// A tune queued in the background: on its own layer, each note waiting only for room.
void Speaker::queueTune(const std::vector<Note>& notes, SoundTag tag, MusicCall& call) {
  voice_.endOtherTunes(tag);
  for (size_t i = 0; i < notes.size(); ++i) {
    waitForRoom();
    if (i == 0) {
      call.firstNote = voice_.startTune(notes[i], tag, call.called);
    } else {
      voice_.addNote(notes[i]);
    }
    recalcQueueEnd();
    if (i == 0 && onMusicCall) onMusicCall(call);
  }
  voice_.endSound();
}

// ---- What the game calls.

void Speaker::soundTone(double hz, double ticks, SoundTag tag) {
  voice_.commit();
  const Micros duration = tickMicros(ticks);
  if (tag.kind == SoundKind::Hum || tag.kind == SoundKind::Probe) {
    if (duration > 0) voice_.fill(tag.kind, clampTone(hz), duration);
    return;
  }
  const Micros called = host_.now();
  if (!music_.background && queueEnd_ > host_.now()) {
    host_.waitUntil(queueEnd_);
    voice_.commit();
  }
  if (duration <= 0) {
    if (music_.background) waitForRoom();
    return;
  }
  const Note tone{clampTone(hz), duration, duration};
  queueOnTop({&tone, 1}, tag, music_.background ? called : host_.now());
}

// In the foreground a string goes behind all the queued sound, and the call returns after it.
void Speaker::playInForeground(const std::vector<Note>& notes, SoundTag tag, MusicCall& call) {
  const Micros start = std::max(host_.now(), queueEnd_);
  call.firstNote = start;
  const Micros end = voice_.playWhole(notes, tag, call.called, start);
  recalcQueueEnd();
  if (onMusicCall) onMusicCall(call);
  host_.waitUntil(end);
  voice_.commit();
}

void Speaker::playMusic(std::string_view text, SoundTag tag) {
  voice_.commit();
  if (musicCalls_.size() >= kMusicCallsKept) musicCalls_.pop_front();
  musicCalls_.push_back(MusicCall{host_.now(), host_.now(), std::string(text), tag});
  // Nothing else records a call until this one returns, so the reference stays valid.
  MusicCall& call = musicCalls_.back();
  const std::vector<Note>& notes = parses_.parse(text, music_);
  if (notes.empty()) {
    if (onMusicCall) onMusicCall(call);
    return;
  }
  if (!music_.background) return playInForeground(notes, tag, call);
  if (tag.kind == SoundKind::Tune) return queueTune(notes, tag, call);
  if (tag.kind == SoundKind::Jingle && voice_.joinsTwin(tag)) {
    call.joinedTwin = true;
    if (onMusicCall) onMusicCall(call);
    voice_.heardAsTwin(tag, call.called, static_cast<int>(notes.size()));
    return;
  }
  call.firstNote = queueOnTop(notes, tag, call.called);
  if (onMusicCall) onMusicCall(call);
}

void Speaker::endSounds(SoundKind kind) {
  voice_.commit();
  voice_.endKind(kind);
  recalcQueueEnd();
}

void Speaker::finish() { voice_.finish(); }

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
