// The pictures of the marks that rewinding steps back through.
#include "host/rewind_tape.h"

#include <algorithm>

namespace host {

namespace {

// The leftmost of four pixels takes the lowest two bits: 1, 2, 3, 0 give 1 + 8 + 48 = 57. A pixel
// above 3 would spill into its neighbours.
void pack(const pc::Screen& screen, RewindTape::Picture& p) {
  const auto& pixels = screen.pixels();
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    const std::uint8_t* q = &pixels[4 * i];
    p.pixels[i] = static_cast<std::uint8_t>(q[0] | q[1] << 2 | q[2] << 4 | q[3] << 6);
  }
  p.background = screen.background();
  p.palette = screen.palette();
}

}  // namespace

void RewindTape::note(pc::Micros t, const pc::Screen& screen, long stretch) {
  // Comes before the early return, so that a negative stretch also empties the tape.
  if (stretch != stretch_) {
    clear();
    stretch_ = stretch;
  }
  if (stretch < 0 || screen.mode() != pc::DisplayMode::Graphics) return;
  if (!marks_.empty() && t < marks_.back().time + kRewindStep) return;
  auto picture = std::make_unique<Picture>();
  pack(screen, *picture);
  // Only the newest picture is compared: a screen that comes back after another is stored again,
  // which keeps the pictures in the marks' order.
  if (marks_.empty() || !(*marks_.back().picture == *picture)) {
    pictures_.push_back(std::move(picture));
    while (bytes() > kRewindMemory) {
      const Picture* first = pictures_.front().get();
      // The marks of the oldest picture go before it does, or they would point at freed memory.
      auto end = std::find_if(marks_.begin(), marks_.end(),
                              [first](const Mark& m) { return m.picture != first; });
      marks_.erase(marks_.begin(), end);
      pictures_.erase(pictures_.begin());
    }
  }
  marks_.push_back(Mark{t, pictures_.back().get()});
}

const RewindTape::Mark* RewindTape::at(pc::Micros t) const {
  if (marks_.empty()) return nullptr;
  auto after = std::upper_bound(marks_.begin(), marks_.end(), t,
                                [](pc::Micros v, const Mark& m) { return v < m.time; });
  // With marks at 1000000 and 2000000, both 1500000 and 500000 give the first.
  return after == marks_.begin() ? &marks_.front() : &*(after - 1);
}

void RewindTape::dropAfter(pc::Micros t) {
  while (!marks_.empty() && marks_.back().time > t) {
    marks_.pop_back();
    // The last picture goes only once the mark before it shows another one, or no mark is left.
    if (marks_.empty() || marks_.back().picture != pictures_.back().get()) pictures_.pop_back();
  }
}

void RewindTape::clear() {
  marks_.clear();
  pictures_.clear();
}

void RewindTape::show(const Picture& p, pc::Screen& into) {
  into.setGraphicsMode();
  into.setPalette(p.background, p.palette);
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    for (int x = 0; x < pc::kScreenWidth; ++x) {
      size_t i = static_cast<size_t>(y * pc::kScreenWidth + x);
      int c = p.pixels[i / 4] >> (2 * (i % 4)) & 3;
      if (c != 0) into.setPixel(x, y, c);
    }
  }
}

}  // namespace host
