// The one voice of the speaker: what is heard of the sounds the game queues, by what the game
// tags each sound as. The queue (speaker.h) decides when the game may go on; the voice decides
// where each sound goes and what it leaves of those before it, and hands the host what it
// plays, stretch by stretch, on the game's clock.
//
// The voice is in layers, from the top: jingles, clicks and tones; then tunes; then the engine
// hum; then the tones above hearing (probes). At any moment it plays the highest layer that has
// a note there (a note's closing silence belongs to its note).
// - Jingles, clicks and tones follow one another. Each jingle sounds at least its first note:
//   a new sound cuts the jingle sounding as soon as that has sounded its first note, and if
//   it is still in its first note the new sound starts where that note's sound ends (the
//   silence closing the note is only a gap before its own next note). A new jingle also
//   lets a jingle still waiting sound its first note, then cuts it. A click or tone goes
//   ahead of the jingles still waiting, which follow it, so it never waits for more than the
//   note sounding. A jingle that finds its twin (the same jingle) queued in the same pass, or
//   still waiting to sound, is heard as that twin.
// - A tune runs on its own times beneath them and never delays anything: where a jingle or
//   click covers it, its notes are not heard, and it goes on where they end. A tune belongs to
//   its screen: the game ends it when the screen goes, and a tune of another name ends the
//   one before.
// - The engine hum is the drone under everything: it sounds wherever neither layer above
//   does, and never waits, delays or cuts anything. A probe sounds only where nothing else
//   does.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "platform/host.h"
#include "platform/music.h"

namespace pc {

// What a sound is to the game that queues it, so that the one voice can give each its due
// and whoever listens can tell them apart.
enum class SoundKind {
  Effect,  // anything else: the sector-cleared tones, a plain tone or string
  Hum,     // the engine's drone under play
  Jingle,  // the short tune of a shot
  Tune,    // a screen's music: the title tune, the victory tune
  Click,   // a banner letter's click
  Probe,   // a tone above hearing
};

struct SoundTag {
  SoundKind kind = SoundKind::Effect;
  const char* name = "";  // which one, for jingles and tunes; a string that lives for ever
};

class Voice {
 public:
  explicit Voice(Host& host) : host_(host) {}

  // ---- What the queue holds (jingles, clicks, tones and tunes; the hum and probes are not
  // queued).
  // Notes not yet ended at t.
  int entriesAt(Micros t) const;
  // The first end of a note after t (kNever when none).
  Micros nextEntryEnd(Micros t) const;
  // Where the last queued note ends, or `now` when that is later.
  Micros end(Micros now) const;

  // ---- New sounds, placed by the rules above; each change is sent to the host at once.
  // A pass of play begins: jingles queued from now on belong to it.
  void passBegins(Micros t) { passStart_ = t; }
  // Whether a jingle of `tag` is heard as its twin: the same jingle queued in this pass, or
  // one still waiting to sound.
  bool joinsTwin(const SoundTag& tag) const;
  // A jingle, click or tone of `length` in all, with its first note, on the top layer: where
  // that note starts. Its other notes follow with addNote, then endSound.
  Micros startOnTop(const Note& first, Micros length, SoundTag tag, Micros called);
  // A tune ends the tunes of other names; its first note goes after the tune layer's last.
  void endOtherTunes(const SoundTag& tag);
  Micros startTune(const Note& first, SoundTag tag, Micros called);
  // The next note of the sound being queued, after its last: where it ends.
  Micros addNote(const Note& note);
  void endSound();
  // A whole string from `start`, at the end of its layer (the queue's foreground, which
  // waits for all before it): where it ends.
  Micros playWhole(const std::vector<Note>& notes, SoundTag tag, Micros called, Micros start);
  // The sounds of this kind end: what sounds stops now, what is queued is dropped.
  void endKind(SoundKind kind);
  // A stretch of hum or probe from now for `duration`: it wins over what it overlaps of its
  // own layer.
  void fill(SoundKind kind, double hz, Micros duration);

  // ---- What was heard.
  // What a queued sound came to, told once it is over (or at finish()).
  struct Heard {
    SoundTag tag;
    Micros called;
    Micros firstSound;  // where its first note starts (== called when it has none)
    int notes;          // notes it had
    int notesSounded;   // notes that began to sound before it was cut
    int notesHeard;     // notes heard for at least kNoteHeard, not covered by a layer above
    bool joinedTwin;    // heard as its twin
    bool cutByTheEnd;   // finish() came before its first note was over
  };
  std::function<void(const Heard&)> onHeard;
  // A jingle of `notes` notes heard as its twin.
  void heardAsTwin(SoundTag tag, Micros called, int notes);
  // What the voice did, stretch by stretch in time order, once it can no longer change
  // (up to now). `idle`: nothing sounded, neither the queue nor the hum nor a probe.
  struct Stretch {
    Micros start, end;
    double hz;
    SoundKind kind;
    bool idle;
  };
  std::function<void(const Stretch&)> onStretch;
  // What lies before now can no longer change: the listeners hear it, and what is over goes.
  void commit();
  // Tells the listeners of everything up to now and drops the rest: the run is over here.
  void finish();

 private:
  // A note or tone: sounds from start for `sounding`, silent to end. `heard`: how long it
  // has sounded so far with no layer above it.
  struct Entry {
    Micros start, end, sounding;
    double hz;
    Micros heard = 0;
  };
  // One queued tone or music string.
  struct Item {
    SoundTag tag;
    Micros called;
    Micros pass;  // the pass it was queued in
    std::vector<Entry> entries;
    int notes = 0;
    bool filling = false;  // its notes are still being queued: not over yet
    Micros start() const { return entries.empty() ? called : entries.front().start; }
    Micros end() const { return entries.empty() ? called : entries.back().end; }
  };
  using Layer = std::deque<Item>;  // items back to back, oldest first
  // A stretch of hum or probe.
  struct Fill {
    Micros start, end;
    double hz;
  };
  // Where a new sound goes on the top layer: before the item at `at`, from `start`; what was
  // queued there changed up to `changedTo`.
  struct Place {
    std::size_t at;
    Micros start, changedTo;
  };

  Item& queueItem(Layer& layer, std::size_t at, SoundTag tag, Micros called);
  static Micros addNotes(Item& item, Micros from, std::span<const Note> notes);
  // The item's first entry not yet ended at t (its entries follow one another).
  template <class Entries>
  static auto firstUnended(Entries& entries, Micros t);
  static void cutItem(Item& item, Micros at);
  static Micros layerEnd(const Layer& layer, Micros now);
  static Micros firstNoteSounded(const Item& item);
  Place placeOnTop(SoundKind kind, Micros length);
  // What the voice plays over a span, layer by layer: out(stretch, the entry it sounds or null).
  template <class F>
  void resolve(Micros from, Micros to, F&& out);
  template <class F>
  void resolveLayer(int layer, Micros from, Micros to, F&& out);
  template <class F>
  void resolveItems(Layer& items, int layer, Micros from, Micros to, F&& out);
  template <class F>
  void resolveFills(const std::deque<Fill>& fills, int layer, Micros from, Micros to, F&& out);
  void sendRange(Micros from, Micros to);
  void report(const Item& item, bool cutByTheEnd);

  Host& host_;
  Layer top_;    // jingles, clicks, tones not yet over
  Layer tunes_;  // tunes not yet over
  std::deque<Fill> hums_, probes_;
  Item* filling_ = nullptr;  // the sound whose notes are being queued
  Micros committed_ = 0;     // the listeners have heard everything before this
  Micros passStart_ = 0;
};

// A note counts as heard (Voice::Heard::notesHeard) once it has sounded this long uncovered:
// any shorter and what is left of it is a blip, not a note of the tune.
inline constexpr Micros kNoteHeard = 20000;

}  // namespace pc
