// The one-voice PC speaker with its queue of tones and notes, and channel 2 of the 8253
// timer written directly. The speaker keeps its own timeline of what sounds when, on the
// game's clock, and hands every stretch of it to the host; whether the queue has ended is
// decided on that timeline alone, never by the audio device.
//
// One voice, in this order of rights (the game tags each sound with what it is):
// - Tones, notes, tunes, clicks and jingles share the queue. In the foreground a tone waits
//   for the queued sound to end and a music string returns after its notes; in the background
//   both go behind the queued sound and wait only while the queue is full.
// - A jingle sounds at least its first two notes before anything may cut it. A new jingle
//   waits for those two notes of the jingle before it, then cuts the rest of it. A jingle
//   that finds its twin (the same jingle) queued in the same pass, or still waiting to sound,
//   is heard as that twin.
// - The engine hum is the drone under everything: it sounds wherever nothing is queued (a
//   note's closing silence is the queue's) and never waits, delays or cuts anything. A tone above
//   hearing (a probe) sounds only where neither the queue nor the hum does.
// - A tune belongs to its screen: the game ends it when the screen goes (endSounds).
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
  // When the last queued sound ends (<= now() when the queue is empty). The hum and probes
  // are not queued.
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
    Micros firstNote;  // == called when the string has no notes or joined its twin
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
    int notes;         // notes it had
    int notesSounded;  // notes that began to sound before it was cut
    bool joinedTwin;   // heard as its twin
    bool cutByTheEnd;  // finish() came before its first two notes were over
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
  // A note or tone of the queue: sounds from start for `sounding`, silent to end.
  struct Entry {
    Micros start, end, sounding;
    double hz;
  };
  // One queued tone or music string.
  struct Item {
    SoundTag tag;
    Micros called;
    Micros pass;  // the pass it was queued in
    std::vector<Entry> entries;
    int notes = 0;
    Micros end() const { return entries.empty() ? called : entries.back().end; }
  };
  static Micros protectedEnd(const Item& item);
  // A stretch of hum or probe.
  struct Fill {
    Micros start, end;
    double hz;
  };

  void commit();
  void sendRange(Micros from, Micros to);
  template <class F>
  void resolve(Micros from, Micros to, F&& out) const;
  template <class F>
  void resolveGap(Micros from, Micros to, int layer, F&& out) const;
  void waitForRoom();
  Item& queueItem(SoundTag tag, Micros called);
  void addEntry(Item& item, double hz, Micros duration, Micros sounding);
  void cutItem(Item& item, Micros at);
  void fill(std::deque<Fill>& layer, double hz, Micros duration);
  bool joinTwin(const SoundTag& tag) const;
  void queueJingle(const std::vector<Note>& notes, SoundTag tag, MusicCall& call);
  void endDirect(Micros t);
  void report(const Item& item, bool cutByTheEnd);
  void recalcQueueEnd();

  Host& host_;
  MusicState music_;
  Micros queueEnd_ = 0;
  std::deque<Item> items_;  // queued items not yet over, oldest first
  std::deque<Fill> hums_, probes_;
  Micros committed_ = 0;  // the listeners have heard everything before this
  Micros passStart_ = 0;
  Micros heldBack_ = 0;
  bool directOn_ = false;
  double directHz_ = 0;
  Micros directSince_ = 0;
  std::deque<MusicCall> musicCalls_;
};

// The music calls a speaker keeps: far more than any one screen or test plays.
inline constexpr std::size_t kMusicCallsKept = 256;

// One clock tick: 1/18.2 s.
inline constexpr double kTickMicros = 1e6 / 18.2;
inline constexpr double kTimerHz = 1193182.0;

}  // namespace pc
