// quastrell: the game in a window, with keyboard, game controllers and speaker.

#include <SDL.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "game/game.h"
#include "host/input_file.h"
#include "host/output_file.h"
#include "host/output_set.h"
#include "host/quoted.h"
#include "host/saved_run.h"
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

// The game kept from the last time, when there is one: a broken or foreign file is said in one
// line and ignored (the end of this run replaces or removes it).
std::optional<Replay> readKeptGame(const std::string& path) {
  std::string script, error;
  if (!host::readSavedRun(path, script, error)) {
    fail(error + "; ignored", 0);
    return std::nullopt;
  }
  if (script.empty()) return std::nullopt;
  Replay kept;
  if (!replay::parseKeyScript(script, kept.keys, error, &kept.settings) || !kept.settings.until ||
      !kept.settings.clockStart) {
    fail("saved game " + host::quoted(path) + " " +
             (error.empty() ? "has no clock or until line" : error) + "; ignored",
         0);
    return std::nullopt;
  }
  return kept;
}

// The first start: the fly-in's flashes told of, and reduced flashing chosen there and then.
bool chooseFlashing(host::SdlHost& sdl, bool& reduce) {
  for (;;) {
    int answer = sdl.ask({"Before each level the screen", "flashes quickly for a second.", "",
                          std::string("R: reduced flashing ") + (reduce ? "(on)" : "(off)"),
                          "Enter: go on"});
    if (answer == host::SdlHost::kAnswerClosed) return false;
    if (answer != 'r') return true;
    reduce = !reduce;
    sdl.setReduceFlashing(reduce);
  }
}

enum class GoOn { Yes, No, Closed };

GoOn askToGoOn(host::SdlHost& sdl) {
  for (;;) {
    int answer = sdl.ask({"Go on with your last game?", "", "Y or Enter: go on", "N: start afresh",
                          "(Start or Back on a pad)"});
    if (answer == 'y' || answer == SDLK_RETURN || answer == SDLK_KP_ENTER ||
        answer == host::SdlHost::kAnswerStart)
      return GoOn::Yes;
    if (answer == 'n' || answer == host::SdlHost::kAnswerBack) return GoOn::No;
    if (answer == host::SdlHost::kAnswerClosed) return GoOn::Closed;
  }
}

// The stretch of play a moment belongs to, for rewinding: the level of a game, or none.
long stretchOfPlay() {
  const game::GameState& s = game::current().state;
  return s.shipsLeft == -1 || s.level < 1 ? -1 : static_cast<long>(s.level);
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

// The extra keys: one of the command line that SDL does not know stops the program; one of
// the settings file is reported with its line and left out of this run.
bool checkKeys(host::WindowSetup& setup, const host::WindowOptions& options,
               const host::SettingsFile& file, const std::string& settingsFile,
               std::string& error) {
  struct Slot {
    std::string& name;
    const std::optional<std::string>& option;
    const char* setting;
  };
  for (const Slot& slot :
       {Slot{setup.left, options.left, "key_left"}, Slot{setup.right, options.right, "key_right"},
        Slot{setup.fire, options.fire, "key_fire"}}) {
    if (slot.name.empty() || host::sdlKeyFromName(slot.name) != 0) continue;
    if (slot.option) {
      error = "unknown key name " + host::quoted(slot.name) + " (see --help)";
      return false;
    }
    std::fprintf(stderr, "quastrell: settings file %s line %d: unknown key name %s; ignored\n",
                 host::quoted(settingsFile).c_str(), file.lineOf(slot.setting),
                 host::quoted(slot.name).c_str());
    slot.name.clear();
  }
  return true;
}

// Reads the settings file into `file`, saying in a line each what it cannot use. The path
// the run's settings go back to: "" when the file is to be left alone (not a file, or one
// that cannot be read and cannot be moved aside).
std::string loadSettings(const std::string& path, host::SettingsFile& file) {
  std::string error;
  switch (host::readSettings(path, file, error)) {
    case host::SettingsRead::kRead:
      for (const std::string& line : host::problemLines(path, file))
        std::fprintf(stderr, "quastrell: %s\n", line.c_str());
      return path;
    case host::SettingsRead::kMissing:
      return path;
    case host::SettingsRead::kNotAFile:
      std::fprintf(stderr, "quastrell: %s; using the defaults for this run\n", error.c_str());
      return "";
    case host::SettingsRead::kUnreadable:
      break;
  }
  std::string movedTo, why;
  if (!host::moveAside(path, movedTo, why)) {
    std::fprintf(stderr, "quastrell: %s (%s); using the defaults for this run\n", error.c_str(),
                 why.c_str());
    return "";
  }
  std::fprintf(stderr, "quastrell: %s; moved it to %s and wrote the defaults\n", error.c_str(),
               host::quoted(movedTo).c_str());
  if (!host::writeSettings(path, host::formatSettings(host::Settings{}), why)) {
    std::fprintf(stderr, "quastrell: %s\n", why.c_str());
    return "";
  }
  return path;
}

// The window's outputs can be written, are not one file, and none is the replay, the
// settings file or the saved game.
bool checkOutputs(const host::WindowOptions& options, const std::string& settingsFile,
                  const char* tracePath, std::string& error) {
  host::OutputSet set;
  if (!options.replayPath.empty())
    set.reserve(options.replayPath, "the replay file " + host::quoted(options.replayPath));
  if (!settingsFile.empty())
    set.reserve(settingsFile, "the settings file " + host::quoted(settingsFile));
  if (std::string saved = host::savedRunPath(); !saved.empty())
    set.reserve(saved, "the saved game " + host::quoted(saved));
  if (!options.recordPath.empty() &&
      !set.add("recording", "--record " + host::quoted(options.recordPath), options.recordPath,
               error)) {
    return false;
  }
  return tracePath == nullptr ||
         set.add("trace", "QUASTRELL_TRACE " + host::quoted(tracePath), tracePath, error);
}

// SIGHUP (the terminal closed) ends the run as SIGTERM does: SDL's handler of SIGTERM (and
// SIGINT) ends the run, so the recording and the trace are written whole. SDL's handler
// takes only those two, so SIGHUP is passed on as SIGTERM.
extern "C" void hangUp(int) { raise(SIGTERM); }

// The other signals that end a program (SIGPIPE, SIGQUIT) remove the temporary files first.
void handleSignals() {
  struct sigaction term {
  }, hup{};
  sigaction(SIGTERM, nullptr, &term);
  sigaction(SIGHUP, nullptr, &hup);
  if (hup.sa_handler == SIG_DFL && term.sa_handler != SIG_DFL && term.sa_handler != SIG_IGN) {
    struct sigaction action {};
    action.sa_handler = hangUp;
    sigemptyset(&action.sa_mask);
    sigaction(SIGHUP, &action, nullptr);
  }
  host::removeTemporaryFilesOnSignals();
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

  // Remembered settings: the lines it cannot use are reported and ignored.
  std::string settingsFile = host::settingsPath();
  std::error_code noFile;
  bool firstStart = !settingsFile.empty() && options.replayPath.empty() &&
                    !std::filesystem::exists(std::filesystem::symlink_status(settingsFile, noFile));
  host::SettingsFile file;
  std::string keptIn = settingsFile.empty() ? "" : loadSettings(settingsFile, file);

  const char* tracePath = std::getenv("QUASTRELL_TRACE");
  if (tracePath != nullptr && *tracePath == '\0') tracePath = nullptr;
  if (!checkOutputs(options, settingsFile, tracePath, error)) return fail(error, 2);

  host::WindowSetup setup = setupFrom(file.values, options);
  if (!checkKeys(setup, options, file, settingsFile, error)) return fail(error, 2);
  if (!options.replayPath.empty())
    setup.clockStart = replay.settings.clockStart.value_or(pc::kNoon);

  std::unique_ptr<host::SdlHost> sdl;
  try {
    sdl = std::make_unique<host::SdlHost>(setup);
  } catch (const std::runtime_error& e) {
    return fail(std::string("cannot open a window: ") + e.what(), 1);
  }
  handleSignals();
  // The window as it opened (within the largest display): what the player changes is measured
  // from here.
  const host::WindowSetup opened = sdl->state();
  if (!options.replayPath.empty())
    sdl->replay(replay.keys, replay.settings.until.value_or(pc::kNever));

  if (firstStart) {
    bool reduce = setup.reduceFlashing;
    if (!chooseFlashing(*sdl, reduce)) return 0;
    host::Settings chosen = file.values;
    chosen.reduceFlashing = reduce;
    std::string text = host::formatSettings(chosen);
    if (!keptIn.empty()) {
      if (host::writeSettings(keptIn, text, error)) {
        file = host::parseSettings(text);
      } else {
        fail(error, 0);
      }
    }
  }

  // The game left in the middle last time: asked about over the picture, and caught up to.
  std::string keptFile = options.replayPath.empty() ? host::savedRunPath() : "";
  if (!keptFile.empty()) {
    if (std::optional<Replay> kept = readKeptGame(keptFile)) {
      GoOn answer = askToGoOn(*sdl);
      if (answer == GoOn::Closed) return 0;
      if (answer == GoOn::Yes) {
        sdl->setClockStart(*kept->settings.clockStart);
        sdl->catchUp(kept->keys, *kept->settings.until);
      } else {
        host::forgetRun(keptFile);
      }
    }
  }
  sdl->setStretch(stretchOfPlay);

  // QUASTRELL_TRACE=FILE: the runner's trace of the run (for tests that compare a window's
  // run with its replay on the headless host). A rewound run starts again, and so does its
  // trace: the game catches up through the same passes.
  std::optional<replay::TraceWriter> trace;
  bool inGame = false;
  for (bool again = true; again;) {
    again = false;
    if (tracePath != nullptr) {
      trace.emplace();
      if (!trace->open(tracePath, error)) return fail(error, 2);
    }
    game::Game game(*sdl);
    if (trace) game.onPass = [&trace](const game::PassEvent& pass) { trace->writePass(pass); };
    try {
      game::startUp();
    } catch (const pc::RunEnded&) {
      // the window was closed, Q was pressed while paused, or the program was told to stop
    } catch (const host::RunRestarts&) {
      again = true;  // rewound: the game goes on from an earlier moment
      continue;
    }
    inGame = stretchOfPlay() >= 0;
    sdl->present();
  }
  int status = 0;
  if (trace && !trace->commit(error)) status = fail(error, 1);
  std::string script = replay::formatKeyScript(sdl->keys(), sdl->clockStart(), sdl->now());
  if (!options.recordPath.empty()) {
    if (std::string reason; !host::writeWholeFile(options.recordPath, script, reason)) {
      status = fail(host::writeError("recording", options.recordPath, reason), 1);
    }
  }
  // A game left in the middle is kept for the next start; a finished one keeps nothing.
  if (!keptFile.empty()) {
    if (!inGame) {
      host::forgetRun(keptFile);
    } else if (!host::keepRun(keptFile, script, error)) {
      fail(error, 0);
    }
  }
  // Written only when the player changed something, and then only the lines that changed.
  if (!keptIn.empty()) {
    host::Settings kept = keptSettings(file.values, opened, sdl->state());
    if (!(kept == file.values) &&
        !host::writeSettings(keptIn, host::updatedSettings(file, kept), error)) {
      fail(error, 0);
    }
  }
  return status;
}
