// The WAV file, streamed: header first, the samples block by block, the sizes put right at
// the end where the file allows it.
#include "host/wav_file.h"

#include <bit>
#include <cstring>

namespace host {

namespace {

// Rendered samples are written out in chunks of this many.
constexpr size_t kChunk = 1 << 15;
constexpr std::uint64_t kRiffSizeAt = 4, kDataSizeAt = 40;
// The sizes a stream of unknown length announces.
constexpr std::uint32_t kUnknownSize = UINT32_MAX;

void putLe(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::string le32(std::uint32_t v) {
  std::string s;
  putLe(s, v, 4);
  return s;
}

std::uint32_t riffSize(std::uint32_t dataBytes) {
  return dataBytes == kUnknownSize ? kUnknownSize : 36 + dataBytes;
}

std::string wavHeader(std::uint32_t dataBytes) {
  std::string h = "RIFF";
  putLe(h, riffSize(dataBytes), 4);
  h += "WAVEfmt ";
  putLe(h, 16, 4);  // format block size
  putLe(h, 1, 2);   // PCM
  putLe(h, 1, 2);   // mono
  putLe(h, kSampleRate, 4);
  putLe(h, kSampleRate * 2, 4);  // bytes per second
  putLe(h, 2, 2);                // bytes per frame
  putLe(h, 16, 2);               // bits per sample
  h += "data";
  putLe(h, dataBytes, 4);
  return h;
}

std::string tooMuch() {
  return "more sound than a WAV file holds (" + std::to_string(WavFile::kMaxSamples / kSampleRate) +
         " seconds)";
}

}  // namespace

bool WavFile::holds(pc::Micros end) { return samplesUntil(end) <= kMaxSamples; }

bool WavFile::open(const std::string& path, pc::Micros until, std::string& reason) {
  if (!file_.open(path, reason)) return false;
  std::uint32_t dataBytes = 0;  // set at the end
  if (!file_.seekable()) {
    dataBytes = until == pc::kNever || !holds(until)
                    ? kUnknownSize
                    : static_cast<std::uint32_t>(samplesUntil(until) * 2);
  }
  file_.write(wavHeader(dataBytes));
  samples_.reserve(kChunk + kRenderBlock);
  return true;
}

void WavFile::add(const pc::ToneSegment& segment) {
  if (!tooLong_) renderer_.add(segment);
}

// The samples as the WAV's little-endian 16-bit words: on a little-endian machine their bytes
// as they are.
void WavFile::flushSamples() {
  bytes_.resize(samples_.size() * 2);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes_.data(), samples_.data(), bytes_.size());
  } else {
    for (size_t i = 0; i < samples_.size(); ++i) {
      auto s = static_cast<std::uint16_t>(samples_[i]);
      bytes_[2 * i] = static_cast<char>(s & 0xff);
      bytes_[2 * i + 1] = static_cast<char>(s >> 8);
    }
  }
  samples_.clear();
  file_.write(bytes_);
  if (renderer_.rendered() > kMaxSamples) tooLong_ = true;
}

void WavFile::settle(pc::Micros settled) {
  while (!tooLong_ && renderer_.renderNext(settled, samples_)) {
    if (samples_.size() >= kChunk) flushSamples();
  }
}

bool WavFile::finish(pc::Micros end, std::string& reason) {
  while (!tooLong_ && renderer_.renderFinal(end, samples_)) {
    if (samples_.size() >= kChunk) flushSamples();
  }
  flushSamples();
  if (tooLong_) {
    file_.abandon();
    reason = tooMuch();
    return false;
  }
  if (file_.seekable()) {
    auto dataBytes = static_cast<std::uint32_t>(renderer_.rendered() * 2);
    file_.writeAt(kRiffSizeAt, le32(riffSize(dataBytes)));
    file_.writeAt(kDataSizeAt, le32(dataBytes));
  }
  return file_.commit(reason);
}

}  // namespace host
