// Sharp scaling of the screen's picture, as plain arithmetic: where the picture goes in an
// area, which source pixels each output pixel blends, and a scaler on the CPU that makes
// again only the parts whose source pixels changed. No SDL here, so it is tested on its own.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/render.h"

namespace host {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// The largest 4:3 rectangle in the middle of a w x h area.
Rect fitFourByThree(int w, int h);
// The same with whole multiples only: the 4:3 rectangle's width and height each rounded down
// to a whole multiple of the source's (at least once the source), in the middle.
Rect fitWholeMultiples(int w, int h, int sourceW, int sourceH);

// One output pixel of a sharp scaling along one axis: a blend of source pixels a and b, b
// weighing `weight` / 256.
struct Tap {
  int a = 0, b = 0;
  std::uint32_t weight = 0;
};

// Nearest-neighbour up to `factor` times the source, then linearly to `out` pixels (pixel
// centres matched, the edges held).
std::vector<Tap> sharpTaps(int source, int factor, int out);

// p and q (0x00RRGGBB) mixed, q weighing w / 256.
std::uint32_t blend(std::uint32_t p, std::uint32_t q, std::uint32_t w);

// The same sharp scaling as the renderer's two steps, done here for a renderer that would do
// it on the CPU anyway, only slower (SDL's software one). Only the parts of the picture whose
// screen pixels changed since the last call are made again: the screen is cut into blocks
// kBlockWidth pixels wide, and each block of each row that changed is scaled again.
class SharpScaler {
 public:
  static constexpr int kBlockWidth = 40;  // source pixels: 8 blocks across the graphics screen

  // Scales `image` to w x h. Returns the rectangles of the output that changed (none
  // overlapping, at most one a block and run of rows). `mayHaveChanged`, when given, says
  // for each row of the image whether it may differ from the last call's (0: it does not,
  // and it is not compared).
  const std::vector<Rect>& scale(const pc::RgbImage& image, int w, int h,
                                 const std::vector<std::uint8_t>* mayHaveChanged = nullptr);
  const std::uint32_t* pixels() const { return out_.data(); }
  void forget() { last_ = pc::RgbImage{}; }

 private:
  void markChanged(const pc::RgbImage& image, bool all, const std::vector<std::uint8_t>* hint);
  void scaleSpan(const std::uint32_t* src, std::uint32_t* dst, int from, int to) const;
  const std::uint32_t* sourceRow(const pc::RgbImage& image, int j, int slot, int block);
  void closeRun(int block, int end);
  void mergeRects();

  int w_ = 0, h_ = 0;
  int blocks_ = 0;
  std::vector<Tap> columns_, rows_;
  std::vector<int> blockX_;            // the output columns of block k: [blockX_[k], blockX_[k+1])
  pc::RgbImage last_;                  // the image of the last call
  std::vector<std::uint32_t> changed_; // per source row, a bit per block
  std::vector<std::uint32_t> out_;     // w_ x h_
  std::vector<std::uint32_t> cache_;   // two source rows scaled across
  int cached_[2] = {-1, -1};           // which source row each slot holds
  std::uint32_t cachedBlocks_[2] = {0, 0};
  std::vector<int> runStart_;          // per block, the first output row of its open run
  std::vector<Rect> rects_;
};

}  // namespace host
