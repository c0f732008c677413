// The pacing report: how long passes take, how much sound waits in the queue, how late the
// shot jingles and the clicks start, and how much of the tunes is heard.
#include "replay/report.h"

#include <algorithm>
#include <ostream>
#include <string>

namespace replay {

namespace {

// Microseconds as milliseconds with one decimal, rounded to the nearest tenth.
std::string milliseconds(pc::Micros us) {
  pc::Micros tenths = (us + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

void writeFigure(std::ostream& out, const std::string& name, const Tally& values) {
  out << name << "_ms_p50 " << milliseconds(values.percentile(50)) << '\n';
  out << name << "_ms_p95 " << milliseconds(values.percentile(95)) << '\n';
  out << name << "_ms_max " << milliseconds(values.percentile(100)) << '\n';
}

}  // namespace

// Nearest rank: the smallest value with at least p percent of all values at or below it.
// Rounding to tenths keeps the order, so the rank's tenth is the tenth of the rank's value.
pc::Micros Tally::percentile(int p) const {
  if (total_ == 0) return 0;
  const long rank = std::clamp<long>((static_cast<long>(p) * total_ + 99) / 100, 1, total_);
  long seen = 0;
  auto firstFlat = beyond_.lower_bound(0);
  for (auto it = beyond_.begin(); it != firstFlat; ++it) {  // below 0: never from the game
    seen += it->second;
    if (seen >= rank) return it->first * 100;
  }
  for (size_t tenths = 0; tenths < flat_.size(); ++tenths) {
    seen += flat_[tenths];
    if (seen >= rank) return static_cast<pc::Micros>(tenths) * 100;
  }
  for (auto it = firstFlat; it != beyond_.end(); ++it) {
    seen += it->second;
    if (seen >= rank) return it->first * 100;
  }
  return 0;  // not reached: the ranks add up to the total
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
  out << "click_delay_ms_max " << milliseconds(samples.clickDelayMax) << '\n';
  out << "tune_notes " << samples.tuneNotes << '\n';
  out << "tune_notes_heard " << samples.tuneNotesHeard << '\n';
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

}  // namespace replay
