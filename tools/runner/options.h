// The command line of quastrell-run: its options, and the checks of the files they name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "host/quoted.h"
#include "platform/host.h"
#include "replay/key_script.h"

namespace runner {

struct Options {
  std::vector<pc::KeyEvent> keys;     // from --keys and --key
  std::vector<std::string> keyFiles;  // --keys, which no output may overwrite
  pc::Micros until = pc::kNever;      // --until
  std::vector<host::Shot> shots;      // --shot
  std::string audioPath;              // --audio
  std::string tracePath;              // --trace
  std::optional<int> startLevel;      // --start L[:P]
  int startPhase = 1;
  bool silent = false;                          // --silent
  int clockStart = pc::kNoon;                   // --clock
  bool realtime = false;                        // --realtime
  bool report = false;                          // --report
  bool help = false;                            // --help: print the usage and do nothing else
  bool version = false;                         // --version: print the version likewise
  replay::ScriptSettings script;                // clock and until lines of the key files
  bool clockGiven = false, untilGiven = false;  // --clock, --until on the command line
};

// Input quoted for an error line: every error of the runner names input through it.
using host::quoted;
// Parses the command line; false with a one-line `error`.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error);
// Checks the outputs before a run, as run() does first: each can be written, no two are one
// file, none is a key file or standard output under the report, and the sound up to
// --until fits in a WAV file. False with a one-line `error`.
bool checkOutputs(const Options& options, std::string& error);
// What --help prints.
std::string usage();

}  // namespace runner
