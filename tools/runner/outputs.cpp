// The files a run is to write, checked before anything runs: a run that would fail to
// write one of them, or write two into one file, or over its own key file, stops at once.
#include <unistd.h>

#include <string>
#include <vector>

#include "host/output_set.h"
#include "host/wav_file.h"
#include "runner/options.h"

namespace runner {

namespace {

struct Output {
  std::string option;  // "--trace", "--audio", "--shot"
  std::string path;
};

std::vector<Output> outputsOf(const Options& o) {
  std::vector<Output> out;
  if (!o.tracePath.empty()) out.push_back({"--trace", o.tracePath});
  if (!o.audioPath.empty()) out.push_back({"--audio", o.audioPath});
  for (const host::Shot& shot : o.shots) out.push_back({"--shot", shot.path});
  return out;
}

// What an option writes, as its errors name it.
std::string what(const std::string& option) { return option.substr(2); }

// Virtual seconds as the command line gives them: whole, or with the decimals needed.
std::string secondsText(pc::Micros t) {
  std::string text = std::to_string(t / 1'000'000);
  if (pc::Micros rest = t % 1'000'000; rest != 0) {
    std::string decimals = std::to_string(1'000'000 + rest).substr(1);
    decimals.erase(decimals.find_last_not_of('0') + 1);
    text += "." + decimals;
  }
  return text;
}

// Two outputs in one file lose one of them; an output over a key file loses the script.
bool checkDistinct(const Options& o, const std::vector<Output>& outputs, std::string& error) {
  host::OutputSet set;
  for (const std::string& keys : o.keyFiles) set.reserve(keys, "the key file " + quoted(keys));
  if (o.report) set.reserveDescriptor(STDOUT_FILENO, "standard output, where --report goes");
  for (const Output& out : outputs) {
    if (!set.add(what(out.option), out.option + " " + quoted(out.path), out.path, error))
      return false;
  }
  return true;
}

}  // namespace

bool checkOutputs(const Options& o, std::string& error) {
  if (!o.audioPath.empty() && o.until != pc::kNever && !host::WavFile::holds(o.until)) {
    error = "--audio " + runner::quoted(o.audioPath) + " with --until " + secondsText(o.until) +
            ": more sound than a WAV file holds (at most " +
            std::to_string(host::WavFile::kMaxSamples / host::kSampleRate) + " seconds)";
    return false;
  }
  std::vector<Output> outputs = outputsOf(o);
  return checkDistinct(o, outputs, error);
}

}  // namespace runner
