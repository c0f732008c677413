// The WAV file written as the run goes on: the same samples as the whole timeline rendered
// at the end, whatever the speaker does, and a header that says what the file holds.
#include "host/wav_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/headless_host.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "test_files.h"

namespace {

using Samples = std::vector<std::int16_t>;

std::uint32_t u32(const std::string& d, size_t at) {
  std::uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + i])) << (8 * i);
  return v;
}

Samples samplesOf(const std::string& wav) {
  Samples out;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) {
    out.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(wav[i]) |
                                            static_cast<unsigned char>(wav[i + 1]) << 8));
  }
  return out;
}

// The virtual machine passing its sound to a WAV file as it comes, as the runner does; it
// keeps the whole timeline as well, to render it at the end for comparison.
class StreamingHost : public host::HeadlessHost {
 public:
  void sound(const pc::ToneSegment& segment) override {
    HeadlessHost::sound(segment);
    wav.add(segment);
    wav.settle(speaker->unsentFrom());
  }
  host::WavFile wav;
  const pc::Speaker* speaker = nullptr;
};

// Random use of the speaker: tones, notes and jingles queued in both modes, the hum and
// probes under them, sounds of a kind ended, the timer channel driven directly for long and
// short stretches with sound queued meanwhile, and waits of every length.
void playRandomly(unsigned seed, host::HeadlessHost& host) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* tunes[] = {"MB T200 L16 O3;BB-A#AA-G#", "MB T200 L16 O2;CEG;O3;C",
                         "MF T120 L8 O2;CDE", "MB T100 L32 O3", "MB T255 L64 O4;C;D;E;F;G"};
  const pc::SoundTag tags[] = {{pc::SoundKind::Effect, ""},    {pc::SoundKind::Jingle, "one"},
                               {pc::SoundKind::Jingle, "two"}, {pc::SoundKind::Tune, "tune"},
                               {pc::SoundKind::Click, ""},     {pc::SoundKind::Hum, ""},
                               {pc::SoundKind::Probe, ""}};
  const pc::SoundKind kinds[] = {pc::SoundKind::Effect, pc::SoundKind::Jingle, pc::SoundKind::Tune,
                                 pc::SoundKind::Click};
  for (int i = 0; i < 150; ++i) {
    switch (pick(7)) {
      case 0:
        pc::playMusic(tunes[pick(5)], tags[pick(5)]);
        break;
      case 1:
        pc::soundTone(37 + pick(3000), pick(4), tags[pick(7)]);
        break;
      case 2: {  // the timer channel for a while, with sound queued while it sounds
        pc::speakerOn();
        pc::setToneDivisor(100 + pick(5000));
        host.waitUntil(host.now() + pick(1'000'000));
        if (pick(2) == 0) pc::playMusic("MB T200 L16 O1;dd#dd#d", tags[1]);
        if (pick(2) == 0) pc::soundTone(120, 1, tags[5]);
        host.waitUntil(host.now() + pick(2'000'000));
        if (pick(2) == 0) pc::setToneDivisor(100 + pick(5000));
        host.waitUntil(host.now() + pick(100'000));
        pc::speakerOff();
        break;
      }
      case 3:
        pc::endSounds(kinds[pick(4)]);
        break;
      case 4:
        pc::pacePass(27'000);
        break;
      default:
        host.waitUntil(host.now() + pick(pick(2) == 0 ? 20'000 : 2'000'000));
    }
  }
}

class WavFileTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return scratch.file(name); }
  ScratchDir scratch;
};

TEST_F(WavFileTest, StreamedSoundIsTheWholeTimelineRenderedAtTheEnd) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    StreamingHost host;
    std::string reason;
    ASSERT_TRUE(host.wav.open(file("s.wav"), pc::kNever, reason)) << reason;
    pc::Machine machine(host);
    host.speaker = &machine.speaker;
    playRandomly(seed, host);
    pc::Micros end = host.now() + 500'000;
    ASSERT_TRUE(host.wav.finish(end, reason)) << reason;
    std::string wav = readFile(file("s.wav"));
    Samples whole = host::renderTimeline(host.timeline(), end);
    ASSERT_EQ(wav.size(), 44 + 2 * whole.size());
    EXPECT_EQ(u32(wav, 4), wav.size() - 8);
    EXPECT_EQ(u32(wav, 40), wav.size() - 44);
    Samples streamed = samplesOf(wav);
    size_t differ = 0;
    while (differ < whole.size() && streamed[differ] == whole[differ]) ++differ;
    EXPECT_EQ(differ, whole.size()) << "first difference at sample " << differ;
  }
}

TEST_F(WavFileTest, HeaderSaysWhatTheFileHolds) {
  host::WavFile wav;
  std::string reason;
  ASSERT_TRUE(wav.open(file("short.wav"), 10'000'000, reason)) << reason;
  wav.add({0, 100'000, 440});
  wav.settle(50'000);
  // The run ends early: the file holds the 0.25 s that were heard, not the 10 s it might have.
  ASSERT_TRUE(wav.finish(250'000, reason)) << reason;
  std::string d = readFile(file("short.wav"));
  ASSERT_EQ(d.size(), 44u + 2 * 12000);
  EXPECT_EQ(d.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(d, 4), 36u + 24000);
  EXPECT_EQ(d.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(d, 16), 16u);
  EXPECT_EQ(u32(d, 20), 1u | 1u << 16);  // PCM, mono
  EXPECT_EQ(u32(d, 24), 48000u);
  EXPECT_EQ(u32(d, 28), 96000u);
  EXPECT_EQ(u32(d, 32), 2u | 16u << 16);  // 2 bytes a frame, 16 bits a sample
  EXPECT_EQ(d.substr(36, 4), "data");
  EXPECT_EQ(u32(d, 40), 24000u);
  EXPECT_EQ(samplesOf(d), host::renderTimeline({{0, 100'000, 440}}, 250'000));
}

// A FIFO takes the header before the sound: it gives the length up to `until` when there is
// one, and the largest length when not, as streaming tools do.
TEST_F(WavFileTest, StreamHeaderGivesTheLengthAskedFor) {
  ASSERT_EQ(mkfifo(file("pipe").c_str(), 0600), 0);
  for (pc::Micros until : {pc::Micros{2'000'000}, pc::kNever}) {
    FifoReader reader(file("pipe"));
    host::WavFile wav;
    std::string reason;
    ASSERT_TRUE(wav.open(file("pipe"), until, reason)) << reason;
    wav.add({0, 1'000'000, 440});
    ASSERT_TRUE(wav.finish(2'000'000, reason)) << reason;
    std::string got = reader.finish();
    ASSERT_EQ(got.size(), 44u + 2 * 96000);
    EXPECT_EQ(u32(got, 40), until == pc::kNever ? UINT32_MAX : 192000u);
    EXPECT_EQ(u32(got, 4), until == pc::kNever ? UINT32_MAX : 192036u);
    EXPECT_EQ(samplesOf(got), host::renderTimeline({{0, 1'000'000, 440}}, 2'000'000));
  }
}

TEST(WavFile, HoldsUpToFourGigabytes) {
  constexpr pc::Micros kLongest = host::WavFile::kMaxSamples * 1'000'000 / host::kSampleRate;
  EXPECT_TRUE(host::WavFile::holds(12 * 3600 * pc::Micros{1'000'000}));
  EXPECT_TRUE(host::WavFile::holds(kLongest));
  EXPECT_FALSE(host::WavFile::holds(kLongest + 50));
  EXPECT_LE(36 + 2 * host::samplesUntil(kLongest), pc::Micros{UINT32_MAX});  // the RIFF size
}

}  // namespace
