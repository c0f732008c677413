// Which stretch of the synthesiser's timeline each of the audio device's blocks plays: a fixed
// delay behind the game's clock, so that every block holds only sound the game has already
// made, and without a gap or an overlap from one block to the next. The device's clock and
// the steady clock drift apart slowly; a block a sample shorter or longer takes that up.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace host {

class BlockPacer {
 public:
  // A device has just opened with blocks of `block` in time, each to play its own length and
  // `margin` behind the game's clock. It asks for its whole buffer at once, block after block
  // with no time between them, and those blocks would reach past what the game has made: they
  // are silence until the device asks at the pace of the sound.
  void opened(pc::Micros block, pc::Micros margin);
  // The sound starts afresh: the next block is placed by the game's clock alone.
  void forget() { synced_ = false; }

  struct Block {
    bool silent = true;     // nothing from the timeline: the device gets silence
    std::int64_t from = 0;  // the first sample of the timeline it plays
    int length = 0;         // how many of it, stretched over the device's block
  };
  // The device asks for `count` samples at `wall` on the steady clock, the game's clock then
  // standing at `game`.
  Block next(pc::Micros wall, pc::Micros game, int count);
  // How far behind the game's clock the blocks play.
  pc::Micros delay() const { return delay_; }

 private:
  pc::Micros block_ = 0, delay_ = 0;
  bool starting_ = false;
  pc::Micros lastAsked_ = -1;
  bool synced_ = false;
  std::int64_t cursor_ = 0;  // the next sample to play
  double drift_ = 0;         // samples the cursor runs ahead of where it should be, smoothed
};

}  // namespace host
