// The window program's command line. Plain parsing, no SDL.
#pragma once

#include <optional>
#include <string>

namespace host {

struct WindowOptions {
  bool help = false;     // --help, -h: print the usage and do nothing else
  bool version = false;  // --version
  bool fullscreen = false;
  std::optional<int> width, height;  // --window WxH
  bool integerScale = false;         // --integer-scale
  bool reduceFlashing = false;       // --reduce-flashing
  // --key-left, --key-right, --key-fire: SDL key names (checked by the program)
  std::optional<std::string> left, right, fire;
  std::string recordPath;  // --record FILE
  std::string replayPath;  // --replay FILE
};

// The smallest window the picture is shown in, and the largest any option may ask for: no
// display is larger (the window is also kept within the largest display SDL reports).
inline constexpr int kMinWindowWidth = 320;
inline constexpr int kMinWindowHeight = 240;
inline constexpr int kMaxWindowSide = 8192;

// Parses the command line; false with a one-line `error` (without the program's name).
bool parseWindowOptions(int argc, const char* const* argv, WindowOptions& options,
                        std::string& error);
// What --help prints.
std::string windowUsage();

}  // namespace host
