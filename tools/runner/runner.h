// The headless runner: options, key scripts, and a run of the whole game on the virtual
// machine with its trace, shots, WAV and pacing report. quastrell-run is a thin main over
// this; tests and benchmarks call it directly.
#pragma once

#include <deque>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "host/headless_host.h"
#include "host/output_file.h"
#include "host/quoted.h"
#include "platform/host.h"

namespace runner {

// What a key file may say besides its keys, each at most once: "clock HH:MM:SS", the time of
// day at virtual second 0, and "until T", where the run ends.
struct ScriptSettings {
  std::optional<int> clockStart;
  std::optional<pc::Micros> until;
};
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
  ScriptSettings script;                        // clock and until lines of the key files
  bool clockGiven = false, untilGiven = false;  // --clock, --until on the command line
};

// The largest time a script or an option may name: about 31 years of virtual time, far
// beyond any run, and far from where microseconds would overflow.
inline constexpr pc::Micros kMaxSeconds = 1'000'000'000;

// Parses a non-negative decimal number of seconds ("12", "0.25", "3.") to microseconds,
// rounded to the nearest one. False for anything else (signs, exponents, nan, too big).
bool parseSeconds(std::string_view text, pc::Micros& out);
// The key that a script names: a printable character as typed, or a key name (any case).
// False when there is no such key.
bool parseKeyName(std::string_view name, int& key);

// Parses one key event line ("T KEY" or "T1-T2 KEY"; '#' starts a comment). Appends 0, 1 or
// 2 events (blank and comment lines give none). False with `error` naming the problem.
bool parseKeyLine(const std::string& line, std::vector<pc::KeyEvent>& out, std::string& error);
// Parses a whole key file's text; errors name the line number. Its clock and until lines go
// to `settings`; without it they are errors.
bool parseKeyScript(const std::string& text, std::vector<pc::KeyEvent>& out, std::string& error,
                    ScriptSettings* settings = nullptr);
// Parses "HH:MM:SS" to seconds since midnight.
bool parseClock(std::string_view text, int& seconds);
// A whole number of one or two digits from `first` to `last`, or -1.
int boundedNumber(std::string_view digits, int first, int last);
// The name a script gives a key ("" for a key it cannot name).
std::string keyName(int key);
// Seconds with six decimals: the microsecond, exactly as parseSeconds reads it back.
std::string formatSeconds(pc::Micros t);
// A key script of `events` (presses each followed by their release, in time order, as the
// window's host gives them) with a clock line and an until line: replayed by quastrell-run
// it is the same run.
std::string formatKeyScript(const std::vector<pc::KeyEvent>& events, int clockStart,
                            pc::Micros until);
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

struct Result {
  int exitStatus = 0;     // 0 on a normal end, 2 when a file could not be written
  std::string error;      // one line when exitStatus is not 0
  long passes = 0;        // passes of play
  game::GameState state;  // the game's variables as the run left them
};

// Runs the game as the options say, writing the files they name and the report to `out`.
Result run(const Options& options, std::ostream& out);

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

// The pacing figures of a run (see usage() for what each measures): times in microseconds,
// and counts.
struct PacingSamples {
  long passes = 0;
  Tally passTimes;           // start of one pass to the start of the next
  Tally queued;              // sound waiting in the queue at a pass's start
  Tally jingleDelays;        // a jingle's call to its first note
  pc::Micros heldBack = 0;   // time the full speaker queue held the game back
  long jingles = 0;          // shot jingles called
  long jinglesLost = 0;      // of them, never sounded a note
  long jinglesShort = 0;     // sounded fewer than two notes (the lost included)
  pc::Micros humGapMax = 0;  // the longest silence in space play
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

// The per-pass trace: a header line, then one tab-separated line per pass of play, written
// through host::OutputFile: a run that fails leaves nothing half written (a device or a
// FIFO has what it was given).
class TraceWriter {
 public:
  bool open(const std::string& path, std::string& error);
  bool isOpen() const { return file_.isOpen(); }
  // One line with the game's state at the start of a pass.
  void writePass(const game::PassEvent& pass);
  bool commit(std::string& error);

 private:
  std::string path_;
  host::OutputFile file_;  // abandoned unless committed
  std::string line_;       // the line being made, kept to save allocating one a pass
};

}  // namespace runner
