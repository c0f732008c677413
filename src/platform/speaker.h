// The one-voice PC speaker with its queue of tones and notes, and channel 2 of the 8253
// timer written directly. The speaker keeps its own timeline of what sounds when, on the
// game's clock, and hands every stretch of it to the host; whether the queue has ended is
// decided on that timeline alone, never by the audio device.
//
// What the game asks for is one queue: in the foreground a tone waits for the queued sound to
// end and a music string returns after its notes; in the background both wait only while the
// queue is full. What is heard is one voice in layers, from the top: jingles, clicks and
// tones; then tunes; then the engine hum; then the tones above hearing (probes). At any moment
// the voice plays the highest layer that has a note there (a note's closing silence belongs
// to its note).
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
//   its screen: the game ends it when the screen goes (endSounds), and a tune of another name
//   ends the one before.
// - The engine hum is the drone under everything: it sounds wherever neither layer above
//   does, and never waits, delays or cuts anything. A probe sounds only where nothing else
//   does.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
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

class Speaker {
 public:
  explicit Speaker(Host& host);

  // A tone of hz for `ticks` clock ticks of 1/18.2 s. Foreground: waits until all earlier
  // sound has ended, then starts the tone and returns. Background: queues it behind the
  // queued sound, waiting only while the queue is full. A hum or a probe never waits.
  void soundTone(double hz, double ticks, SoundTag tag = {});
  // A music string. Foreground: returns after its notes. Background: queues them, waiting
  // only while the queue is full.
  void playMusic(std::string_view text, SoundTag tag = {});
  // Ends the sounds of this kind: what sounds stops now, what is queued is dropped.
  void endSounds(SoundKind kind);
  // A pass of play begins: jingles queued from now on belong to it.
  void passBegins(Micros t) { passStart_ = t; }

  // The timer channel driven directly; it sounds over the queue.
  void speakerOn();            // follows the timer; silent until the next divisor
  void setToneDivisor(int d);  // 1,193,182 / d Hz, d from 1 to 65536
  void speakerOff();           // silence

  bool background() const { return music_.background; }
  // When the last queued sound ends, tunes included (<= now() when the queue is empty). The
  // hum and probes are not queued.
  Micros queueEnd() const { return queueEnd_; }
  // Entries (tones and notes) queued that have not yet ended at time t.
  int queuedAt(Micros t) const;
  // The earliest start of any stretch of sound not yet handed to the host: the start of the
  // timer channel's tone while it sounds, otherwise now. Whatever the host is given from
  // here on starts there or later, so the sound before it is final (the WAV is written up
  // to there as the run goes on).
  Micros unsentFrom() const;
  // Total time that tones and notes have waited for room in the full queue.
  Micros heldBack() const { return heldBack_; }

  // One call of playMusic: its time and the start of the string's first note.
  struct MusicCall {
    Micros called;
    Micros firstNote;  // as planned at the call; == called when it has no notes or joined its twin
    std::string text;
    SoundTag tag;
    bool joinedTwin = false;  // a jingle heard as its twin
  };
  // The latest calls, oldest first: at most kMusicCallsKept, so that a long run does not
  // grow with every jingle.
  const std::deque<MusicCall>& musicCalls() const { return musicCalls_; }
  // Told of every call as soon as its first note's start is known (at once for a string
  // without notes), for whoever needs them all: the pacing report.
  std::function<void(const MusicCall&)> onMusicCall;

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
  // What the voice did, stretch by stretch in time order, once it can no longer change
  // (up to now). `idle`: nothing sounded, neither the queue nor the hum nor a probe.
  struct Stretch {
    Micros start, end;
    double hz;
    SoundKind kind;
    bool idle;
  };
  std::function<void(const Stretch&)> onStretch;
  // Tells the listeners of everything up to now: the run is over here.
  void finish();

 private:
  // A note or tone of the queue: sounds from start for `sounding`, silent to end. `heard`:
  // how long it has sounded so far with no layer above it.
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
    size_t at;
    Micros start, changedTo;
  };

  // The emulated queue: what the game asked for, and when.
  void waitForRoom();
  Item& queueItem(Layer& layer, size_t at, SoundTag tag, Micros called);
  static Micros addNotes(Item& item, Micros from, const std::vector<Note>& notes);
  static void cutItem(Item& item, Micros at);
  static Micros layerEnd(const Layer& layer, Micros now);
  static Micros firstNoteSounded(const Item& item);
  void recalcQueueEnd();
  // The voice: where a new sound goes, and what it leaves of the sounds before it.
  Place placeOnTop(SoundKind kind, Micros length);
  Micros queueOnTop(const std::vector<Note>& notes, SoundTag tag, Micros called);
  void queueTune(const std::vector<Note>& notes, SoundTag tag, MusicCall& call);
  void playInForeground(const std::vector<Note>& notes, SoundTag tag, MusicCall& call);
  bool joinTwin(const SoundTag& tag) const;
  void fill(std::deque<Fill>& layer, double hz, Micros duration);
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
  void commit();
  void report(const Item& item, bool cutByTheEnd);
  void endDirect(Micros t);

  Host& host_;
  MusicState music_;
  Micros queueEnd_ = 0;
  Layer top_;    // jingles, clicks, tones not yet over
  Layer tunes_;  // tunes not yet over
  std::deque<Fill> hums_, probes_;
  Micros committed_ = 0;  // the listeners have heard everything before this
  Micros passStart_ = 0;
  Micros heldBack_ = 0;
  bool directOn_ = false;
  double directHz_ = 0;
  Micros directSince_ = 0;
  std::deque<MusicCall> musicCalls_;
};

// A note counts as heard (Heard::notesHeard) once it has sounded this long uncovered: any
// shorter and what is left of it is a blip, not a note of the tune.
inline constexpr Micros kNoteHeard = 20000;

// The music calls a speaker keeps: far more than any one screen or test plays.
inline constexpr std::size_t kMusicCallsKept = 256;

// One clock tick: 1/18.2 s.
inline constexpr double kTickMicros = 1e6 / 18.2;
inline constexpr double kTimerHz = 1193182.0;

}  // namespace pc
