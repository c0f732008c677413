// One run of the whole game on the virtual machine, as quastrell-run's options say: its
// trace, shots, WAV and pacing report. quastrell-run is a thin main over this; tests and
// benchmarks call it directly.
#pragma once

#include <iosfwd>
#include <string>

#include "game/game.h"
#include "runner/options.h"

namespace runner {

struct Result {
  int exitStatus = 0;     // 0 on a normal end, 2 when a file could not be written
  std::string error;      // one line when exitStatus is not 0
  long passes = 0;        // passes of play
  game::GameState state;  // the game's variables as the run left them
};

// Runs the game as the options say, writing the files they name and the report to `out`.
// The keys go to the host as they are: a caller that is done with its options moves them in,
// so that a large key file's events are held once.
Result run(Options options, std::ostream& out);

}  // namespace runner
