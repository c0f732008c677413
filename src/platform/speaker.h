// The one-voice PC speaker with its queue of tones and notes, and channel 2 of the 8253
// timer written directly. The speaker keeps its own timeline of what sounds when, on the
// game's clock, and hands every stretch of it to the host; whether the queue has ended is
// decided on that timeline alone, never by the audio device.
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
  // queued sound, waiting only while the queue is full.
  void soundTone(double hz, double ticks, SoundTag tag = {});
  // A music string. Foreground: returns after its notes. Background: queues them, waiting
  // only while the queue is full.
  void playMusic(std::string_view text, SoundTag tag = {});

  // The timer channel driven directly.
  void speakerOn();            // follows the timer; silent until the next divisor
  void setToneDivisor(int d);  // 1,193,182 / d Hz, d from 1 to 65536
  void speakerOff();           // silence

  bool background() const { return music_.background; }
  const MusicState& musicState() const { return music_; }
  // When the last queued sound ends (<= now() when the queue is empty).
  Micros queueEnd() const { return queueEnd_; }
  // Entries (tones and notes) queued that have not yet ended at time t.
  int queuedAt(Micros t) const;
  // Cuts short the sound that was queued before time `t` and has not yet sounded: what is
  // sounding stops now, the rest is dropped, and what was queued from `t` on moves up to
  // follow at once. A shot's jingle uses it so that it is heard with its shot.
  void cutSoundQueuedBefore(Micros t);
  // Total time that tones and notes have waited for room in the full queue.
  Micros heldBack() const { return heldBack_; }

  // One call of playMusic: its time and the start of the string's first note.
  struct MusicCall {
    Micros called;
    Micros firstNote;  // == called when the string has no notes
    std::string text;
    SoundTag tag;
  };
  // The latest calls, oldest first: at most kMusicCallsKept, so that a long run does not
  // grow with every jingle.
  const std::deque<MusicCall>& musicCalls() const { return musicCalls_; }
  // Told of every call as soon as its first note's start is known (at once for a string
  // without notes), for whoever needs them all: the pacing report.
  std::function<void(const MusicCall&)> onMusicCall;

 private:
  void enqueue(double hz, Micros duration, Micros sounding);
  void waitForRoom();
  void endDirect(Micros t);

  Host& host_;
  MusicState music_;
  Micros queueEnd_ = 0;
  struct Entry {
    Micros start, end, sounding;  // sounding: the part of [start, end) that sounds
    double hz;
    Micros queued;  // when it was queued
  };
  void send(const Entry& e);
  std::deque<Entry> entries_;  // queued entries not yet ended, oldest first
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
