// The pacing report of a run and the tallies it is made of: how long passes take, how much
// sound waits in the queue, how late the shot jingles start and how long the voice is silent.
#pragma once

#include <deque>
#include <iosfwd>
#include <map>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/speaker.h"

namespace replay {

// Times counted at the report's resolution, a tenth of a millisecond, so that however long a
// run is the tally holds one count per tenth that occurs, not one number per pass.
// The tenths up to kFlat are counted in a flat array, taken once a pass for each figure; the
// rare longer ones in a map.
class Tally {
 public:
  void add(pc::Micros t) {
    const pc::Micros tenths = (t + 50) / 100;
    if (tenths >= 0 && tenths < kFlat) {
      ++flat_[static_cast<size_t>(tenths)];
    } else {
      ++beyond_[tenths];
    }
    ++total_;
  }
  // Nearest-rank percentile `p` (1 to 100), rounded to a tenth of a millisecond; 0 when
  // nothing was counted.
  pc::Micros percentile(int p) const;
  long size() const { return total_; }

 private:
  static constexpr pc::Micros kFlat = 16384;  // 1.6 s: a pass, the queue, a jingle's delay
  std::vector<long> flat_ = std::vector<long>(kFlat);
  std::map<pc::Micros, long> beyond_;  // tenths of a millisecond, negative or from kFlat on
  long total_ = 0;
};

// The pacing figures of a run (see the runner's usage for what each measures): times in
// microseconds, and counts.
struct PacingSamples {
  long passes = 0;
  Tally passTimes;           // start of one pass to the start of the next
  Tally queued;              // sound waiting in the queue at a pass's start
  Tally jingleDelays;        // a jingle's call to where its first note began
  pc::Micros heldBack = 0;   // time the full speaker queue held the game back
  long jingles = 0;          // shot jingles called
  long jinglesLost = 0;      // of them, never sounded a note
  long jinglesShort = 0;     // sounded fewer than two notes (the lost included)
  pc::Micros humGapMax = 0;  // the longest silence in space play

  pc::Micros clickDelayMax = 0;  // the latest a click or tone of the top layer began
  long tuneNotes = 0;            // notes of tunes queued
  long tuneNotesHeard = 0;       // of them, heard uncovered for at least pc::kNoteHeard
};

// The longest silence of the voice in space play: the stretches of the speaker with nothing
// sounding, within the spans between two passes of one playfield. Stretches and spans both
// come in time order; only what the next stretch may still meet is kept.
class SilenceMeter {
 public:
  void play(pc::Micros from, pc::Micros to);
  void stretch(const pc::Speaker::Stretch& s);
  void finish() { close(); }
  pc::Micros longest() const { return longest_; }

 private:
  void close();
  std::deque<std::pair<pc::Micros, pc::Micros>> spans_;
  bool inRun_ = false;
  pc::Micros runStart_ = 0, runEnd_ = 0;
  pc::Micros longest_ = 0;
};

// The report: one "name value" line each, milliseconds with one decimal.
void writeReport(const PacingSamples& samples, std::ostream& out);

}  // namespace replay
