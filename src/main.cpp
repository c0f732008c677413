// quastrell: the game in a window, with keyboard, game controllers and speaker.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "game/game.h"
#include "host/input_file.h"
#include "host/output_file.h"
#include "host/quoted.h"
#include "host/sdl/sdl_host.h"
#include "host/settings.h"
#include "host/window_options.h"
#include "replay/key_script.h"
#include "replay/trace.h"

namespace {

int fail(const std::string& error, int status) {
  std::fprintf(stderr, "quastrell: %s\n", error.c_str());
  return status;
}

// The script of --replay: its keys, clock and end.
struct Replay {
  std::vector<pc::KeyEvent> keys;
  replay::ScriptSettings settings;
};

bool readReplay(const std::string& path, Replay& replay, std::string& error) {
  std::string text, reason;
  if (!host::readInputFile(path, replay::kMaxKeyFileBytes, text, reason)) {
    error = host::readError("replay file", path, reason);
    return false;
  }
  std::string message;
  if (!replay::parseKeyScript(text, replay.keys, message, &replay.settings)) {
    error = "replay file " + host::quoted(path) + " " + message;
    return false;
  }
  return true;
}

// The settings file's values with the command line's over them.
host::WindowSetup setupFrom(const host::Settings& s, const host::WindowOptions& o) {
  host::WindowSetup setup;
  setup.fullscreen = o.fullscreen || s.fullscreen;
  setup.width = o.width.value_or(s.width);
  setup.height = o.height.value_or(s.height);
  setup.integerScale = o.integerScale;
  setup.reduceFlashing = o.reduceFlashing || s.reduceFlashing;
  setup.volume = s.volume;
  setup.muted = s.mute;
  setup.left = o.left.value_or(s.keyLeft);
  setup.right = o.right.value_or(s.keyRight);
  setup.fire = o.fire.value_or(s.keyFire);
  return setup;
}

// A key name that SDL does not know, in the setup; "" when all are known.
std::string unknownKey(const host::WindowSetup& setup) {
  for (const std::string* name : {&setup.left, &setup.right, &setup.fire}) {
    if (!name->empty() && host::sdlKeyFromName(*name) == 0) return *name;
  }
  return "";
}

// The settings as the player left them: what the window's keys changed, and what only the
// file said. The command line's choices are for its run alone.
host::Settings keptSettings(host::Settings s, const host::WindowSetup& start,
                            const host::WindowSetup& end) {
  if (end.fullscreen != start.fullscreen) s.fullscreen = end.fullscreen;
  if (end.width != start.width || end.height != start.height) {
    s.width = end.width;
    s.height = end.height;
  }
  s.volume = end.volume;
  s.mute = end.muted;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  host::WindowOptions options;
  std::string error;
  if (!host::parseWindowOptions(argc, argv, options, error)) return fail(error, 2);
  if (options.help) {
    std::fputs(host::windowUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("quastrell %s\n", QUASTRELL_VERSION);
    return 0;
  }
  Replay replay;
  if (!options.replayPath.empty() && !readReplay(options.replayPath, replay, error)) {
    return fail(error, 2);
  }
  if (std::string reason;
      !options.recordPath.empty() && !host::checkOutput(options.recordPath, reason)) {
    return fail(host::writeError("recording", options.recordPath, reason), 2);
  }

  // Remembered settings; a broken file is said in one line and replaced by the defaults.
  std::string settingsFile = host::settingsPath();
  host::Settings settings;
  bool unreadable = false;
  if (!settingsFile.empty() && !host::readSettings(settingsFile, settings, error, &unreadable)) {
    if (unreadable) {
      // Not a file we may replace (a FIFO, a device) or far too large: left alone.
      std::fprintf(stderr, "quastrell: %s; using the defaults for this run\n", error.c_str());
      settingsFile.clear();
    } else {
      std::fprintf(stderr, "quastrell: %s; using the defaults\n", error.c_str());
      if (!host::writeSettings(settingsFile, settings, error)) fail(error, 0);
    }
  }
  host::WindowSetup setup = setupFrom(settings, options);
  if (std::string key = unknownKey(setup); !key.empty()) {
    bool fromCommandLine = key == options.left.value_or("") || key == options.right.value_or("") ||
                           key == options.fire.value_or("");
    if (fromCommandLine) return fail("unknown key name " + host::quoted(key) + " (see --help)", 2);
    std::fprintf(stderr, "quastrell: settings file '%s': unknown key name %s; using the defaults\n",
                 settingsFile.c_str(), host::quoted(key).c_str());
    settings = host::Settings{};
    if (!host::writeSettings(settingsFile, settings, error)) fail(error, 0);
    setup = setupFrom(settings, options);
  }
  if (!options.replayPath.empty())
    setup.clockStart = replay.settings.clockStart.value_or(pc::kNoon);

  std::unique_ptr<host::SdlHost> sdl;
  try {
    sdl = std::make_unique<host::SdlHost>(setup);
  } catch (const std::runtime_error& e) {
    return fail(std::string("cannot open a window: ") + e.what(), 1);
  }
  if (!options.replayPath.empty())
    sdl->replay(replay.keys, replay.settings.until.value_or(pc::kNever));

  // QUASTRELL_TRACE=FILE: the runner's trace of the run (for tests that compare a window's
  // run with its replay on the headless host).
  replay::TraceWriter trace;
  if (const char* path = std::getenv("QUASTRELL_TRACE"); path != nullptr && *path != '\0') {
    if (!trace.open(path, error)) return fail(error, 2);
  }
  {
    game::Game game(*sdl);
    if (trace.isOpen())
      game.onPass = [&trace](const game::PassEvent& pass) { trace.writePass(pass); };
    try {
      game::startUp();
    } catch (const pc::RunEnded&) {
      // the window was closed, Q was pressed while paused, or the program was told to stop
    }
    sdl->present();
  }
  int status = 0;
  if (trace.isOpen() && !trace.commit(error)) status = fail(error, 1);
  if (!options.recordPath.empty()) {
    std::string script = replay::formatKeyScript(sdl->keys(), sdl->clockStart(), sdl->now());
    if (std::string reason; !host::writeWholeFile(options.recordPath, script, reason)) {
      status = fail(host::writeError("recording", options.recordPath, reason), 1);
    }
  }
  if (!settingsFile.empty()) {
    host::Settings kept = keptSettings(settings, setup, sdl->state());
    if (!(kept == settings) && !host::writeSettings(settingsFile, kept, error)) fail(error, 0);
  }
  return status;
}
