// The speaker's square wave rendered at 48 kHz. The wave is generated as a list of edges at
// exact (fractional) sample times; each edge is added as a band-limited step, so that the
// harmonics above the Nyquist frequency never fold back into the audible range. A small
// speaker's response follows.
#include "host/synth.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace host {

namespace {

// Tones at or above this are out of the speaker's reach (the game's 32767 Hz "tick").
constexpr double kHighestAudible = 20000;
// The band-limited step spreads over this many samples on each side of the edge.
constexpr int kHalfWidth = 16;
// Steps of the table per sample, with linear interpolation between them.
constexpr int kTablePhases = 256;
// Cut-off of the step's low-pass kernel as a fraction of the sample rate; with a
// Blackman window over 32 samples the stop band begins just under the Nyquist frequency.
constexpr double kStepCutoff = 0.40;
// The small speaker: its cone passes little below 100 Hz and little above 5 kHz.
constexpr double kHighPassHz = 100;
constexpr double kLowPassHz = 5000;
constexpr double kButterworthQ = 0.70710678118654752;
// DC removal: a one-pole blocker with its corner near 10 Hz.
constexpr double kDcPole = 1.0 - 2.0 * 3.14159265358979323846 * 10.0 / kSampleRate;
// Output level: the filtered square of the game's tones (about 200 Hz to 1 kHz) peaks
// near 0.3 of full scale; the speaker's own bass roll-off lifts the lowest tones a little.
constexpr double kGain = 0.17;
constexpr double kPi = 3.14159265358979323846;
// After a sound stops the filters' state decays towards zero, and within two seconds it would
// reach numbers so small that many processors work on each of them a hundred times slower
// (subnormals), and stay there. Below kFlushBelow it is made zero: a millionth of a millionth
// of the 16-bit step, it never changes a sample. It is looked at every kFlushEvery samples (of
// the timeline, so that where blocks are cut changes nothing), far sooner than the state
// could fall from there into the subnormals (some 300 decades away, a decade in 256 samples).
constexpr double kFlushBelow = 1e-20;
constexpr std::int64_t kFlushEvery = 256;

void flush(double& v) {
  if (std::abs(v) < kFlushBelow) v = 0;
}

double toSamples(pc::Micros t) { return static_cast<double>(t) * kSampleRate / 1e6; }

// The band-limited unit step from -kHalfWidth to +kHalfWidth samples around the edge:
// the running integral of a Blackman-windowed sinc, normalised to end at exactly 1.
std::vector<double> makeStepTable() {
  constexpr int kSize = 2 * kHalfWidth * kTablePhases + 1;
  constexpr int kSub = 8;  // integration steps per table step
  auto kernel = [](double x) {
    double w =
        0.42 + 0.5 * std::cos(kPi * x / kHalfWidth) + 0.08 * std::cos(2 * kPi * x / kHalfWidth);
    double a = 2 * kPi * kStepCutoff * x;
    double sinc = x == 0 ? 1.0 : std::sin(a) / a;
    return 2 * kStepCutoff * sinc * w;
  };
  std::vector<double> table(kSize);
  double sum = 0;
  double dx = 1.0 / (kTablePhases * kSub);
  for (int i = 1; i < kSize; ++i) {
    double x0 = -kHalfWidth + static_cast<double>(i - 1) / kTablePhases;
    for (int s = 0; s < kSub; ++s) {
      double a = x0 + s * dx;
      sum += (kernel(a) + kernel(a + dx)) * dx / 2;  // trapezoids
    }
    table[static_cast<size_t>(i)] = sum;
  }
  for (double& v : table) v /= sum;
  return table;
}

// The band-limited step minus the ideal one at x samples after the edge (|x| <= kHalfWidth).
double stepResidue(double x) {
  static const std::vector<double> table = makeStepTable();
  double pos = (x + kHalfWidth) * kTablePhases;
  auto i = static_cast<size_t>(std::clamp(pos, 0.0, static_cast<double>(table.size() - 2)));
  double frac = std::clamp(pos - static_cast<double>(i), 0.0, 1.0);
  double smooth = table[i] + (table[i + 1] - table[i]) * frac;
  return smooth - (x >= 0 ? 1.0 : 0.0);
}

bool audible(double hz) { return hz > 0 && hz < kHighestAudible; }

// Second-order sections after the well-known audio-filter cookbook formulas.
void setHighPass(double& b0, double& b1, double& b2, double& a1, double& a2, double hz) {
  double w = 2 * kPi * hz / kSampleRate, alpha = std::sin(w) / (2 * kButterworthQ);
  double c = std::cos(w), a0 = 1 + alpha;
  b0 = (1 + c) / 2 / a0;
  b1 = -(1 + c) / a0;
  b2 = b0;
  a1 = -2 * c / a0;
  a2 = (1 - alpha) / a0;
}

void setLowPass(double& b0, double& b1, double& b2, double& a1, double& a2, double hz) {
  double w = 2 * kPi * hz / kSampleRate, alpha = std::sin(w) / (2 * kButterworthQ);
  double c = std::cos(w), a0 = 1 + alpha;
  b0 = (1 - c) / 2 / a0;
  b1 = (1 - c) / a0;
  b2 = b0;
  a1 = -2 * c / a0;
  a2 = (1 - alpha) / a0;
}

// A sample's rounding to the nearest step, halves away from zero as std::lround has it, but
// without a call into the maths library for every sample. In double a float plus or less a
// half never rounds across a whole number, so cutting off the fraction then gives the same.
long roundedSample(float v) {
  const auto x = static_cast<double>(v);
  return static_cast<long>(x + std::copysign(0.5, x));
}

}  // namespace

double SpeakerSynth::Biquad::run(double x) {
  double y = b0 * x + z1;
  z1 = b1 * x - a1 * y + z2;
  z2 = b2 * x - a2 * y;
  return y;
}

SpeakerSynth::SpeakerSynth() {
  Biquad& h = highPass_;
  setHighPass(h.b0, h.b1, h.b2, h.a1, h.a2, kHighPassHz);
  Biquad& l = lowPass_;
  setLowPass(l.b0, l.b1, l.b2, l.a1, l.a2, kLowPassHz);
}

void SpeakerSynth::add(const pc::ToneSegment& segment) { addInOrder(segment, sent_++); }

void SpeakerSynth::addInOrder(const pc::ToneSegment& segment, std::uint64_t order) {
  if (segment.end <= segment.start) return;  // never sounds
  segments_.push_back(Segment{toSamples(segment.start), toSamples(segment.end),
                              std::isnan(segment.hz) ? 0.0 : segment.hz, order});
  runKnown_ = false;
}

void SpeakerSynth::dropBefore(pc::Micros t) {
  double limit = toSamples(t);
  std::erase_if(segments_, [limit](const Segment& s) { return s.end < limit; });
}

// A jump in the sample clock (the first call, or the audio device fell behind): the wave
// starts afresh there; the speaker's filters keep their state.
void SpeakerSynth::restart(std::int64_t first) {
  started_ = true;
  nextSample_ = first;
  genTime_ = static_cast<double>(first);
  phase_ = 0;
  level_ = 0;
  naive_ = 0;
  runKnown_ = false;
  edges_.clear();
  edgesDone_ = applied_ = 0;
  pending_.fill(0);
}

// What sounds at genTime_ (the segment sent last among those covering it) and until when.
void SpeakerSynth::findRun() {
  runHz_ = 0;
  runEnd_ = std::numeric_limits<double>::infinity();
  bool covered = false;
  std::uint64_t latest = 0;
  for (const Segment& s : segments_) {
    if (s.start > genTime_) {
      runEnd_ = std::min(runEnd_, s.start);
    } else if (s.end > genTime_) {
      runEnd_ = std::min(runEnd_, s.end);
      if (!covered || s.order > latest) {
        covered = true;
        latest = s.order;
        runHz_ = s.hz;
      }
    }
  }
  if (!audible(runHz_)) runHz_ = 0;
  runKnown_ = true;
}

void SpeakerSynth::emit(double time, double newLevel) {
  if (newLevel != level_) edges_.push_back(Edge{time, newLevel - level_});
  level_ = newLevel;
}

// Walks the wave from one edge or boundary to the next, emitting every edge before
// `horizon`. The state moves only at those events, so where the rendering is cut into
// blocks never changes the result.
void SpeakerSynth::generateUntil(double horizon) {
  for (;;) {
    if (!runKnown_) {
      findRun();
      if (runHz_ == 0) {
        emit(genTime_, 0);
      } else if (level_ == 0) {  // a tone after silence starts at the top of its cycle
        phase_ = 0;
        emit(genTime_, 1);
      }
    }
    double next = runEnd_;
    bool isEdge = false;
    double half = level_ > 0 ? 0.5 : 1.0;  // the phase of the next edge
    if (runHz_ > 0) {
      double edge = genTime_ + std::max(0.0, half - phase_) * kSampleRate / runHz_;
      if (edge <= next) {
        next = edge;
        isEdge = true;
      }
    }
    if (!(next < horizon)) return;
    if (isEdge) {
      phase_ = half == 1.0 ? 0.0 : 0.5;
      emit(next, -level_);
    } else if (runHz_ > 0) {
      phase_ += (next - genTime_) * runHz_ / kSampleRate;
      phase_ -= std::floor(phase_);
    }
    genTime_ = next;
    if (next >= runEnd_) runKnown_ = false;
  }
}

void SpeakerSynth::applyEdge(const Edge& edge, std::int64_t sample) {
  auto first = std::max(sample, static_cast<std::int64_t>(std::ceil(edge.time - kHalfWidth)));
  auto last = static_cast<std::int64_t>(std::floor(edge.time + kHalfWidth));
  for (std::int64_t k = first; k <= last; ++k) {
    pending_[static_cast<size_t>(k) % kPendingSize] +=
        edge.step * stepResidue(static_cast<double>(k) - edge.time);
  }
}

void SpeakerSynth::flushTinyState() {
  for (Biquad* f : {&highPass_, &lowPass_}) {
    flush(f->z1);
    flush(f->z2);
  }
  flush(dcIn_);
  flush(dcOut_);
}

double SpeakerSynth::speaker(double x) {
  double y = lowPass_.run(highPass_.run(x));
  double dc = y - dcIn_ + kDcPole * dcOut_;
  dcIn_ = y;
  dcOut_ = dc;
  return dc * kGain;
}

void SpeakerSynth::render(std::int64_t first, float* out, int count) {
  if (!started_ || first != nextSample_) restart(first);
  generateUntil(static_cast<double>(first + count + kHalfWidth));
  for (int i = 0; i < count; ++i) {
    std::int64_t n = first + i;
    auto sample = static_cast<double>(n);
    while (applied_ < edges_.size() && edges_[applied_].time - kHalfWidth <= sample) {
      applyEdge(edges_[applied_++], n);
    }
    while (edgesDone_ < applied_ && edges_[edgesDone_].time <= sample) {
      naive_ += edges_[edgesDone_++].step;
    }
    if (n % kFlushEvery == 0) flushTinyState();
    double& residue = pending_[static_cast<size_t>(n) % kPendingSize];
    out[i] = static_cast<float>(std::clamp(speaker(naive_ + residue), -1.0, 1.0));
    residue = 0;
  }
  edges_.erase(edges_.begin(), edges_.begin() + static_cast<std::ptrdiff_t>(edgesDone_));
  applied_ -= edgesDone_;
  edgesDone_ = 0;
  nextSample_ = first + count;
}

std::int64_t samplesUntil(pc::Micros end) {
  return end > 0 ? static_cast<std::int64_t>(std::floor(toSamples(end))) : 0;
}

void TimelineRenderer::add(const pc::ToneSegment& segment) {
  pending_.push(Pending{segment, sent_++});
}

// Each block takes in every segment that can sound in it, keeping its place in the order
// sent, and the synthesiser forgets the segments that ended before it.
void TimelineRenderer::renderBlock(int count, std::vector<std::int16_t>& out) {
  auto horizon = static_cast<double>(next_ + count + kHalfWidth);
  while (!pending_.empty() && toSamples(pending_.top().segment.start) < horizon) {
    synth_.addInOrder(pending_.top().segment, pending_.top().order);
    pending_.pop();
  }
  synth_.render(next_, block_.data(), count);
  synth_.dropBefore(static_cast<pc::Micros>(static_cast<double>(next_) * 1e6 / kSampleRate));
  size_t at = out.size();
  out.resize(at + static_cast<size_t>(count));
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    out[at + i] = static_cast<std::int16_t>(roundedSample(block_[i] * 32767.0f));
  }
  next_ += count;
}

bool TimelineRenderer::renderNext(pc::Micros settled, std::vector<std::int16_t>& out) {
  if (static_cast<double>(next_ + kRenderBlock + kHalfWidth) > toSamples(settled)) return false;
  renderBlock(kRenderBlock, out);
  return true;
}

bool TimelineRenderer::renderFinal(pc::Micros end, std::vector<std::int16_t>& out) {
  std::int64_t total = samplesUntil(end);
  if (next_ >= total) return false;
  renderBlock(static_cast<int>(std::min<std::int64_t>(kRenderBlock, total - next_)), out);
  return true;
}

std::vector<std::int16_t> renderTimeline(const std::vector<pc::ToneSegment>& timeline,
                                         pc::Micros end) {
  TimelineRenderer renderer;
  for (const pc::ToneSegment& segment : timeline) renderer.add(segment);
  std::vector<std::int16_t> samples;
  samples.reserve(static_cast<size_t>(samplesUntil(end)));
  while (renderer.renderFinal(end, samples)) {
  }
  return samples;
}

}  // namespace host
