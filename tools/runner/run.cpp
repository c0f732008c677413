// One run of the whole game on the virtual machine.
#include "runner/run.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

#include "game/game.h"
#include "host/wav_file.h"
#include "replay/report.h"
#include "replay/trace.h"

namespace runner {

namespace {

// The same on the real clock: the game's waits sleep, and the script's keys and shots fall
// due as real time reaches them. For measurements only: runs are not repeatable.
class RealtimeHost : public host::HeadlessHost {
 public:
  using HeadlessHost::HeadlessHost;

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
    return HeadlessHost::nextKeyEvent(out);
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

// Watches every pass of play for the trace and the report.
class PassRecorder {
 public:
  PassRecorder(replay::TraceWriter* trace, bool report) : trace_(trace), report_(report) {}
  replay::SilenceMeter silence;

  void onPass(const game::PassEvent& pass) {
    ++samples.passes;
    if (trace_ != nullptr) trace_->writePass(pass);
    if (report_) measure(pass);
  }

  replay::PacingSamples samples;

 private:
  // A pass that follows an entry point, or a change of loop, does not end a pass's length.
  void measure(const game::PassEvent& pass) {
    if (havePrevious_ && pass.loop == previousLoop_ && !pass.fresh) {
      samples.passTimes.add(pass.start - previousStart_);
      if (pass.loop == game::PassLoop::Space) silence.play(previousStart_, pass.start);
    }
    havePrevious_ = true;
    previousLoop_ = pass.loop;
    previousStart_ = pass.start;
    samples.queued.add(std::max<pc::Micros>(0, pass.game.machine.speaker.queueEnd() - pass.start));
  }

  replay::TraceWriter* trace_;
  bool report_;
  bool havePrevious_ = false;
  game::PassLoop previousLoop_ = game::PassLoop::Space;
  pc::Micros previousStart_ = 0;
};

void play(const Options& o) {
  game::StartOptions start;
  start.soundOff = o.silent;
  if (o.startLevel) {
    game::startAt(*o.startLevel, o.startPhase, start);
  } else {
    game::startUp(start);
  }
}

// What the speaker made of the jingles, clicks and tunes, and its silences, as the report
// counts them.
void listenToTheSpeaker(pc::Speaker& speaker, PassRecorder& recorder) {
  replay::PacingSamples& samples = recorder.samples;
  speaker.onHeard = [&samples](const pc::Speaker::Heard& heard) {
    switch (heard.tag.kind) {
      case pc::SoundKind::Jingle:
        ++samples.jingles;
        if (heard.joinedTwin) return;
        samples.jingleDelays.add(heard.firstSound - heard.called);
        if (heard.cutByTheEnd) return;
        samples.jinglesLost += heard.notesSounded == 0;
        samples.jinglesShort += heard.notesSounded < 2;
        return;
      case pc::SoundKind::Click:
      case pc::SoundKind::Effect:
        if (heard.notes > 0) {
          samples.clickDelayMax = std::max(samples.clickDelayMax, heard.firstSound - heard.called);
        }
        return;
      case pc::SoundKind::Tune:
        samples.tuneNotes += heard.notes;
        samples.tuneNotesHeard += heard.notesHeard;
        return;
      default:
        return;
    }
  };
  speaker.onStretch = [&recorder](const pc::Speaker::Stretch& s) { recorder.silence.stretch(s); };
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

// The WAV takes the speaker's sound as it comes, and writes out what can no longer change.
void streamSound(host::HeadlessHost& host, const pc::Speaker& speaker, host::WavFile& wav) {
  host.onSound = [&speaker, &wav](const pc::ToneSegment& segment) {
    wav.add(segment);
    wav.settle(speaker.unsentFrom());
  };
}

// The files a run leaves: the shots still due, the WAV up to `end` and the trace. All are
// finished even when one fails; the first error, or "".
std::string writeOutputs(const Options& options, host::HeadlessHost& host, pc::Micros end,
                         host::WavFile* wav, replay::TraceWriter& trace) {
  takeLateShots(host, options.shots);
  std::string error = host.error();
  if (wav != nullptr) {
    std::string reason;
    if (!wav->finish(end, reason) && error.empty()) {
      error = host::writeError("audio", options.audioPath, reason);
    }
  }
  std::string traceError;
  if (trace.isOpen() && !trace.commit(traceError) && error.empty()) error = traceError;
  return error;
}

}  // namespace

Result run(Options options, std::ostream& out) {
  std::unique_ptr<host::HeadlessHost> hostPtr =
      options.realtime ? std::make_unique<RealtimeHost>(options.clockStart, options.until)
                       : std::make_unique<host::HeadlessHost>(options.clockStart, options.until);
  host::HeadlessHost& host = *hostPtr;
  host.addKeys(std::move(options.keys));
  for (const host::Shot& s : options.shots) host.addShot(s);
  host.setKeepTimeline(false);  // the WAV takes the sound as it comes

  std::string error;
  if (!checkOutputs(options, error)) return failed(error);
  replay::TraceWriter trace;
  if (!options.tracePath.empty() && !trace.open(options.tracePath, error)) return failed(error);
  host::WavFile wav;
  bool sound = !options.audioPath.empty();
  if (sound && !wav.open(options.audioPath, options.until, error)) {
    return failed(host::writeError("audio", options.audioPath, error));
  }

  game::Game game(host);
  if (sound) streamSound(host, game.machine.speaker, wav);
  PassRecorder recorder(trace.isOpen() ? &trace : nullptr, options.report);
  if (options.report) listenToTheSpeaker(game.machine.speaker, recorder);
  game.onPass = [&recorder](const game::PassEvent& pass) { recorder.onPass(pass); };
  try {
    play(options);
  } catch (const pc::RunEnded&) {
  }
  host.onSound = nullptr;  // all the sound is in

  game.machine.speaker.finish();
  error = writeOutputs(options, host, host.now(), sound ? &wav : nullptr, trace);
  if (options.report) {
    recorder.silence.finish();
    recorder.samples.humGapMax = recorder.silence.longest();
    recorder.samples.heldBack = game.machine.speaker.heldBack();
    replay::writeReport(recorder.samples, out);
  }
  Result result = error.empty() ? Result{} : failed(error);
  result.passes = recorder.samples.passes;
  result.state = game.state;
  return result;
}

}  // namespace runner
