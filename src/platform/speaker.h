// The one-voice PC speaker as the game sees it: its queue of tones and notes, and channel 2
// of the 8253 timer written directly. In the foreground a tone waits for the queued sound to
// end and a music string returns after its notes; in the background both go behind the
// queued sound and wait only while the queue is full. The speaker keeps its own timeline on
// the game's clock: whether the queue has ended is decided on it alone, never by the audio
// device. What is heard of the queued sounds, and when, is the one voice's (voice.h), which
// hands every stretch of it to the host.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/music.h"
#include "platform/voice.h"

namespace pc {

class Speaker {
  // First, as the listeners below are the voice's.
  Host& host_;
  Voice voice_;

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
  void passBegins(Micros t) { voice_.passBegins(t); }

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

  // What the voice made of each queued sound, and what it played, as voice.h tells them.
  using Heard = Voice::Heard;
  using Stretch = Voice::Stretch;
  std::function<void(const Heard&)>& onHeard = voice_.onHeard;
  std::function<void(const Stretch&)>& onStretch = voice_.onStretch;
  // Tells the listeners of everything up to now: the run is over here.
  void finish();

 private:
  void waitForRoom();
  void recalcQueueEnd() { queueEnd_ = voice_.end(host_.now()); }
  Micros queueOnTop(std::span<const Note> notes, SoundTag tag, Micros called);
  void queueTune(const std::vector<Note>& notes, SoundTag tag, MusicCall& call);
  void playInForeground(const std::vector<Note>& notes, SoundTag tag, MusicCall& call);
  void endDirect(Micros t);

  MusicState music_;
  MusicParses parses_;
  Micros queueEnd_ = 0;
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
