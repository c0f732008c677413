// The speaker's sound: a square wave following the timeline, each edge placed at its exact
// sub-sample time as a band-limited step, then a small speaker's response (high-pass near
// 100 Hz, low-pass near 5 kHz) and DC removal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <queue>
#include <vector>

#include "platform/host.h"

namespace host {

inline constexpr int kSampleRate = 48000;
// A timeline is rendered in blocks of this many samples from time 0, as the audio callback
// renders it.
inline constexpr int kRenderBlock = 1024;
// Live sound is rendered at least this far behind the game's clock: a divisor of the timer
// written directly reaches the host only when the next one is set (2 ms apart in the fly-in),
// and a device's callbacks come a little early or late.
inline constexpr pc::Micros kAudioMargin = 6000;

class SpeakerSynth {
 public:
  SpeakerSynth();
  // One more stretch of the timeline (see pc::ToneSegment for overlaps).
  void add(const pc::ToneSegment& segment);
  // Renders `count` samples starting at sample `first` (sample n is at time n / 48000 s of
  // the timeline's clock). Calls must follow one another: first = previous first + count.
  void render(std::int64_t first, float* out, int count);
  // Forgets segments that end before `t` (the audio thread has played past them).
  void dropBefore(pc::Micros t);

 private:
  // A segment on the sample clock; `order` says which was sent later.
  struct Segment {
    double start, end, hz;
    std::uint64_t order;
  };
  // A step of the square wave: at `time` (in samples) the level changes by `step`.
  struct Edge {
    double time;
    double step;
  };
  // A second-order filter section, transposed direct form II.
  struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
    double run(double x);
  };
  static constexpr int kPendingSize = 64;

  void addInOrder(const pc::ToneSegment& segment, std::uint64_t order);
  void restart(std::int64_t first);
  void generateUntil(double horizon);
  void findRun();
  void emit(double time, double newLevel);
  void applyEdge(const Edge& edge, std::int64_t sample);
  double speaker(double x);
  void flushTinyState();
  friend class TimelineRenderer;

  std::vector<Segment> segments_;  // in the order sent
  std::uint64_t sent_ = 0;
  // The wave's generator, at the time of its last edge or segment boundary.
  double genTime_ = 0;
  double phase_ = 0;  // in cycles, 0 to 1: the level is +1 in the first half, -1 in the second
  double level_ = 0;  // +1, -1, or 0 while silent
  bool runKnown_ = false;
  double runHz_ = 0;   // what sounds from genTime_ to runEnd_ (0: silence)
  double runEnd_ = 0;  // the next segment boundary
  // Edges generated but not yet fully played, oldest first; the first `applied_` have had
  // their band-limited residue added to pending_.
  std::vector<Edge> edges_;
  std::size_t edgesDone_ = 0;  // edges_ before this index are played out
  std::size_t applied_ = 0;
  double naive_ = 0;  // the plain square wave's level at the current sample
  std::array<double, kPendingSize> pending_{};  // residues by sample number mod the size
  Biquad highPass_, lowPass_;
  double dcIn_ = 0, dcOut_ = 0;
  std::int64_t nextSample_ = 0;
  bool started_ = false;
};

// A timeline rendered to 48 kHz mono 16-bit PCM as it grows: segments go in in the order
// they were sent, and each block is rendered once nothing still to come can sound in it, so
// that only the segments near the rendered time are kept. The samples are the same however
// the segments arrive, as long as each comes before its start is settled.
class TimelineRenderer {
 public:
  void add(const pc::ToneSegment& segment);
  // Renders the next block and appends its samples to `out`, if no segment that starts at or
  // after `settled` can sound in it; false when one could.
  bool renderNext(pc::Micros settled, std::vector<std::int16_t>& out);
  // The same at the timeline's end at `end`, where every segment is in: false once all the
  // samples up to `end` are rendered (the last block is cut short there).
  bool renderFinal(pc::Micros end, std::vector<std::int16_t>& out);
  // Samples rendered so far.
  std::int64_t rendered() const { return next_; }

 private:
  struct Pending {
    pc::ToneSegment segment;
    std::uint64_t order;
  };
  // Earliest start first; of two that start together, the one sent first.
  struct StartsLater {
    bool operator()(const Pending& a, const Pending& b) const {
      return a.segment.start != b.segment.start ? a.segment.start > b.segment.start
                                                : a.order > b.order;
    }
  };
  void renderBlock(int count, std::vector<std::int16_t>& out);

  SpeakerSynth synth_;
  std::priority_queue<Pending, std::vector<Pending>, StartsLater> pending_;
  std::uint64_t sent_ = 0;
  std::int64_t next_ = 0;
  std::vector<float> block_ = std::vector<float>(kRenderBlock);
};

// Samples of sound from time 0 to `end`.
std::int64_t samplesUntil(pc::Micros end);

// Renders the whole timeline to 48 kHz mono 16-bit PCM from time 0 to `end`.
std::vector<std::int16_t> renderTimeline(const std::vector<pc::ToneSegment>& timeline,
                                         pc::Micros end);

}  // namespace host
