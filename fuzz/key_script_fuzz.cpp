// libFuzzer target for the runner's key scripts and command line: whatever the input, it
// parses, or it fails with exactly one line that names the problem; and what parses is
// played, a short run of the game with its trace and WAV written to a scratch folder, which
// must end well and leave whole files.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/synth.h"
#include "replay/key_script.h"
#include "runner/run.h"

namespace {

// Each input is played until shortly after its last key, and for at most this much virtual
// time: past the banners and the fly-in into play (which begins 4 to 7 s after --start),
// short enough to keep hundreds of inputs a second.
constexpr pc::Micros kLongestRun = 12'000'000;
constexpr pc::Micros kAfterLastKey = 2'000'000;

// One line naming a problem: not empty, no line break in it.
void checkError(bool ok, const std::string& error) {
  if (!ok && (error.empty() || error.find('\n') != std::string::npos)) std::abort();
}

// Every event's time lies within what a script may name; a held key is released after it
// is pressed.
void checkEvents(const std::vector<pc::KeyEvent>& events) {
  for (size_t i = 0; i < events.size(); ++i) {
    const pc::KeyEvent& e = events[i];
    if (e.time < 0 || e.time > replay::kMaxSeconds * 1'000'000) std::abort();
    if (!e.down && (i == 0 || !events[i - 1].down || events[i - 1].time > e.time)) std::abort();
  }
}

// The folder the runs write to: in memory where there is /dev/shm, removed at exit.
class Scratch {
 public:
  Scratch() {
    std::string base = access("/dev/shm", W_OK) == 0
                           ? "/dev/shm"
                           : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/quastrell-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

const Scratch& scratch() {
  static const Scratch kScratch;
  return kScratch;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32(const std::string& d, size_t at) {
  std::uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + i])) << (8 * i);
  return v;
}

// Plays `options` for a short while with every output in the scratch folder. The run must
// end with status 0, its trace hold a line for each pass, and its WAV the sound up to the
// run's end, no later than kLongestRun.
void play(runner::Options options) {
  pc::Micros last = 0;
  for (const pc::KeyEvent& e : options.keys) last = std::max(last, e.time);
  options.until = std::min({options.until, kLongestRun, last + kAfterLastKey});
  options.realtime = false;
  options.tracePath = scratch().file("trace.tsv");
  options.audioPath = scratch().file("sound.wav");
  std::erase_if(options.shots, [&](const host::Shot& s) { return s.time > options.until; });
  for (size_t i = 0; i < options.shots.size(); ++i) {
    std::string& path = options.shots[i].path;
    path = scratch().file("shot" + std::to_string(i) + path.substr(path.size() - 4));
  }
  std::ostringstream report;
  runner::Result result = runner::run(options, report);
  if (result.exitStatus != 0) std::abort();
  std::string trace = readAll(options.tracePath);
  if (std::count(trace.begin(), trace.end(), '\n') != result.passes + 1) std::abort();
  std::string wav = readAll(options.audioPath);
  if (wav.size() < 44 || u32(wav, 40) != wav.size() - 44 ||
      static_cast<std::int64_t>(wav.size() - 44) > 2 * host::samplesUntil(options.until)) {
    std::abort();
  }
}

// The input as a key script, played from the level its first byte picks (0: from start-up).
void fuzzKeyScript(const std::string& text) {
  std::vector<pc::KeyEvent> events;
  std::string error;
  replay::ScriptSettings settings;
  bool ok = replay::parseKeyScript(text, events, error, &settings);
  checkError(ok, error);
  if (!ok) return;
  checkEvents(events);
  if (settings.clockStart && (*settings.clockStart < 0 || *settings.clockStart >= 86400)) {
    std::abort();
  }
  if (settings.until &&
      (*settings.until < 0 || *settings.until > replay::kMaxSeconds * 1'000'000)) {
    std::abort();
  }
  // Played as the runner plays a key file: its clock and until lines taken.
  runner::Options options;
  options.keys = std::move(events);
  if (settings.clockStart) options.clockStart = *settings.clockStart;
  if (settings.until) options.until = *settings.until;
  int level = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % 13;
  if (level > 0) options.startLevel = level;
  play(std::move(options));
}

// The input's lines as the arguments of quastrell-run. Key files are left out: the input
// would name files to read, and their text is what parseKeyScript is given above.
void fuzzOptions(std::string_view text) {
  std::vector<std::string> args{"quastrell-run"};
  for (size_t start = 0; start <= text.size();) {
    size_t end = std::min(text.find('\n', start), text.size());
    args.emplace_back(text.substr(start, end - start));
    if (args.back().rfind("--keys", 0) == 0) return;
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  runner::Options options;
  std::string error;
  bool ok = runner::parseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
  checkError(ok, error);
  if (!ok) return;
  checkEvents(options.keys);
  if (!options.help) play(std::move(options));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  fuzzKeyScript(text);
  fuzzOptions(text);
  return 0;
}
