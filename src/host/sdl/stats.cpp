// The run's figures for QUASTRELL_STATS=1.
#include "host/sdl/stats.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace host {

namespace {

// Gathers the timing of a run and writes it as one line to standard error. Each presentation is
// bracketed by beforePresent and afterPresent, which add the CPU time between them to a total.
// Both must run on the same thread, since the clock read here counts the calling thread alone.
double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

FrameStats::FrameStats() {
  const char* stats = std::getenv("QUASTRELL_STATS");
  on_ = stats != nullptr && std::strcmp(stats, "") != 0 && std::strcmp(stats, "0") != 0;
}

void FrameStats::beforePresent() {
  if (on_) cpuBefore_ = threadCpuSeconds();
}

void FrameStats::afterPresent(pc::Micros now) {
  if (!on_) return;
  presentSeconds_ += threadCpuSeconds() - cpuBefore_;
  // The count is tested before it grows, so only the first presentation records its times.
  if (frames_++ == 0) {
    firstPresent_ = now;
    firstPresentEpoch_ = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  }
}

void FrameStats::print(pc::Micros now) const {
  // This covers the whole process with all its threads, so the CPU figure printed includes the
  // presenting time shown beside it.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // At least 1, so that a run without frames does not divide by zero. With 2 s of CPU over 400
  // frames the line says 5 ms a frame.
  double frames = static_cast<double>(std::max<std::uint64_t>(frames_, 1));
  std::fprintf(stderr,
               "quastrell: %.1f s, %llu frames, %.3f s of CPU (%.2f ms a frame, presenting "
               "%.2f ms), first frame %.1f ms after the host started, at %lld.%06lld s, peak "
               "memory %ld kB\n",
               static_cast<double>(now) / 1e6, static_cast<unsigned long long>(frames_), cpu,
               cpu * 1e3 / frames, presentSeconds_ * 1e3 / frames,
               static_cast<double>(firstPresent_) / 1e3,
               static_cast<long long>(firstPresentEpoch_ / 1000000),
               static_cast<long long>(firstPresentEpoch_ % 1000000), usage.ru_maxrss);
}

}  // namespace host
