// The kept run's file in the player's state folder.
#include "host/saved_run.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/input_file.h"
#include "host/output_file.h"

namespace host {

std::string savedRunPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative path counts as unset, so the file never depends on the working directory.
  if (state != nullptr && state[0] == '/') return std::string(state) + "/quastrell/run.keys";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return std::string(home) + "/.local/state/quastrell/run.keys";
  return "";
}

bool readSavedRun(const std::string& path, std::string& script, std::string& error) {
  script.clear();
  std::string text, reason;
  bool missing = false;
  if (!readInputFile(path, kMaxSavedRunBytes, text, reason, &missing)) {
    // No file is no error: the caller gets true and an empty script.
    if (missing) return true;
    error = readError("saved game", path, reason);
    return false;
  }
  // With the newline in the comparison, a first line that merely begins like the header is
  // refused.
  std::string header = std::string(kSavedRunHeader) + "\n";
  if (text.compare(0, header.size(), header) != 0) {
    error = "saved game '" + path + "' is not one of ours";
    return false;
  }
  script = text.substr(header.size());
  return true;
}

bool keepRun(const std::string& path, const std::string& script, std::string& error) {
  std::error_code made;
  // A folder that already exists sets no error here.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), made);
  std::string reason;
  if (made) {
    reason = made.message();
  } else if (writeWholeFile(path, std::string(kSavedRunHeader) + "\n" + script, reason)) {
    return true;
  }
  error = writeError("saved game", path, reason);
  return false;
}

void forgetRun(const std::string& path) {
  std::error_code ignored;
  // The status is that of the path itself, not of a link's target: a link or a folder there is
  // left alone, and with no file nothing happens.
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored)))
    std::filesystem::remove(path, ignored);
}

}  // namespace host
