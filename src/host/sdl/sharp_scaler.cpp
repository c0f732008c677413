// Sharp scaling on the CPU: taps, blends and the changed rows.
#include "host/sdl/sharp_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace host {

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
    double pos = std::clamp((o + 0.5) * mid / out - 0.5, 0.0, mid - 1.0);
    int i0 = static_cast<int>(pos), i1 = std::min(i0 + 1, mid - 1);
    auto weight = static_cast<std::uint32_t>(std::lround((pos - i0) * 256));
    Tap t{i0 / factor, i1 / factor, weight};
    if (t.a == t.b || weight == 0) t = Tap{t.a, t.a, 0};
    if (weight == 256) t = Tap{t.b, t.b, 0};
    taps[static_cast<size_t>(o)] = t;
  }
  return taps;
}

std::uint32_t blend(std::uint32_t p, std::uint32_t q, std::uint32_t w) {
  std::uint32_t v = 256 - w;
  std::uint32_t rb = ((p & 0xff00ff) * v + (q & 0xff00ff) * w) >> 8;
  std::uint32_t g = ((p & 0x00ff00) * v + (q & 0x00ff00) * w) >> 8;
  return (rb & 0xff00ff) | (g & 0x00ff00);
}

const std::vector<std::pair<int, int>>& SharpScaler::scale(const pc::RgbImage& image, int w,
                                                           int h) {
  bool fresh = w != w_ || h != h_ || image.width != last_.width || image.height != last_.height;
  if (fresh) {
    w_ = w;
    h_ = h;
    columns_ = sharpTaps(image.width, std::max(1, w / image.width), w);
    rows_ = sharpTaps(image.height, std::max(1, h / image.height), h);
    out_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    cache_.resize(2 * static_cast<size_t>(w));
  }
  markChangedRows(image, fresh);
  cached_[0] = cached_[1] = -1;
  runs_.clear();
  for (int y = 0; y < h; ++y) {
    const Tap& t = rows_[static_cast<size_t>(y)];
    if (!changed_[static_cast<size_t>(t.a)] && !changed_[static_cast<size_t>(t.b)]) continue;
    std::uint32_t* dst = out_.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    const std::uint32_t* p = sourceRow(image, t.a, 0);
    if (t.weight == 0) {
      std::copy(p, p + w, dst);
    } else {
      const std::uint32_t* q = sourceRow(image, t.b, 1);
      for (int x = 0; x < w; ++x) dst[x] = blend(p[x], q[x], t.weight);
    }
    if (!runs_.empty() && runs_.back().second == y) {
      runs_.back().second = y + 1;
    } else {
      runs_.emplace_back(y, y + 1);
    }
  }
  last_ = image;
  return runs_;
}

void SharpScaler::markChangedRows(const pc::RgbImage& image, bool all) {
  changed_.assign(static_cast<size_t>(image.height), true);
  for (int j = 0; !all && j < image.height; ++j) {
    auto row = static_cast<std::ptrdiff_t>(j) * image.width;
    changed_[static_cast<size_t>(j)] =
        !std::equal(image.pixels.begin() + row, image.pixels.begin() + row + image.width,
                    last_.pixels.begin() + row);
  }
}

// Source row j scaled across, kept in one of two slots (rows come in order, so two suffice).
const std::uint32_t* SharpScaler::sourceRow(const pc::RgbImage& image, int j, int slot) {
  std::uint32_t* row = cache_.data() + static_cast<size_t>(slot) * static_cast<size_t>(w_);
  int other = 1 - slot;
  if (cached_[slot] == j) return row;
  if (cached_[other] == j) {
    std::copy_n(cache_.data() + static_cast<size_t>(other) * static_cast<size_t>(w_), w_, row);
  } else {
    scaleRow(image.pixels.data() + static_cast<size_t>(j) * static_cast<size_t>(image.width), row);
  }
  cached_[slot] = j;
  return row;
}

void SharpScaler::scaleRow(const std::uint32_t* src, std::uint32_t* dst) const {
  for (int x = 0; x < w_; ++x) {
    const Tap& t = columns_[static_cast<size_t>(x)];
    dst[x] = t.weight == 0 ? src[t.a] : blend(src[t.a], src[t.b], t.weight);
  }
}

}  // namespace host
