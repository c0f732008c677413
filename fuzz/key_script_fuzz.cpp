// libFuzzer target for the runner's key scripts and command line: whatever the input, it
// parses, or it fails with exactly one line that names the problem.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "runner/runner.h"

namespace {

// One line naming a problem: not empty, no line break in it.
void checkError(bool ok, const std::string& error) {
  if (!ok && (error.empty() || error.find('\n') != std::string::npos)) std::abort();
}

// Every event's time lies within what a script may name; a held key is released after it
// is pressed.
void checkEvents(const std::vector<pc::KeyEvent>& events) {
  for (size_t i = 0; i < events.size(); ++i) {
    const pc::KeyEvent& e = events[i];
    if (e.time < 0 || e.time > runner::kMaxSeconds * 1'000'000) std::abort();
    if (!e.down && (i == 0 || !events[i - 1].down || events[i - 1].time > e.time)) std::abort();
  }
}

void fuzzKeyScript(const std::string& text) {
  std::vector<pc::KeyEvent> events;
  std::string error;
  runner::ScriptSettings settings;
  bool ok = runner::parseKeyScript(text, events, error, &settings);
  checkError(ok, error);
  if (ok) checkEvents(events);
  if (settings.clockStart && (*settings.clockStart < 0 || *settings.clockStart >= 86400)) {
    std::abort();
  }
  if (settings.until &&
      (*settings.until < 0 || *settings.until > runner::kMaxSeconds * 1'000'000)) {
    std::abort();
  }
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
  if (ok) checkEvents(options.keys);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  fuzzKeyScript(text);
  fuzzOptions(text);
  return 0;
}
