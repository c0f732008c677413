// The page behind the web host: the worker's side of the page (worker_library.js) through the
// functions it gives the program.
#pragma once

#include <string>

#include "host/web/page.h"

namespace host::web {

class BrowserPage : public Page {
 public:
  double realMs() const override;
  bool paused() const override;
  int startTimer(double ms) override;
  void cancelTimer(int timer) override;
  void sleep(int timer) override;
  bool nextEvent(PageEvent& out) override;
  void draw(const std::uint32_t* rgba, int width, int height, const Area& changed) override;
  double audioSeconds() const override;
  bool audioStarting() const override;
  bool audioThroughPage() const override;
  bool reduceFlashing() const override;
  void playAudio(const float* samples, int count, double at, std::int64_t first) override;
  void restAudio(bool rest) override;
  void pauseHere() override;
  int startSecondsOfDay() const override;
  void noteKey(std::int64_t time, int key, bool down) override;
  void notePass(std::int64_t time) override;
  void noteSleep(std::int64_t screenTime, std::int64_t clock, bool still) override;
  void noteJump(std::int64_t by) override;
  // Waits for the page's first message, which says whether the run is a replay.
  void waitForSetup();
  // The key script the page gave to replay ("" for none), or with `name` what it is called.
  std::string replay(bool name) const;
  // The run to go on with on a later visit (its key script), or "" for none (no game in the
  // middle): the page keeps it in the browser's storage when it is closed or hidden.
  void keepRun(const std::string& script);
  // The run kept from a visit left in the middle of a game that the player chose to go on
  // with ("" for none).
  std::string resume() const;
  // One line on the page's console (something the player need not see).
  void warn(const std::string& line);
  // Tells the player something went wrong, in one line (the game goes on).
  void fail(const std::string& line);
  // The game has ended: the page says so and offers to start again.
  void ended();
};

}  // namespace host::web
