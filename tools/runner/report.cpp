// The pacing report: how long passes take, how much sound waits in the queue, and how late
// the shot jingles start.
#include <algorithm>
#include <ostream>
#include <string>

#include "runner/runner.h"

namespace runner {

namespace {

// Microseconds as milliseconds with one decimal, rounded to the nearest tenth.
std::string milliseconds(pc::Micros us) {
  pc::Micros tenths = (us + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

void writeFigure(std::ostream& out, const std::string& name,
                 const std::vector<pc::Micros>& values) {
  out << name << "_ms_p50 " << milliseconds(percentile(values, 50)) << '\n';
  out << name << "_ms_p95 " << milliseconds(percentile(values, 95)) << '\n';
  out << name << "_ms_max " << milliseconds(percentile(values, 100)) << '\n';
}

}  // namespace

pc::Micros percentile(std::vector<pc::Micros> values, int p) {
  if (values.empty()) return 0;
  // Nearest rank: the smallest value with at least p percent of all values at or below it.
  size_t rank = (static_cast<size_t>(p) * values.size() + 99) / 100;
  rank = std::clamp<size_t>(rank, 1, values.size());
  std::nth_element(values.begin(), values.begin() + static_cast<long>(rank - 1), values.end());
  return values[rank - 1];
}

void writeReport(const PacingSamples& samples, std::ostream& out) {
  out << "passes " << samples.passes << '\n';
  writeFigure(out, "pass", samples.passTimes);
  writeFigure(out, "queued", samples.queued);
  writeFigure(out, "jingle_delay", samples.jingleDelays);
  out << "held_back_ms " << milliseconds(samples.heldBack) << '\n';
  out << "jingles " << samples.jingles << '\n';
  out << "jingles_lost " << samples.jinglesLost << '\n';
  out << "jingles_short " << samples.jinglesShort << '\n';
  out << "hum_gap_ms_max " << milliseconds(samples.humGapMax) << '\n';
}

void SilenceMeter::play(pc::Micros from, pc::Micros to) {
  if (!spans_.empty() && spans_.back().second == from) {
    spans_.back().second = to;
  } else {
    spans_.emplace_back(from, to);
  }
}

void SilenceMeter::stretch(const pc::Speaker::Stretch& s) {
  if (!s.idle) {
    close();
  } else if (inRun_ && runEnd_ == s.start) {
    runEnd_ = s.end;
  } else {
    close();
    inRun_ = true;
    runStart_ = s.start;
    runEnd_ = s.end;
  }
}

// A run of silence is over: its longest part within play counts.
void SilenceMeter::close() {
  if (!inRun_) return;
  inRun_ = false;
  while (!spans_.empty() && spans_.front().second <= runStart_) spans_.pop_front();
  for (const auto& [from, to] : spans_) {
    if (from >= runEnd_) break;
    longest_ = std::max(longest_, std::min(to, runEnd_) - std::max(from, runStart_));
  }
}

}  // namespace runner
