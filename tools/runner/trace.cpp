// The per-pass trace of a run.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/game.h"
#include "runner/runner.h"

namespace runner {

namespace {

// Collects one tab-separated line per pass in memory, sends it in blocks to a temporary file
// beside the target, and renames that file onto the target at commit. open() must succeed before
// writePass() or commit() is called. A block that fails to write is only remembered, and commit()
// reports it. Destroying the writer without a commit removes the temporary file and leaves the
// target as it was. The column names here must keep the order in which writePass() appends its
// fields.
constexpr const char* kHeader =
    "time_s\tloop\tlevel\tphase\twaveNumber\tscore\tshipsLeft\tfuelRow\tshipX\tmissileActive\t"
    "missileX\tmissileY\tenemy1X\tenemy1Y\tenemy2X\tenemy2Y\tasteroidCount\tupperGuardX\t"
    "lowerGuardX\tshieldRow\tassaultMissileActive\tassaultMissileX\tassaultMissileY\n";

constexpr size_t kFlushSize = 1 << 16;

void appendInt(std::string& out, long long v) {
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
  // Rounds to the nearest millisecond before splitting, so a carry reaches the seconds: 1999600
  // gives 2000 ms, written "2.000".
  pc::Micros ms = (t + 500) / 1000;
  appendInt(out, ms / 1000);
  out += '.';
  pc::Micros rest = ms % 1000;
  out += static_cast<char>('0' + rest / 100);
  out += static_cast<char>('0' + rest / 10 % 10);
  out += static_cast<char>('0' + rest % 10);
}

}  // namespace

TraceWriter::~TraceWriter() {
  if (file_ != nullptr) {
    std::fclose(file_);
    std::remove(tempPath_.c_str());
  }
}

bool TraceWriter::open(const std::string& path, std::string& error) {
  // The same directory means the same file system, which the rename in commit() needs.
  std::string pattern = path + ".XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd >= 0) {
    // mkstemp makes the file private; give it the usual permissions of a new file.
    mode_t mask = umask(0);
    // umask can only be read by setting it, so the old mask goes straight back.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
  }
  if (file_ == nullptr) {
    error = "cannot write trace '" + path + "': " + std::strerror(errno);
    if (fd >= 0) {
      close(fd);
      std::remove(pattern.c_str());
    }
    return false;
  }
  path_ = path;
  tempPath_ = pattern;
  // The spare 512 bytes leave room for the line that crosses the flush size.
  buffer_.reserve(kFlushSize + 512);
  buffer_ = kHeader;
  return true;
}

void TraceWriter::writePass(const game::PassEvent& pass) {
  const game::GameState& g = pass.game.state;
  std::string& b = buffer_;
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
    // Six tabs match the six fields of the other branch, so each line has 23 columns.
    b += "\t\t\t\t\t\t";  // the base assault's columns stay empty
  }
  b += '\n';
  if (b.size() >= kFlushSize) flush();
}

void TraceWriter::flush() {
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
    failed_ = true;
  }
  buffer_.clear();
}

bool TraceWriter::commit(std::string& error) {
  flush();
  bool written = !failed_ && std::fflush(file_) == 0 && !std::ferror(file_);
  int closed = std::fclose(file_);
  // Keeps the destructor from closing the file again.
  file_ = nullptr;
  // The rename is tried only after every write and the close succeeded, so an incomplete trace
  // never replaces the target.
  if (!written || closed != 0 || std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    error = "cannot write trace '" + path_ + "': " + std::strerror(errno);
    std::remove(tempPath_.c_str());
    return false;
  }
  return true;
}

}  // namespace runner
