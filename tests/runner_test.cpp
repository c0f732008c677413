// The headless runner: its command line, its report, and whole runs of the game with their
// trace, shots and WAV.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/flow/game_state.h"
#include "game/pacing.h"
#include "print_case.h"
#include "replay/report.h"
#include "runner/run.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// Parses as the program would, without starting it. The program's name goes in first because
// argument 0 is not an option. The pointers are taken after that insertion, which may move the
// strings, and they stay good through the call because `args` is this function's own copy.
bool parse(std::vector<std::string> args, runner::Options& options, std::string& error) {
  args.insert(args.begin(), "quastrell-run");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return runner::parseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

// Runs quastrell-run with `args`; its exit status, and stdout and stderr together in `output`.
int runExe(const std::string& args, std::string& output) {
  // The line goes through the shell, so `args` is split at spaces and any quoting in it is the
  // shell's. stderr is joined to stdout because popen reads stdout alone.
  std::string command = std::string(QUASTRELL_RUN_EXE) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  int status = pclose(pipe);
  // -1 lies outside the 0 to 255 an exit status can have, so a run that could not start or did not
  // exit normally cannot pass for one that returned a status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder of its own for each test, removed afterwards.
class RunnerTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return scratch.file(name); }

  // Parses `args` and runs them; the report goes to `report`.
  runner::Result runWith(const std::vector<std::string>& args, std::string* report = nullptr) {
    // The run happens inside the test process, with the report caught in a string stream. That
    // lets a test look at the returned Result, with its game state and pass count, which the
    // executable's exit status could not carry.
    runner::Options options;
    std::string error;
    EXPECT_TRUE(parse(args, options, error)) << error;
    std::ostringstream out;
    runner::Result result = runner::run(options, out);
    if (report != nullptr) *report = out.str();
    return result;
  }

  ScratchDir scratch;
  // A shorter name for the scratch folder's path. It has to stay declared after `scratch`, since
  // members are initialised in the order they are declared and this one refers into that one.
  const fs::path& dir = scratch.dir;
};

// --- the command line ---

struct BadOptions {
  std::vector<std::string> args;
  std::string error;  // a part of the message
};
// GoogleTest finds this overload by the argument's type and uses it to describe a failing case,
// where it would otherwise dump the bytes of the struct. The other PrintTo functions here do the
// same for their cases.
void PrintTo(const BadOptions& r, std::ostream* out) { printCase(out, r.args, r.error); }

class OptionErrors : public ::testing::TestWithParam<BadOptions> {};

TEST_P(OptionErrors, GiveOneLineNamingTheProblem) {
  runner::Options options;
  std::string error;
  EXPECT_FALSE(parse(GetParam().args, options, error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  // The message comes back without a line end. The program's own output, tested under Executable
  // below, has its name in front and one newline at the end.
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

// Several cases sit just outside a range: levels 0 and 100, phases 0 and 4, hour 24, minute 60.
// The shot at 6 s is well formed by itself and is refused because of the --until of 5 beside it,
// so that check needs both options.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, OptionErrors,
    ::testing::Values(
        BadOptions{{"--bogus"}, "unknown option '--bogus'"},
        BadOptions{{"stray"}, "unknown option"}, BadOptions{{"--until"}, "--until needs a value"},
        BadOptions{{"--until", "soon"}, "bad --until"},
        BadOptions{{"--until", "-1"}, "bad --until"}, BadOptions{{"--start", "0"}, "bad --start"},
        BadOptions{{"--start", "100"}, "bad --start"}, BadOptions{{"--start", "-1"}, "bad --start"},
        BadOptions{{"--start", "x"}, "bad --start"}, BadOptions{{"--start", "1:0"}, "bad --start"},
        BadOptions{{"--start", "1:4"}, "bad --start"}, BadOptions{{"--start", "1:"}, "bad --start"},
        BadOptions{{"--start", "2.5"}, "bad --start"},
        BadOptions{{"--clock", "24:00:00"}, "bad --clock"},
        BadOptions{{"--clock", "12:60:00"}, "bad --clock"},
        BadOptions{{"--clock", "12:00"}, "bad --clock"},
        BadOptions{{"--clock", "noon"}, "bad --clock"}, BadOptions{{"--shot", "10"}, "bad --shot"},
        BadOptions{{"--shot", "x:a.png"}, "bad --shot"},
        BadOptions{{"--shot", "10:a.bmp"}, "bad --shot"},
        BadOptions{{"--shot", "10:.png"}, "bad --shot"},
        BadOptions{{"--until", "5", "--shot", "6:a.png"}, "falls after --until"},
        BadOptions{{"--key", "1 nokey"}, "unknown key 'nokey'"},
        BadOptions{{"--key", "1"}, "bad --key"},
        BadOptions{{"--keys", "/nonexistent/keys.txt"}, "cannot read key file"},
        BadOptions{{"--trace", ""}, "bad --trace"},
        BadOptions{{"--silent=yes"}, "takes no value"}));

TEST(Options, TakeEveryOption) {
  runner::Options o;
  std::string error;
  // Values are given both as a separate argument and after an equals sign, as in --shot=2:b.txt.
  // --shot and --key come twice, to show that a second one adds to the first and does not replace
  // it.
  ASSERT_TRUE(parse(
      {"--key",   "1 p",      "--until",    "30.5",     "--shot",  "10:a.png", "--shot=2:b.txt",
       "--audio", "s.wav",    "--trace",    "t.tsv",    "--start", "8:2",      "--silent",
       "--clock", "23:59:58", "--realtime", "--report", "--key",   "2-3 kp4"},
      o, error))
      << error;
  // A key makes two events, a press and a release, so two --key options give four. "2-3 kp4" is
  // pressed at 2 s and released at 3 s: its press is event 2, at 2000000 microseconds, and its
  // release event 3.
  ASSERT_EQ(o.keys.size(), 4u);
  EXPECT_EQ(o.keys[2].time, 2000000);
  EXPECT_EQ(o.keys[3].key, pc::kKeyPad0 + 4);
  EXPECT_EQ(o.until, 30500000);
  ASSERT_EQ(o.shots.size(), 2u);
  EXPECT_EQ(o.shots[0].time, 10000000);
  EXPECT_EQ(o.shots[1].path, "b.txt");
  EXPECT_EQ(o.audioPath, "s.wav");
  EXPECT_EQ(o.tracePath, "t.tsv");
  EXPECT_EQ(o.startLevel, 8);
  EXPECT_EQ(o.startPhase, 2);
  // The clock is kept as seconds since midnight: 23:59:58 is 86398.
  EXPECT_EQ(o.clockStart, 23 * 3600 + 59 * 60 + 58);
  EXPECT_TRUE(o.silent && o.realtime && o.report);
  EXPECT_FALSE(o.help);
}

TEST(Options, DefaultsRunFromTheStart) {
  runner::Options o;
  std::string error;
  ASSERT_TRUE(parse({"--start", "5"}, o, error)) << error;
  EXPECT_EQ(o.startLevel, 5);
  // A level without a phase starts at phase 1.
  EXPECT_EQ(o.startPhase, 1);
  // With no --until there is no time limit; such a run has to end by itself, as the test of a game
  // waiting for a key shows further down.
  EXPECT_EQ(o.until, pc::kNever);
  // The default clock is a fixed noon and not the machine's time, so that a run does not depend on
  // the hour it is made.
  EXPECT_EQ(o.clockStart, 12 * 3600);
}

TEST_F(RunnerTest, KeyFileErrorsNameFileAndLine) {
  std::ofstream(file("keys.txt")) << "1 p\n2 q  # fine\n3 p p\n";
  runner::Options o;
  std::string error;
  EXPECT_FALSE(parse({"--keys", file("keys.txt")}, o, error));
  EXPECT_NE(error.find("keys.txt' line 3: expected"), std::string::npos) << error;
}

TEST_F(RunnerTest, KeyFileAndKeyOptionsAddUp) {
  std::ofstream(file("keys.txt")) << "# a game\n1 p\n2-4 kp6\n";
  runner::Options o;
  std::string error;
  ASSERT_TRUE(parse({"--keys", file("keys.txt"), "--key", "5 8"}, o, error)) << error;
  // Two keys from the file and one from the command line, two events each. Event 3 is the release
  // of kp6 at 4 s, and the command line's key follows the file's as event 4.
  ASSERT_EQ(o.keys.size(), 6u);
  EXPECT_EQ(o.keys[3].time, 4000000);
  EXPECT_FALSE(o.keys[3].down);
  EXPECT_EQ(o.keys[4].key, '8');
}

// A recorded run's key file says when it starts and ends; the command line still wins.
TEST_F(RunnerTest, KeyFileClockAndUntilUnlessTheCommandLineSaysOtherwise) {
  std::ofstream(file("run.keys")) << "clock 07:08:09\n1 p\nuntil 30\n";
  runner::Options o;
  std::string error;
  ASSERT_TRUE(parse({"--keys", file("run.keys")}, o, error)) << error;
  EXPECT_EQ(o.clockStart, 7 * 3600 + 8 * 60 + 9);
  EXPECT_EQ(o.until, 30000000);
  runner::Options given;
  // One option stands before --keys and the other after it, so the command line has to win
  // whatever the order.
  ASSERT_TRUE(
      parse({"--until", "5", "--keys", file("run.keys"), "--clock", "01:02:03"}, given, error))
      << error;
  EXPECT_EQ(given.clockStart, 3600 + 2 * 60 + 3);
  EXPECT_EQ(given.until, 5000000);
  // `until` is a word of key files; --key accepts key presses and refuses it.
  EXPECT_FALSE(parse({"--key", "until 5"}, o, error));
}

TEST(Executable, ReportsABadOptionInOneLineWithStatus2) {
  std::string output;
  EXPECT_EQ(runExe("--start 0", output), 2);
  EXPECT_EQ(output.rfind("quastrell-run: bad --start", 0), 0u) << output;
  // The first newline is also the last character: exactly one line, properly ended.
  EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
}

TEST(Executable, PrintsItsUsage) {
  std::string output;
  EXPECT_EQ(runExe("--help", output), 0);
  EXPECT_NE(output.find("--start L[:P]"), std::string::npos);
}

// --- the report ---

struct Rank {
  std::vector<pc::Micros> values;
  int p;
  pc::Micros want;
};
void PrintTo(const Rank& r, std::ostream* out) { printCase(out, r.values, r.p, r.want); }

class Percentiles : public ::testing::TestWithParam<Rank> {};

// Values in tenths of a millisecond (the tally's resolution), and one that rounds to its tenth.
TEST_P(Percentiles, TakeTheNearestRank) {
  replay::Tally tally;
  // The tally takes microseconds, so the table's tenths of a millisecond are multiplied by 100 on
  // the way in and in the value wanted.
  for (pc::Micros v : GetParam().values) tally.add(v * 100);
  EXPECT_EQ(tally.percentile(GetParam().p), GetParam().want * 100);
}

// The nearest rank is p percent of the count, rounded up, in sorted order. For {4, 1, 3, 2}, 50
// gives rank 2, the value 2, and 95 gives 3.8, so rank 4, the value 4. Equal values each take a
// rank of their own. The last case is an hour, 3600000000 microseconds, more than a signed 32-bit
// number holds.
INSTANTIATE_TEST_SUITE_P(Report, Percentiles,
                         ::testing::Values(Rank{{}, 50, 0}, Rank{{7}, 50, 7}, Rank{{7}, 100, 7},
                                           Rank{{4, 1, 3, 2}, 50, 2}, Rank{{4, 1, 3, 2}, 95, 4},
                                           Rank{{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 95, 100},
                                           Rank{{5, 1, 4, 2, 3}, 100, 5},
                                           Rank{{5, 1, 4, 2, 3}, 50, 3},
                                           Rank{{2, 2, 9, 2}, 50, 2},
                                           // long times beside short ones (hours of a stall)
                                           Rank{{99999, 16383, 1, 16384}, 50, 16383},
                                           Rank{{99999, 16383, 1, 16384}, 75, 16384},
                                           Rank{{99999, 16383, 1, 16384}, 100, 99999},
                                           Rank{{36000000, 0}, 100, 36000000}));

TEST(Report, TalliesAtATenthOfAMillisecond) {
  replay::Tally tally;
  // Rounded to tenths and sorted these are 27.4, 27.5, 27.5 and 480.0 ms. The 25th percentile is
  // therefore rank 1 and the 50th rank 2.
  for (pc::Micros v : {27473, 27473, 27449, 480000}) tally.add(v);
  EXPECT_EQ(tally.size(), 4);
  EXPECT_EQ(tally.percentile(25), 27400);  // 27.449 ms rounds to 27.4
  EXPECT_EQ(tally.percentile(50), 27500);
  EXPECT_EQ(tally.percentile(100), 480000);
}

TEST(Report, GivesOneNameAndValuePerLine) {
  // The fields left unset show what an empty tally or an untouched count prints: 0.0 for the
  // queued times and held_back_ms, 0 for jingles_lost.
  replay::PacingSamples s;
  s.passes = 4;
  for (pc::Micros t : {54945, 54945, 250049}) s.passTimes.add(t);
  // 1250 microseconds lies halfway between two tenths and goes up, to 1.3 ms. With two delays the
  // 50th percentile is rank 1, the 0, and the 95th is rank 2.
  for (pc::Micros t : {0, 1250}) s.jingleDelays.add(t);
  s.jingles = 3;
  s.jinglesShort = 1;
  s.humGapMax = 27473;
  s.clickDelayMax = 72549;
  s.tuneNotes = 36;
  s.tuneNotesHeard = 7;
  std::ostringstream out;
  replay::writeReport(s, out);
  // The whole text is compared, so the names, their order and the number of decimals are all fixed
  // here. A new line in the report must be added here and to the list in ReportsPacing.
  EXPECT_EQ(out.str(),
            "passes 4\n"
            "pass_ms_p50 54.9\npass_ms_p95 250.0\npass_ms_max 250.0\n"
            "queued_ms_p50 0.0\nqueued_ms_p95 0.0\nqueued_ms_max 0.0\n"
            "jingle_delay_ms_p50 0.0\njingle_delay_ms_p95 1.3\njingle_delay_ms_max 1.3\n"
            "held_back_ms 0.0\njingles 3\njingles_lost 0\njingles_short 1\n"
            "hum_gap_ms_max 27.5\nclick_delay_ms_max 72.5\ntune_notes 36\n"
            "tune_notes_heard 7\n");
}

// The silence that counts is the voice's idle stretches within play, one run of them taken
// whole: here the first two stretches make one run of 90, which lies within the first span.
TEST(Report, MeasuresTheLongestSilenceWithinPlay) {
  replay::SilenceMeter meter;
  meter.play(0, 100);
  meter.play(100, 200);  // one span with the first
  meter.play(300, 400);
  // Stretches are handed over in time order without gaps, so that two idle ones in a row can be
  // joined: 0 to 30 and 30 to 90 count as 90, where the longer alone would give 60.
  auto stretch = [&](pc::Micros from, pc::Micros to, bool idle) {
    meter.stretch({from, to, idle ? 0.0 : 40.0, pc::SoundKind::Hum, idle});
  };
  stretch(0, 30, true);
  stretch(30, 90, true);
  stretch(90, 150, false);
  stretch(150, 220, true);  // 50 of it in play
  stretch(220, 250, false);
  stretch(250, 330, true);  // 30 of it in play
  // The last stretch is idle and no sounding one follows to end its run, so the meter is told that
  // the input is over before its result is read.
  meter.finish();
  EXPECT_EQ(meter.longest(), 90);
}

// --- whole runs ---

TEST_F(RunnerTest, StartTracesEveryPassAndTakesShots) {
  runner::Result r = runWith(
      {"--start", "1", "--until", "30", "--trace", file("t.tsv"), "--shot", "10:" + file("p.png")});
  ASSERT_EQ(r.exitStatus, 0) << r.error;
  ASSERT_GT(r.passes, 0);
  Trace trace = readTrace(file("t.tsv"));
  // The trace has one row for each pass the runner counted, no more and no fewer.
  ASSERT_EQ(trace.passes.size(), static_cast<size_t>(r.passes));
  ASSERT_EQ(trace.names.size(), 23u);
  EXPECT_EQ(trace.names[0], "time_s");
  EXPECT_EQ(trace.names[16], "asteroidCount");
  double previous = 0;
  for (size_t i = 0; i < trace.passes.size(); ++i) {
    // A field that does not apply is left empty but keeps its column, so rows stay 23 wide.
    // upperGuardX, empty throughout this space level, is such a field.
    ASSERT_EQ(trace.passes[i].size(), 23u) << "pass " << i;
    EXPECT_EQ(trace.field(i, "loop"), "space");
    EXPECT_EQ(trace.field(i, "level"), "1");
    EXPECT_EQ(trace.field(i, "upperGuardX"), "");
    double t = trace.number(i, "time_s");
    // Equal times are allowed, going back is not.
    EXPECT_GE(t, previous);
    EXPECT_LE(t, 30.0);
    previous = t;
  }
  // These eight bytes are the signature that opens a PNG file. They are compared as bytes, so a
  // translated line end would show up here.
  EXPECT_EQ(readFile(file("p.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// What --start is given and what the first trace row must then say. The middle three are strings
// because they are compared with the trace's text as it stands; asteroidSpeed is compared with the
// game's state after the run.
struct StartCase {
  std::string start;
  std::string loop, level, phase;
  float asteroidSpeed;
};
void PrintTo(const StartCase& r, std::ostream* out) {
  printCase(out, r.start, r.loop, r.level, r.phase, r.asteroidSpeed);
}

class StartLevels : public RunnerTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartLevels, BeginThePhaseAsAPlayerReachingIt) {
  const StartCase& c = GetParam();
  // Row 0 is the first pass played, so its fields show the state the phase began with, before play
  // could change the score or the ships. The 25 s leave time for that first pass to come.
  runner::Result r = runWith({"--start", c.start, "--until", "25", "--trace", file("t.tsv")});
  ASSERT_EQ(r.exitStatus, 0) << r.error;
  Trace trace = readTrace(file("t.tsv"));
  ASSERT_GE(trace.passes.size(), 1u);
  EXPECT_EQ(trace.field(0, "loop"), c.loop);
  EXPECT_EQ(trace.field(0, "level"), c.level);
  EXPECT_EQ(trace.field(0, "phase"), c.phase);
  EXPECT_EQ(trace.field(0, "waveNumber"), "1");
  EXPECT_EQ(trace.field(0, "score"), "0");
  EXPECT_EQ(trace.field(0, "shipsLeft"), "3");
  // Filled in a base, empty in space: both sides are true or both false.
  EXPECT_EQ(trace.field(0, "upperGuardX").empty(), c.loop == "space");
  EXPECT_EQ(r.state.asteroidSpeed, c.asteroidSpeed);
}

// The speed wanted is not simply the level number: levels 1, 2 and 4 have 1, 2 and 3, while 8, 9
// and 12 all have 7.
INSTANTIATE_TEST_SUITE_P(
    Runs, StartLevels,
    ::testing::Values(StartCase{"1", "space", "1", "1", 1}, StartCase{"2:3", "space", "2", "3", 2},
                      StartCase{"4", "base", "4", "1", 3}, StartCase{"8:2", "base", "8", "2", 7},
                      StartCase{"12", "base", "12", "1", 7}, StartCase{"9", "space", "9", "1", 7}));

TEST_F(RunnerTest, SameOptionsGiveTheSameFiles) {
  std::ofstream(file("keys.txt")) << "2 8\n3-6 kp4\n7 8\n8-9 kp6\n9.5 8\n";
  // Makes one complete run whose four output files carry `tag` in their names. Nothing else
  // differs between two calls, so a difference in the files can come only from the runner or the
  // game.
  auto once = [&](const std::string& tag) {
    runner::Result r =
        runWith({"--start", "1", "--keys", file("keys.txt"), "--until", "12", "--shot",
                 "10:" + file(tag + ".txt"), "--shot", "11:" + file(tag + ".png"), "--audio",
                 file(tag + ".wav"), "--trace", file(tag + ".tsv")});
    EXPECT_EQ(r.exitStatus, 0) << r.error;
    return r.passes;
  };
  long passes = once("a");
  EXPECT_EQ(once("b"), passes);
  for (const char* ext : {".txt", ".png", ".wav", ".tsv"}) {
    std::string a = readFile(file(std::string("a") + ext));
    // Two empty files would be equal as well, so the comparison would prove nothing without this.
    EXPECT_FALSE(a.empty()) << ext;
    EXPECT_EQ(a, readFile(file(std::string("b") + ext))) << ext;
  }
}

TEST_F(RunnerTest, ReportsPacing) {
  std::string report;
  runner::Result r =
      runWith({"--start", "1", "--until", "20", "--key", "10 8", "--report"}, &report);
  ASSERT_EQ(r.exitStatus, 0) << r.error;
  auto lines = split(report, '\n');
  std::vector<std::string> names = {"passes",
                                    "pass_ms_p50",
                                    "pass_ms_p95",
                                    "pass_ms_max",
                                    "queued_ms_p50",
                                    "queued_ms_p95",
                                    "queued_ms_max",
                                    "jingle_delay_ms_p50",
                                    "jingle_delay_ms_p95",
                                    "jingle_delay_ms_max",
                                    "held_back_ms",
                                    "jingles",
                                    "jingles_lost",
                                    "jingles_short",
                                    "hum_gap_ms_max",
                                    "click_delay_ms_max",
                                    "tune_notes",
                                    "tune_notes_heard"};
  // The report ends with a newline, so `split` must not return an empty last piece for the counts
  // to agree.
  ASSERT_EQ(lines.size(), names.size()) << report;
  // The space after the name matters: without it, "jingles" would also match a line that begins
  // with "jingles_lost".
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(lines[i].rfind(names[i] + " ", 0), 0u) << lines[i];
  EXPECT_EQ(lines[0], "passes " + std::to_string(r.passes));
  // Play runs at one pass per pass period.
  char period[16];
  // The period is in microseconds. It is turned into milliseconds with one decimal, the form the
  // report prints, so that the two can be compared as text. The median is used because a few long
  // passes do not move it.
  std::snprintf(period, sizeof period, "%.1f", static_cast<double>(game::kSpacePassPeriod) / 1000);
  EXPECT_EQ(lines[1], std::string("pass_ms_p50 ") + period);
}

TEST_F(RunnerTest, FromStartUpShowsTheInstructionsPage) {
  runner::Result r = runWith({"--until", "2", "--shot", "1:" + file("page.txt")});
  ASSERT_EQ(r.exitStatus, 0) << r.error;
  // Without --start the game opens on its instructions page, and with no key to leave it no pass
  // is played. The shot then has 25 lines, one for each row of the text page.
  EXPECT_EQ(r.passes, 0);
  auto lines = split(readFile(file("page.txt")), '\n');
  EXPECT_EQ(lines.size(), 25u);
}

TEST_F(RunnerTest, EndsWhenTheGameWaitsForAKeyThatNeverComes) {
  // Neither a time limit nor a key is given. The runner has to notice that the game is waiting for
  // input that cannot arrive; if it did not, this test would never return. The shot asked for at
  // 500 s must still be written.
  runner::Result r = runWith({"--shot", "500:" + file("late.txt")});
  EXPECT_EQ(r.exitStatus, 0) << r.error;
  EXPECT_EQ(r.passes, 0);
  EXPECT_EQ(split(readFile(file("late.txt")), '\n').size(), 25u);  // the page the run ended on
}

struct SilentCase {
  std::vector<std::string> args;
  // The game keeps this flag as a float, so the cases expect 0 or the game's own kTrue.
  float soundOff;
};
void PrintTo(const SilentCase& r, std::ostream* out) { printCase(out, r.args, r.soundOff); }

class Silent : public RunnerTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(Silent, SwitchesSoundOffAsTheMenuDoes) {
  runner::Result r = runWith(GetParam().args);
  ASSERT_EQ(r.exitStatus, 0) << r.error;
  EXPECT_EQ(r.state.soundOff, GetParam().soundOff);
}

// With --start the option takes effect without a visit to the menu. Without it, the key at 1 s
// takes the game on from the instructions page, and the menu's switch is then set. The pairs
// without --silent show that sound stays on otherwise.
INSTANTIATE_TEST_SUITE_P(
    Runs, Silent,
    ::testing::Values(SilentCase{{"--start", "1", "--until", "5"}, 0},
                      SilentCase{{"--start", "1", "--until", "5", "--silent"}, game::kTrue},
                      SilentCase{{"--key", "1 space", "--until", "20"}, 0},
                      SilentCase{{"--key", "1 space", "--until", "20", "--silent"}, game::kTrue},
                      // Still on the instructions page: the menu has not read a key yet.
                      SilentCase{{"--until", "20", "--silent"}, 0}));

struct Unwritable {
  std::string option, value;
  bool folder = false;  // the path names an existing folder
};
void PrintTo(const Unwritable& r, std::ostream* out) {
  printCase(out, r.option, r.value, r.folder);
}

class UnwritableOutputs : public RunnerTest, public ::testing::WithParamInterface<Unwritable> {};

TEST_P(UnwritableOutputs, FailWithStatus2AndLeaveNothing) {
  std::string target = file(GetParam().value);
  if (GetParam().folder) fs::create_directory(target);
  // --shot takes a time before its path, while the other options take the path alone.
  runner::Result r = runWith({"--start", "1", "--until", "3", GetParam().option,
                              GetParam().option == "--shot" ? "1:" + target : target});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(r.error.find(target), std::string::npos) << r.error;
  EXPECT_EQ(r.error.find('\n'), std::string::npos);
  // A folder in the way must still be there, neither replaced nor removed, and where there was
  // nothing, nothing may have been made.
  EXPECT_EQ(fs::exists(target), GetParam().folder);
  size_t left = 0;
  // The comparison adds 1 for each entry other than the target, so `left` counts the strays.
  for (const auto& e : fs::directory_iterator(dir)) left += e.path() != target;
  EXPECT_EQ(left, 0u);  // no temporary file stays behind
}

// The targets lie in a folder that does not exist, or are folders themselves. "folder.png" has an
// ending that --shot accepts, so the case gets through parsing, as runWith expects, and fails when
// the output is to be written.
INSTANTIATE_TEST_SUITE_P(Runs, UnwritableOutputs,
                         ::testing::Values(Unwritable{"--trace", "missing/t.tsv"},
                                           Unwritable{"--audio", "missing/s.wav"},
                                           Unwritable{"--shot", "missing/p.png"},
                                           Unwritable{"--shot", "missing/p.txt"},
                                           Unwritable{"--trace", "folder", true},
                                           Unwritable{"--audio", "folder.wav", true},
                                           Unwritable{"--shot", "folder.png", true}));

}  // namespace
