// The headless runner: options, key scripts, and a run of the whole game on the virtual
// machine with its trace, shots, WAV and pacing report. quastrell-run is a thin main over
// this; tests and benchmarks call it directly.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "platform/host.h"

namespace runner {

struct Options {
  std::vector<pc::KeyEvent> keys;   // from --keys and --key
  pc::Micros until = pc::kNever;    // --until
  std::vector<host::Shot> shots;    // --shot
  std::string audioPath;            // --audio
  std::string tracePath;            // --trace
  std::optional<int> startLevel;    // --start L[:P]
  int startPhase = 1;
  bool silent = false;              // --silent
  int clockStart = 12 * 3600;       // --clock
  bool realtime = false;            // --realtime
  bool report = false;              // --report
};

// Parses one key event line ("T KEY" or "T1-T2 KEY"; '#' starts a comment). Appends 0, 1 or
// 2 events (blank and comment lines give none). False with `error` naming the problem.
bool parseKeyLine(const std::string& line, std::vector<pc::KeyEvent>& out, std::string& error);
// Parses a whole key file's text; errors name the line number.
bool parseKeyScript(const std::string& text, std::vector<pc::KeyEvent>& out, std::string& error);
// Parses the command line; false with a one-line `error`.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error);

struct Result {
  int exitStatus = 0;     // 0 on a normal end, 2 when a file could not be written
  std::string error;      // one line when exitStatus is not 0
  long passes = 0;        // passes of play
};

// Runs the game as the options say, writing the files they name and the report to `out`.
Result run(const Options& options, std::ostream& out);

}  // namespace runner
