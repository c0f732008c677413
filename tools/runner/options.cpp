// The command line of quastrell-run.
#include "runner/options.h"

#include <string>
#include <string_view>

#include "host/input_file.h"

namespace runner {

namespace {

// Reads one option's value: the rest of "--name=value", or the next argument.
class Arguments {
 public:
  // Keeps the pointer and copies no text, so argv must outlive this object and the views that
  // take() returns.
  Arguments(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}
  bool done() const { return next_ >= argc_; }
  // The next option's name ("--until"), remembering an inline "=value".
  std::string_view take() {
    // There is no bounds check here, so the caller must see done() return false first, as the loop
    // in parseOptions does.
    std::string_view arg = argv_[next_++];
    // Clears what the option before left, so that its value cannot pass to this one.
    inline_.reset();
    size_t eq = arg.find('=');
    // Splits at the first '=' only, so "--shot=1:a=b.png" gives the name "--shot" and the value
    // "1:a=b.png". An argument without the two dashes stays whole, '=' included.
    if (arg.substr(0, 2) == "--" && eq != std::string_view::npos) {
      inline_ = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    return arg;
  }
  // The inline value wins. Otherwise the next argument is consumed whatever it looks like, even if
  // it starts with dashes. On failure `out` is left as it was.
  bool value(std::string_view name, std::string& out, std::string& error) {
    if (inline_) {
      out = *inline_;
      inline_.reset();
      return true;
    }
    if (done()) {
      error = std::string(name) + " needs a value";
      return false;
    }
    out = argv_[next_++];
    return true;
  }
  // Lets an option that takes no value refuse one: still true after take() as long as value() has
  // not consumed it.
  bool hasInlineValue() const { return inline_.has_value(); }

 private:
  int argc_;
  const char* const* argv_;
  // Index of the first argument not yet read; it starts at 1 to pass over the program's name.
  int next_ = 1;
  // Unset and empty differ: "--audio=" holds an empty value, which value() hands over as given,
  // while "--audio" makes it read the next argument.
  std::optional<std::string_view> inline_;
};

// The length test must come first: with a shorter `s` the subtraction would wrap round and substr
// would throw.
bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// "5:2" gives level 5 and phase 2; "5" alone gives phase 1, since substr up to npos is the whole
// text. A negative number marks a part that was refused, and `o` changes only when both parts are
// good.
bool parseStart(std::string_view text, Options& o) {
  size_t colon = text.find(':');
  int level = replay::boundedNumber(text.substr(0, colon), 1, 99);
  int phase =
      colon == std::string_view::npos ? 1 : replay::boundedNumber(text.substr(colon + 1), 1, 3);
  if (level < 0 || phase < 0) return false;
  o.startLevel = level;
  o.startPhase = phase;
  return true;
}

// Cuts at the first colon, so the path may hold colons itself: "1.5:out/a:b.png" is time 1.5 and
// file "out/a:b.png".
bool parseShot(std::string_view text, host::Shot& shot) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view path = text.substr(colon + 1);
  if (!endsWith(path, ".png") && !endsWith(path, ".txt")) return false;
  // Both endings are four characters long, so a path of size 4 is an ending with no name before
  // it.
  if (path.size() == 4 || path.back() == '/') return false;
  if (!replay::parseSeconds(text.substr(0, colon), shot.time)) return false;
  shot.path = path;
  return true;
}

// Every --keys file goes through the same o.keys and o.script, so what the files hold is gathered
// in one place for the run.
bool readKeyFile(const std::string& path, Options& o, std::string& error) {
  std::string text, reason;
  if (!host::readInputFile(path, replay::kMaxKeyFileBytes, text, reason)) {
    error = host::readError("key file", path, reason);
    return false;
  }
  std::string message;
  if (!replay::parseKeyScript(text, o.keys, message, &o.script)) {
    error = "key file " + runner::quoted(path) + " " + message;
    return false;
  }
  // Recorded only once the file has been read and parsed; the list lets the output checks refuse
  // to write over a script in use.
  o.keyFiles.push_back(path);
  return true;
}

// Handles one option whose name has just been taken, pulling its value from `args` if it needs
// one. Each path that returns false has set `error`.
bool takeOption(std::string_view name, Arguments& args, Options& o, std::string& error) {
  std::string v;
  auto need = [&] { return args.value(name, v, error); };
  // Always returns false, so it can end a `||` chain. It quotes `v`, so it makes sense only after
  // need() has filled it.
  auto bad = [&](std::string_view what) {
    error = "bad " + std::string(name) + " " + runner::quoted(v) + ": " + std::string(what);
    return false;
  };
  if (name == "--keys") return need() && readKeyFile(v, o, error);
  if (name == "--key") {
    if (!need()) return false;
    std::string message;
    if (!replay::parseKeyLine(v, o.keys, message)) return bad(message);
    return true;
  }
  if (name == "--until") {
    o.untilGiven = true;
    // If the value is missing, need() has set the error and `&&` stops there; bad() runs only when
    // a value was present but did not parse.
    return need() && (replay::parseSeconds(v, o.until) || bad("expected seconds"));
  }
  if (name == "--shot") {
    if (!need()) return false;
    host::Shot shot;
    if (!parseShot(v, shot)) return bad("expected T:FILE.png or T:FILE.txt");
    o.shots.push_back(shot);
    return true;
  }
  if (name == "--audio" || name == "--trace") {
    if (!need()) return false;
    // Only the form of the name is checked here, and nothing is opened. The empty test guards
    // back(), and catches "--audio=".
    if (v.empty() || v.back() == '/') return bad("expected a file name");
    (name == "--audio" ? o.audioPath : o.tracePath) = v;
    return true;
  }
  if (name == "--start")
    return need() && (parseStart(v, o) || bad("expected L or L:P, L 1 to 99, P 1 to 3"));
  if (name == "--clock") {
    o.clockGiven = true;
    return need() && (replay::parseClock(v, o.clockStart) || bad("expected HH:MM:SS"));
  }
  // Picking a pointer first lets all the plain switches share the two checks below; null means
  // that no name matched.
  bool* flag = name == "--silent"                 ? &o.silent
               : name == "--realtime"             ? &o.realtime
               : name == "--report"               ? &o.report
               : name == "--help" || name == "-h" ? &o.help
               : name == "--version"              ? &o.version
                                                  : nullptr;
  // Stray words that belong to no option end up here too, as there are no positional arguments.
  if (flag == nullptr) {
    error = "unknown option " + runner::quoted(name) + " (see --help)";
    return false;
  }
  // "--silent=no" is an error rather than quietly turning the sound off.
  if (args.hasInlineValue()) {
    error = std::string(name) + " takes no value";
    return false;
  }
  *flag = true;
  return true;
}

}  // namespace

// Stops at the first error, leaving `options` partly filled. --help does not end the loop, so a
// bad option after it still fails.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  Arguments args(argc, argv);
  while (!args.done()) {
    std::string_view name = args.take();
    if (!takeOption(name, args, options, error)) return false;
  }
  // A key file's clock and until lines, unless the command line says otherwise.
  if (options.script.clockStart && !options.clockGiven)
    options.clockStart = *options.script.clockStart;
  // Done after the loop so that the order of --keys and --until does not matter: with "until 60"
  // in the file and --until 30, the run ends at 30 either way.
  if (options.script.until && !options.untilGiven) options.until = *options.script.until;
  // Needs the final `until`, so it must follow the merge above. With an end at 60, a shot at 60
  // passes and one at 61 is refused.
  for (const host::Shot& shot : options.shots) {
    if (shot.time > options.until) {
      error = "the shot " + runner::quoted(shot.path) + " falls after --until";
      return false;
    }
  }
  return true;
}

// The text is printed as it stands, and its limits are written by hand: the 1-99 and 1-3 of
// --start repeat those in parseStart and must change with them.
std::string usage() {
  return R"(usage: quastrell-run [options]
Runs the game on a virtual machine: its clock moves only when the game waits, so a run with
the same options is the same run, bit for bit. No display or audio device is needed.

  --keys FILE        key script, one event per line: "T KEY" (pressed and released at T)
                     or "T1-T2 KEY" (held from T1 to T2, repeating); T in virtual seconds
                     (a decimal from 0 to 1000000000, to the microsecond);
                     KEY a character as typed (p, P, 8, ...) or a name: left right up down
                     kp0..kp9 enter esc space tab backspace home end pgup pgdn ins del
                     f1..f12 hash; '#' starts a comment. Two more lines may
                     stand in a key file, once each: "clock HH:MM:SS" and "until T", as
                     --clock and --until (which win over them); quastrell --record writes
                     such files
  --key "T KEY"      one more event, same form (repeatable)
  --until T          stop at virtual second T
  --shot T:FILE      at virtual second T write the screen to FILE (repeatable): .png the
                     picture, .txt the text dump (graphics: 200 lines of 320 digits 0-3;
                     text page: 25 lines of 80 characters, UTF-8); a shot due after
                     the run has ended shows the screen as the run left it
  --audio FILE.wav   write the speaker's output, 48 kHz mono 16-bit
  --trace FILE       one tab-separated line per pass of play after a header line: the
                     pass's start in virtual seconds with 3 decimals (column time_s), then
                     the game's state in whole numbers; the base assault's columns are
                     empty in space combat
  --start L[:P]      begin a new game at level L (1-99), phase P (1-3, default 1), skipping
                     the instructions, the intro and the title screen; the speaker is in
                     background mode as the title screen leaves it
  --silent           sound off, as the title menu's S sets it: without --start from the
                     title menu's first read of the keys on (the title's banner clicks
                     still sound), with --start from the start; the title and victory
                     tunes still play, as with S
  --clock HH:MM:SS   the time of day at virtual second 0 (default 12:00:00)
  --realtime         run on the real clock instead of the virtual one
  --report           at the end print the pacing report, one "name value" per line:
                     passes; pass_ms_p50/p95/max, from the start of a pass of play to the
                     start of the next in the same loop (pairs with a fresh playfield or a
                     change between space and base between them are not counted);
                     queued_ms_p50/p95/max, sound waiting in the speaker's queue at the start
                     of each pass; jingle_delay_ms_p50/p95/max, from the call of a shot
                     jingle to where its first note began (one heard as its twin is not
                     counted);
                     held_back_ms, the time the full speaker queue held the game back;
                     jingles, the shot jingles called; jingles_lost, those that never
                     sounded a note; jingles_short, those that sounded fewer than two notes,
                     the lost ones among them (a jingle heard as its twin of the same pass
                     counts as sounded; one the end of the run cut before its second note
                     is not counted); hum_gap_ms_max, the longest silence in space combat,
                     between two passes of the same playfield, with nothing sounding (not
                     the engine hum, nor anything else); click_delay_ms_max, the latest a
                     banner's click or a tone (not the hum's, nor one above hearing) began
                     after the game made it; tune_notes, the notes of the title and victory
                     tunes queued, and tune_notes_heard, those of them heard for at least
                     20 ms, not covered by a jingle or click. Percentiles by nearest rank, 0
                     when none.
  --version          print the version
  --help             this text

The run ends at --until, when the program ends from the title menu, or when the game waits
for a key and the script holds no later event. Exit status 0; 2 for a bad option or key
file, or a file that could not be written.
)";
}

}  // namespace runner
