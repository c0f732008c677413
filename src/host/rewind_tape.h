// The pictures that rewinding steps back through: the screen as the game left it at the start
// of a wait, about once a second of game time, from the start of the current stretch of play
// (a level of one game). Packed four pixels a byte, one picture kept once however many marks
// show it, and never more than kRewindMemory in all (the oldest go first). The game's state
// is not kept here: a rewind lands by playing the kept keys again up to the chosen mark.
// No SDL here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host.h"
#include "platform/screen.h"

namespace host {

// How far apart the marks are on the game's clock, and so how far one step goes back.
inline constexpr pc::Micros kRewindStep = 1000000;
// Held, rewinding steps back one mark (kRewindStep of game time) this often on the wall clock.
inline constexpr pc::Micros kRewindEvery = 100000;
// The pictures kept for rewinding at most: about 980 of them, a quarter of an hour of play
// in the same level that keeps changing the screen. With the marks' own few bytes each, all
// of rewinding stays under 16 MB.
inline constexpr size_t kRewindMemory = 15u << 20;

class RewindTape {
 public:
  struct Picture {
    std::array<std::uint8_t, pc::kScreenWidth * pc::kScreenHeight / 4> pixels{};
    int background = 0, palette = 1;
    bool operator==(const Picture&) const = default;
  };
  struct Mark {
    pc::Micros time = 0;
    const Picture* picture = nullptr;  // the tape's own, shared by marks in a row
  };

  // A wait begins at game time `t` with `screen` as the game left it, in stretch `stretch`
  // (< 0: no game, nothing kept). A new stretch starts the tape afresh; a mark is kept at the
  // first wait of a stretch and then once kRewindStep has passed since the last. Told of
  // every wait, so that no stretch goes by unseen.
  void note(pc::Micros t, const pc::Screen& screen, long stretch);
  // The latest mark at or before `t`, or the earliest one; nullptr when there is none.
  const Mark* at(pc::Micros t) const;
  // Marks after `t` are forgotten (play went on from `t` another way).
  void dropAfter(pc::Micros t);
  void clear();
  const Mark& last() const { return marks_.back(); }
  bool empty() const { return marks_.empty(); }
  size_t size() const { return marks_.size(); }
  // What the pictures take, in bytes.
  size_t bytes() const { return pictures_.size() * sizeof(Picture); }
  // The picture as a screen (the game's own screen is never touched).
  static void show(const Picture& picture, pc::Screen& into);

 private:
  std::vector<Mark> marks_;
  // The distinct pictures, in the marks' order: each is the picture of a run of marks.
  std::vector<std::unique_ptr<Picture>> pictures_;
  long stretch_ = -1;
};

}  // namespace host
