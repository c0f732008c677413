// The files a run is to write, checked before anything runs: a run that would fail to
// write one of them, or write two into one file, or over its own key file, stops at once.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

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

// A file by identity: device and inode where it exists, else its normalised path.
std::string identity(const host::OutputTarget& t) {
  if (!t.exists) return "path " + t.normalised;
  return "inode " + std::to_string(t.device) + ":" + std::to_string(t.inode);
}

std::string identityOf(const struct stat& st) {
  return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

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

bool checkWritable(const std::vector<Output>& outputs, std::string& error) {
  for (const Output& out : outputs) {
    std::string reason;
    if (!host::checkOutput(out.path, reason)) {
      error = host::writeError(what(out.option), out.path, reason);
      return false;
    }
  }
  return true;
}

// Two outputs in one file lose one of them; an output over a key file loses the script. A
// character device takes each write as it comes (two outputs to /dev/null lose nothing),
// so it may be named more than once.
bool checkDistinct(const Options& o, const std::vector<Output>& outputs, std::string& error) {
  std::map<std::string, std::string> taken;  // identity -> what names it
  for (const std::string& keys : o.keyFiles) {
    struct stat st;
    if (stat(keys.c_str(), &st) == 0)
      taken.emplace(identityOf(st), "the key file " + runner::quoted(keys));
  }
  struct stat st;
  if (o.report && fstat(STDOUT_FILENO, &st) == 0 && !S_ISCHR(st.st_mode)) {
    taken.emplace(identityOf(st), "standard output, where --report goes");
  }
  for (const Output& out : outputs) {
    host::OutputTarget target;
    std::string reason;
    if (!host::resolveOutput(out.path, target, reason)) {
      error = host::writeError(what(out.option), out.path, reason);
      return false;
    }
    if (target.exists && S_ISCHR(target.mode)) continue;
    std::string named = out.option + " " + runner::quoted(out.path);
    auto [at, added] = taken.emplace(identity(target), named);
    if (!added) {
      error = named + " is the same file as " + at->second;
      return false;
    }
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
  return checkWritable(outputs, error) && checkDistinct(o, outputs, error);
}

}  // namespace runner
