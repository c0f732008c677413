// Sharp scaling on the CPU: taps, blends and the changed rows.
#include "host/sdl/sharp_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace host {

// Scales an image to an output size on the CPU and reports which rectangles of the output changed.
// Tap lists, built when a size changes, name the two source pixels that each output column and row
// blend. The scale method compares the image with its copy of the last one, turns the differences
// into a bit mask per source row, and remakes just the marked blocks, going down the output rows
// through two cached rows already scaled across. The helpers share that mask, the cache and the
// open runs, which scale resets on each call before the row loop.
Rect fitFourByThree(int w, int h) {
  Rect r{0, 0, w, h};
  if (w * 3 > h * 4) {
    r.w = (h * 4 + 1) / 3;
  } else {
    r.h = (w * 3 + 2) / 4;
  }
  r.x = (w - r.w) / 2;
  r.y = (h - r.h) / 2;
  return r;
}

Rect fitWholeMultiples(int w, int h, int sourceW, int sourceH) {
  Rect fit = fitFourByThree(w, h);
  Rect r;
  // The two factors are chosen apart: a 320 x 200 source in a 1600 x 1200 area gets 5 across and 6
  // down, which fills it at 4:3.
  r.w = sourceW * std::max(1, fit.w / sourceW);
  r.h = sourceH * std::max(1, fit.h / sourceH);
  r.x = (w - r.w) / 2;
  r.y = (h - r.h) / 2;
  return r;
}

std::vector<Tap> sharpTaps(int source, int factor, int out) {
  int mid = source * factor;
  std::vector<Tap> taps(static_cast<size_t>(out));
  for (int o = 0; o < out; ++o) {
    // With source 2, factor 2 and out 5, mid is 4 and the positions are 0, 0.7, 1.5, 2.3 and 3.
    // Only the middle one straddles two source pixels, so it alone blends, with weight 128.
    double pos = std::clamp((o + 0.5) * mid / out - 0.5, 0.0, mid - 1.0);
    int i0 = static_cast<int>(pos), i1 = std::min(i0 + 1, mid - 1);
    auto weight = static_cast<std::uint32_t>(std::lround((pos - i0) * 256));
    Tap t{i0 / factor, i1 / factor, weight};
    if (t.a == t.b || weight == 0) t = Tap{t.a, t.a, 0};
    // A fraction just under 1 rounds to 256, which is all b; as a tap of weight 0 it takes the
    // plain copy instead of a blend.
    if (weight == 256) t = Tap{t.b, t.b, 0};
    taps[static_cast<size_t>(o)] = t;
  }
  return taps;
}

std::uint32_t blend(std::uint32_t p, std::uint32_t q, std::uint32_t w) {
  std::uint32_t v = 256 - w;
  // Red and blue share one multiplication. The weights add up to 256, so blue reaches at most 255
  // * 256 = 0xff00 and cannot carry into red; w must therefore not exceed 256.
  std::uint32_t rb = ((p & 0xff00ff) * v + (q & 0xff00ff) * w) >> 8;
  std::uint32_t g = ((p & 0x00ff00) * v + (q & 0x00ff00) * w) >> 8;
  return (rb & 0xff00ff) | (g & 0x00ff00);
}

const std::vector<Rect>& SharpScaler::scale(const pc::RgbImage& image, int w, int h,
                                            const std::vector<std::uint8_t>* mayHaveChanged) {
  bool fresh = w != w_ || h != h_ || image.width != last_.width || image.height != last_.height;
  if (fresh) {
    w_ = w;
    h_ = h;
    columns_ = sharpTaps(image.width, std::max(1, w / image.width), w);
    rows_ = sharpTaps(image.height, std::max(1, h / image.height), h);
    out_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    cache_.resize(2 * static_cast<size_t>(w));
    // The masks have 32 bits, so there are at most 32 blocks and the last takes whatever lies
    // beyond. A width of 320 gives 8.
    blocks_ = std::min(32, (image.width + kBlockWidth - 1) / kBlockWidth);
    // An output column goes with the block of its first source pixel (taps only grow); a
    // block with no columns of its own is empty.
    blockX_.assign(static_cast<size_t>(blocks_) + 1, w);
    for (int x = 0, k = 0; x < w; ++x) {
      int block = std::min(blocks_ - 1, columns_[static_cast<size_t>(x)].a / kBlockWidth);
      // Shrinking 320 pixels to 4 columns puts them in blocks 0, 2, 4 and 6, so the bounds become
      // 0, 1, 1, 2, 2, 3, 3, 4, 4 and the odd blocks are empty.
      for (; k <= block; ++k) blockX_[static_cast<size_t>(k)] = x;
    }
  }
  markChanged(image, fresh, mayHaveChanged);
  // The slots still hold rows of the previous image, whose numbers would match again, so they are
  // emptied.
  cached_[0] = cached_[1] = -1;
  cachedBlocks_[0] = cachedBlocks_[1] = 0;
  rects_.clear();
  runStart_.assign(static_cast<size_t>(blocks_), -1);
  for (int y = 0; y < h; ++y) {
    const Tap& t = rows_[static_cast<size_t>(y)];
    // An output row depends on both its source rows, so a change in either remakes it.
    std::uint32_t mask = changed_[static_cast<size_t>(t.a)] | changed_[static_cast<size_t>(t.b)];
    std::uint32_t* dst = out_.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int k = 0; k < blocks_; ++k) {
      if ((mask >> k & 1u) == 0) {
        if (runStart_[static_cast<size_t>(k)] >= 0) closeRun(k, y);
        // The skipped block keeps its pixels in out_ from an earlier call.
        continue;
      }
      if (runStart_[static_cast<size_t>(k)] < 0) runStart_[static_cast<size_t>(k)] = y;
      int from = blockX_[static_cast<size_t>(k)], to = blockX_[static_cast<size_t>(k) + 1];
      const std::uint32_t* p = sourceRow(image, t.a, 0, k);
      if (t.weight == 0) {
        std::copy(p + from, p + to, dst + from);
      } else {
        const std::uint32_t* q = sourceRow(image, t.b, 1, k);
        for (int x = from; x < to; ++x) dst[x] = blend(p[x], q[x], t.weight);
      }
    }
  }
  // Runs that reach the bottom row have met no unchanged row to close them.
  for (int k = 0; k < blocks_; ++k) closeRun(k, h);
  mergeRects();
  if (fresh) {
    last_ = image;
  } else {
    for (int j = 0; j < image.height; ++j) {
      // A mask of 0 means the row is taken as equal to the one in last_, so copying the others
      // brings last_ up to date for the next comparison.
      if (changed_[static_cast<size_t>(j)] == 0) continue;
      auto row = static_cast<std::ptrdiff_t>(j) * image.width;
      std::copy(image.pixels.begin() + row, image.pixels.begin() + row + image.width,
                last_.pixels.begin() + row);
    }
  }
  return rects_;
}

// Block k of row j changed when any of its pixels did, or the first pixel of the next block
// (which the block's last output columns may blend in).
void SharpScaler::markChanged(const pc::RgbImage& image, bool all,
                              const std::vector<std::uint8_t>* hint) {
  // Shifting a 32-bit value by 32 is undefined, so a full set of blocks is handled apart.
  const std::uint32_t every = blocks_ >= 32 ? ~0u : (1u << blocks_) - 1;
  changed_.assign(static_cast<size_t>(image.height), every);
  if (all) return;
  const bool hinted = hint != nullptr && hint->size() == static_cast<size_t>(image.height);
  for (int j = 0; j < image.height; ++j) {
    if (hinted && (*hint)[static_cast<size_t>(j)] == 0) {
      changed_[static_cast<size_t>(j)] = 0;
      continue;
    }
    const std::uint32_t* now = image.pixels.data() + static_cast<size_t>(j) * static_cast<size_t>(image.width);
    const std::uint32_t* was = last_.pixels.data() + static_cast<size_t>(j) * static_cast<size_t>(image.width);
    std::uint32_t mask = 0;
    for (int k = 0; k < blocks_; ++k) {
      int from = k * kBlockWidth;
      // Block 0 compares pixels 0 to 40, so a change in pixel 40 marks both block 0 and block 1.
      int to = k == blocks_ - 1 ? image.width : std::min(image.width, from + kBlockWidth + 1);
      if (!std::equal(now + from, now + to, was + from)) mask |= 1u << k;
    }
    changed_[static_cast<size_t>(j)] = mask;
  }
}

void SharpScaler::closeRun(int block, int end) {
  int& start = runStart_[static_cast<size_t>(block)];
  if (start < 0) return;
  int from = blockX_[static_cast<size_t>(block)], to = blockX_[static_cast<size_t>(block) + 1];
  if (to > from) rects_.push_back(Rect{from, start, to - from, end - start});
  start = -1;
}

// Blocks side by side over the same rows make one rectangle.
void SharpScaler::mergeRects() {
  // This order puts blocks with the same rows next to each other from left to right, so one pass
  // finds every join.
  std::sort(rects_.begin(), rects_.end(), [](const Rect& a, const Rect& b) {
    return a.y != b.y ? a.y < b.y : a.h != b.h ? a.h < b.h : a.x < b.x;
  });
  size_t kept = 0;
  for (size_t i = 0; i < rects_.size(); ++i) {
    Rect& last = rects_[kept > 0 ? kept - 1 : 0];
    const Rect& r = rects_[i];
    if (kept > 0 && last.y == r.y && last.h == r.h && last.x + last.w == r.x) {
      last.w += r.w;
    } else {
      // kept never passes i, so compacting in place overwrites no rectangle still to be read.
      rects_[kept++] = r;
    }
  }
  rects_.resize(kept);
}

// Block `block` of source row j scaled across, kept in one of two slots (rows come in
// order, so two suffice).
const std::uint32_t* SharpScaler::sourceRow(const pc::RgbImage& image, int j, int slot,
                                            int block) {
  std::uint32_t* row = cache_.data() + static_cast<size_t>(slot) * static_cast<size_t>(w_);
  if (cached_[slot] != j) {
    cached_[slot] = j;
    cachedBlocks_[slot] = 0;
  }
  const std::uint32_t bit = 1u << block;
  if ((cachedBlocks_[slot] & bit) != 0) return row;
  int from = blockX_[static_cast<size_t>(block)], to = blockX_[static_cast<size_t>(block) + 1];
  int other = 1 - slot;
  // When the taps move from rows 4 and 5 to rows 5 and 6, slot 0 wants the row slot 1 already
  // holds, and a copy saves blending it again.
  if (cached_[other] == j && (cachedBlocks_[other] & bit) != 0) {
    const std::uint32_t* theirs =
        cache_.data() + static_cast<size_t>(other) * static_cast<size_t>(w_);
    std::copy(theirs + from, theirs + to, row + from);
  } else {
    scaleSpan(image.pixels.data() + static_cast<size_t>(j) * static_cast<size_t>(image.width), row,
              from, to);
  }
  cachedBlocks_[slot] |= bit;
  return row;
}

void SharpScaler::scaleSpan(const std::uint32_t* src, std::uint32_t* dst, int from, int to) const {
  for (int x = from; x < to; ++x) {
    const Tap& t = columns_[static_cast<size_t>(x)];
    dst[x] = t.weight == 0 ? src[t.a] : blend(src[t.a], src[t.b], t.weight);
  }
}

}  // namespace host
