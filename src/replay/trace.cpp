// The per-pass trace of a run.
#include "replay/trace.h"

#include <charconv>
#include <cmath>
#include <string>

#include "game/game.h"

namespace replay {

namespace {

// Each pass of play becomes one tab-separated row, built in a reused string and handed to the
// output file. A writer is opened first, which puts out the header, then given passes, and
// committed last to keep the result. The column names here and the order of the values appended
// per pass must change together, as nothing checks one against the other.
constexpr const char* kHeader =
    "time_s\tloop\tlevel\tphase\twaveNumber\tscore\tshipsLeft\tfuelRow\tshipX\tmissileActive\t"
    "missileX\tmissileY\tenemy1X\tenemy1Y\tenemy2X\tenemy2Y\tasteroidCount\tupperGuardX\t"
    "lowerGuardX\tshieldRow\tassaultMissileActive\tassaultMissileX\tassaultMissileY\n";

void appendInt(std::string& out, long long v) {
  // Room for the longest 64-bit value, a sign and 19 digits, so the conversion cannot run out of
  // space and its error code is ignored.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
  (void)ec;
  out.append(digits, end);
}

// The game's numbers hold whole values; a tab goes before each.
void appendField(std::string& out, float v) {
  out += '\t';
  appendInt(out, std::llround(v));
}

// Virtual seconds with three decimals.
void appendTime(std::string& out, pc::Micros t) {
  // Rounding comes before the split so that a carry reaches the seconds: 1999600 gives 2000 ms and
  // prints as 2.000.
  pc::Micros ms = (t + 500) / 1000;
  appendInt(out, ms / 1000);
  out += '.';
  pc::Micros rest = ms % 1000;
  out += static_cast<char>('0' + rest / 100);
  out += static_cast<char>('0' + rest / 10 % 10);
  out += static_cast<char>('0' + rest % 10);
}

}  // namespace

bool TraceWriter::open(const std::string& path, std::string& error) {
  std::string reason;
  if (!file_.open(path, reason)) {
    error = host::writeError("trace", path, reason);
    return false;
  }
  // Kept for the message if the commit fails.
  path_ = path;
  file_.write(kHeader);
  return true;
}

void TraceWriter::writePass(const game::PassEvent& pass) {
  const game::GameState& g = pass.game.state;
  std::string& b = line_;
  b.clear();
  appendTime(b, pass.start);
  b += pass.loop == game::PassLoop::Base ? "\tbase" : "\tspace";
  for (float v :
       {g.level, g.phase, g.waveNumber, g.score, g.shipsLeft, g.fuelRow, g.shipX, g.missileActive,
        g.missileX, g.missileY, g.enemy1X, g.enemy1Y, g.enemy2X, g.enemy2Y, g.asteroidCount}) {
    appendField(b, v);
  }
  if (pass.loop == game::PassLoop::Base) {
    const game::AssaultState& a = pass.game.assault;
    for (float v : {a.upperGuard.x, a.lowerGuard.x, a.shieldRow, a.assaultMissileActive,
                    a.assaultMissileX, a.assaultMissileY}) {
      appendField(b, v);
    }
  } else {
    // One tab for each of the six assault values, so both loops give 23 columns.
    b += "\t\t\t\t\t\t";  // the base assault's columns stay empty
  }
  b += '\n';
  file_.write(b);  // the file gathers lines into large writes
}

bool TraceWriter::commit(std::string& error) {
  std::string reason;
  if (!file_.commit(reason)) {
    error = host::writeError("trace", path_, reason);
    return false;
  }
  return true;
}

}  // namespace replay
