#include "host/sdl/block_pacer.h"

#include <cmath>

#include "host/synth.h"

namespace host {

namespace {

// Where the timeline has strayed this far from the game's clock, the sound jumps to catch up
// (the device stalled); a smaller drift is taken up a sample per block.
constexpr pc::Micros kResync = 50000;
constexpr pc::Micros kSlack = 1500;

double samplesOf(pc::Micros t) { return static_cast<double>(t) * kSampleRate / 1e6; }

}  // namespace

void BlockPacer::opened(pc::Micros block, pc::Micros margin) {
  block_ = block;
  delay_ = block + margin;
  starting_ = true;
  lastAsked_ = -1;
}

BlockPacer::Block BlockPacer::next(pc::Micros wall, pc::Micros game, int count) {
  bool paced = lastAsked_ >= 0 && wall - lastAsked_ >= block_ / 2;
  lastAsked_ = wall;
  if (starting_ && !paced) return {};
  starting_ = false;
  double target = samplesOf(game - delay_);
  double error = static_cast<double>(cursor_) - target;
  if (!synced_ || std::abs(error) > samplesOf(kResync)) {
    cursor_ = std::llround(target);
    synced_ = true;
    drift_ = error = 0;
  }
  drift_ = 0.9 * drift_ + 0.1 * error;
  double slack = samplesOf(kSlack);
  int n = count < 2 ? count : count + (drift_ > slack ? -1 : drift_ < -slack ? 1 : 0);
  Block b{false, cursor_, n};
  cursor_ += n;
  return b;
}

}  // namespace host
