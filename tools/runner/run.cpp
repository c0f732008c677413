// One run of the whole game on the virtual machine.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string_view>
#include <thread>

#include "game/flow/game_state.h"
#include "game/flow/transfer.h"
#include "host/synth.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "runner/runner.h"

namespace runner {

namespace {

// The virtual machine with one hook for --silent: a call before each read of the keys.
class RunHost : public host::HeadlessHost {
 public:
  using HeadlessHost::HeadlessHost;
  bool nextKeyEvent(pc::KeyEvent& out) override {
    if (beforeKeyRead) beforeKeyRead();
    return HeadlessHost::nextKeyEvent(out);
  }
  std::function<void()> beforeKeyRead;
};

// The same on the real clock: the game's waits sleep, and the script's keys and shots fall
// due as real time reaches them. For measurements only: runs are not repeatable.
class RealtimeHost : public RunHost {
 public:
  using RunHost::RunHost;

  pc::Micros now() const override { return elapsed(); }
  void waitUntil(pc::Micros t) override {
    sleepUntil(t);
    HeadlessHost::waitUntil(t);
  }
  void waitForInput(pc::Micros deadline) override {
    HeadlessHost::waitForInput(deadline);  // the virtual clock moves to when a key may come
    sleepUntil(HeadlessHost::now());
  }
  bool nextKeyEvent(pc::KeyEvent& out) override {
    HeadlessHost::waitUntil(std::max(HeadlessHost::now(), elapsed()));
    return RunHost::nextKeyEvent(out);
  }

 private:
  pc::Micros elapsed() const {
    auto d = std::chrono::steady_clock::now() - start_;
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  }
  void sleepUntil(pc::Micros t) const {
    pc::Micros wait = t - elapsed();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
  }

  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The three shot jingles, whose delay from call to first note the report measures.
bool isJingle(std::string_view text) {
  return text == "mb t200 l16 o1;dd#dd#d" || text == "MB T200 L16 O3;BB-A#AA-G#" ||
         text == "MB T200 L16 O2;CEG;O3;C";
}

// Watches every pass of play for the trace and the report.
class PassRecorder {
 public:
  PassRecorder(const pc::Machine& machine, TraceWriter* trace, bool report)
      : machine_(machine), trace_(trace), report_(report) {}

  void onPass(game::PassLoop loop) {
    ++samples.passes;
    if (trace_ == nullptr && !report_) return;
    pc::Micros t = machine_.host.now();
    if (trace_ != nullptr) trace_->writePass(loop, t);
    if (report_) measure(loop, t);
  }

  PacingSamples samples;

 private:
  void measure(game::PassLoop loop, pc::Micros t) {
    // Only a fresh playfield leaves the fuel tick at 0 for a pass; every pass of the
    // space loop moves it on to 1 to 5. A pass after one, or after a change of loop,
    // follows an entry point, so the time since the last pass is not a pass's length.
    bool freshPlayfield = loop == game::PassLoop::Space && game::gs.fuelTick == 0;
    if (havePrevious_ && loop == previousLoop_ && !freshPlayfield) {
      samples.passTimes.push_back(t - previousStart_);
    }
    havePrevious_ = true;
    previousLoop_ = loop;
    previousStart_ = t;
    samples.queued.push_back(std::max<pc::Micros>(0, machine_.speaker.queueEnd() - t));
  }

  const pc::Machine& machine_;
  TraceWriter* trace_;
  bool report_;
  bool havePrevious_ = false;
  game::PassLoop previousLoop_ = game::PassLoop::Space;
  pc::Micros previousStart_ = 0;
};

// A new game at the level and phase asked for, in the state a player reaching it would
// have: start-up up to the sprites, the speaker as the title screen leaves it, then the
// menu's P with its level and phase changed.
void startAtLevel(const Options& o) {
  using game::gs;
  game::startGraphics();
  // The title's banner clicks and tune leave the speaker in background mode at T100 L32 O3;
  // a string without notes sets just that.
  pc::playMusic("MB T100 L32 O3");
  if (o.silent) gs.soundOff = game::kTrue;
  pc::setPalette(0, 1);
  gs.score = 0;
  gs.shipsLeft = 3;
  int level = *o.startLevel;
  gs.level = static_cast<float>(level);
  gs.phase = static_cast<float>(o.startPhase);
  // A base level skips the phase start that sets the asteroid speed; it keeps what the
  // level before left.
  if (level == 4 || level == 8 || level == 12) {
    gs.asteroidSpeed = static_cast<float>(std::min(level - 1, 7));
  }
  game::runEntries(game::Entry::BeginPhase);
}

// Sound off as the title menu's S sets it: the first time the menu reads the keys. Only the
// title screen's banner clicks put the speaker in background mode, so the first read of the
// keys after that is the menu's.
void silenceAtTitleMenu(RunHost& host, const pc::Machine& machine) {
  host.beforeKeyRead = [&machine, done = false]() mutable {
    if (done || !machine.speaker.background()) return;
    game::gs.soundOff = game::kTrue;
    done = true;
  };
}

void play(const Options& o, RunHost& host, const pc::Machine& machine) {
  if (o.startLevel) {
    startAtLevel(o);
    return;
  }
  if (o.silent) silenceAtTitleMenu(host, machine);
  game::startUp();
}

// Clears the game's observer however the run ends.
struct ObserverGuard {
  ~ObserverGuard() { game::passObserver = nullptr; }
};

// Every jingle's delay from its call to its first note, as the speaker plays them.
void collectJingleDelays(pc::Speaker& speaker, PacingSamples& samples) {
  speaker.onMusicCall = [&samples](const pc::Speaker::MusicCall& call) {
    if (isJingle(call.text)) samples.jingleDelays.push_back(call.firstNote - call.called);
  };
}

// The run is over, but shots may still be due: the screen stays as the run left it, so the
// clock moves on to take them (never past --until: options keep shots before it).
void takeLateShots(host::HeadlessHost& host, const std::vector<host::Shot>& shots) {
  pc::Micros last = 0;
  for (const host::Shot& s : shots) last = std::max(last, s.time);
  try {
    host.HeadlessHost::waitUntil(last);  // the virtual clock, also after a realtime run
  } catch (const pc::RunEnded&) {
  }
  host.finish();
}

Result failed(std::string error) {
  Result r;
  r.exitStatus = 2;
  r.error = std::move(error);
  return r;
}

// The files a run leaves: the shots still due, the WAV up to `end` and the trace. All are
// written even when one fails; the first error, or "".
std::string writeOutputs(const Options& options, RunHost& host, pc::Micros end,
                         TraceWriter& trace) {
  takeLateShots(host, options.shots);
  std::string error = host.error();
  if (!options.audioPath.empty()) {
    std::string wavError;
    if (!host::writeWav(options.audioPath, host::renderTimeline(host.timeline(), end), wavError) &&
        error.empty()) {
      bool named = wavError.find(options.audioPath) != std::string::npos;
      error = named ? wavError : "cannot write audio '" + options.audioPath + "': " + wavError;
    }
  }
  std::string traceError;
  if (trace.isOpen() && !trace.commit(traceError) && error.empty()) error = traceError;
  return error;
}

}  // namespace

Result run(const Options& options, std::ostream& out) {
  std::unique_ptr<RunHost> hostPtr =
      options.realtime ? std::make_unique<RealtimeHost>(options.clockStart, options.until)
                       : std::make_unique<RunHost>(options.clockStart, options.until);
  RunHost& host = *hostPtr;
  for (const pc::KeyEvent& e : options.keys) host.addKey(e);
  for (const host::Shot& s : options.shots) host.addShot(s);
  host.setKeepTimeline(!options.audioPath.empty());  // the timeline is only for the WAV

  std::string error;
  TraceWriter trace;
  if (!options.tracePath.empty() && !trace.open(options.tracePath, error)) return failed(error);

  pc::Machine machine(host);
  game::resetGame();
  PassRecorder recorder(machine, trace.isOpen() ? &trace : nullptr, options.report);
  if (options.report) collectJingleDelays(machine.speaker, recorder.samples);
  {
    ObserverGuard guard;
    game::passObserver = [&recorder](game::PassLoop loop) { recorder.onPass(loop); };
    try {
      play(options, host, machine);
    } catch (const pc::RunEnded&) {
    }
  }

  error = writeOutputs(options, host, host.now(), trace);
  if (options.report) {
    recorder.samples.heldBack = machine.speaker.heldBack();
    writeReport(recorder.samples, out);
  }
  Result result = error.empty() ? Result{} : failed(error);
  result.passes = recorder.samples.passes;
  return result;
}

}  // namespace runner
