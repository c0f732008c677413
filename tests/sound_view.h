// The speaker's timeline as the host plays it: a segment sent later wins where it overlaps
// an earlier one.
#pragma once

#include <iterator>
#include <map>
#include <vector>

#include "platform/host.h"

// What the host plays: the timeline with every later segment laid over the earlier ones,
// as silence or tone, in time order.
inline std::vector<pc::ToneSegment> heard(const std::vector<pc::ToneSegment>& timeline) {
  std::map<pc::Micros, double> from;  // a change of pitch at each key; the last one ends it
  for (const pc::ToneSegment& seg : timeline) {
    if (seg.end <= seg.start) continue;
    // What sounded at seg.end before this segment sounds again after it.
    double resume = 0;
    auto after = from.upper_bound(seg.end);
    if (after != from.begin()) resume = std::prev(after)->second;
    from.erase(from.lower_bound(seg.start), after);
    from[seg.start] = seg.hz;
    if (!from.count(seg.end)) from[seg.end] = resume;
  }
  std::vector<pc::ToneSegment> out;
  for (auto it = from.begin(); it != from.end() && std::next(it) != from.end(); ++it) {
    const pc::Micros end = std::next(it)->first;
    if (!out.empty() && out.back().hz == it->second) {
      out.back().end = end;
    } else {
      out.push_back({it->first, end, it->second});
    }
  }
  return out;
}

// The pitch heard at t (0 for silence).
inline double pitchAt(const std::vector<pc::ToneSegment>& voice, pc::Micros t) {
  for (const pc::ToneSegment& s : voice) {
    if (s.start <= t && t < s.end) return s.hz;
  }
  return 0;
}

// The notes that begin to sound within [from, to), as heard.
inline std::vector<double> notesBetween(const std::vector<pc::ToneSegment>& timeline,
                                        pc::Micros from, pc::Micros to) {
  std::vector<double> out;
  for (const pc::ToneSegment& s : heard(timeline)) {
    if (s.hz > 0 && s.start >= from && s.start < to) out.push_back(s.hz);
  }
  return out;
}
