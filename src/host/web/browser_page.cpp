// The calls into the page's side in the worker. Each qpage_ function is defined in
// worker_library.js; qpage_sleep is the one that gives the thread back to the browser
// (through Asyncify).
#include "host/web/browser_page.h"

#include <array>
#include <vector>

extern "C" {
double qpage_real_ms();
int qpage_paused();
int qpage_start_timer(double ms);
void qpage_cancel_timer(int timer);
void qpage_sleep(int timer);
// 0 when no event waits, else 1 key down, 2 key up, 3 focus lost; code and key are written
// as NUL-terminated UTF-8 into buffers of `size` bytes.
int qpage_next_event(char* code, char* key, int size);
void qpage_draw(const void* rgba, int width, int height, int x, int y, int w, int h);
double qpage_audio_seconds();
int qpage_audio_starting();
int qpage_audio_through_page();
int qpage_reduce_flashing();
int qpage_has_setup();
int qpage_replay(int which, char* out, int size);
void qpage_fail(const char* line);
void qpage_play_audio(const float* samples, int count, double at, double first);
void qpage_rest_audio(int rest);
void qpage_pause_here();
void qpage_warn(const char* line);
void qpage_keep_run(const char* script);
int qpage_start_seconds_of_day();
void qpage_note_key(double time, int key, int down);
void qpage_note_pass(double time);
void qpage_note_sleep(double screenTime, double clock, int still);
void qpage_note_jump(double by);
void qpage_ended();
}

namespace host::web {

namespace {

// How often the worker looks whether the page's first message has come.
constexpr double kSetupLook = 50;

// A text of the page's first message: 0 the key script to replay, 1 its name, 2 the run to
// go on with.
std::string setupText(int which) {
  std::vector<char> text(256);
  int need = qpage_replay(which, text.data(), static_cast<int>(text.size()));
  if (need > static_cast<int>(text.size())) {
    text.resize(static_cast<size_t>(need));
    qpage_replay(which, text.data(), need);
  }
  return text.data();
}

}  // namespace

namespace {
// Longer than any KeyboardEvent code or key name the host translates.
constexpr int kNameSize = 64;
}  // namespace

double BrowserPage::realMs() const { return qpage_real_ms(); }
bool BrowserPage::paused() const { return qpage_paused() != 0; }
int BrowserPage::startTimer(double ms) { return qpage_start_timer(ms); }
void BrowserPage::cancelTimer(int timer) { qpage_cancel_timer(timer); }
void BrowserPage::sleep(int timer) { qpage_sleep(timer); }

bool BrowserPage::nextEvent(PageEvent& out) {
  std::array<char, kNameSize> code{}, key{};
  int kind = qpage_next_event(code.data(), key.data(), kNameSize);
  if (kind == 0) return false;
  out.kind = kind == 1 ? PageEvent::KeyDown : kind == 2 ? PageEvent::KeyUp : PageEvent::FocusLost;
  out.code = code.data();
  out.key = key.data();
  return true;
}

void BrowserPage::draw(const std::uint32_t* rgba, int width, int height, const Area& changed) {
  qpage_draw(rgba, width, height, changed.x, changed.y, changed.width, changed.height);
}
double BrowserPage::audioSeconds() const { return qpage_audio_seconds(); }
bool BrowserPage::audioStarting() const { return qpage_audio_starting() != 0; }
bool BrowserPage::audioThroughPage() const { return qpage_audio_through_page() != 0; }
bool BrowserPage::reduceFlashing() const { return qpage_reduce_flashing() != 0; }
// The page may take its time (it asks the player first whether to go on with a game kept):
// the worker looks again every kSetupLook ms, sleeping as the game's waits do. The keys that
// answered the page's questions are not the game's (and would wake the sleep at once).
void BrowserPage::waitForSetup() {
  PageEvent ignored;
  while (qpage_has_setup() == 0) {
    while (nextEvent(ignored)) {
    }
    sleep(startTimer(kSetupLook));
  }
}

std::string BrowserPage::replay(bool name) const { return setupText(name ? 1 : 0); }
std::string BrowserPage::resume() const { return setupText(2); }

void BrowserPage::fail(const std::string& line) { qpage_fail(line.c_str()); }
void BrowserPage::playAudio(const float* samples, int count, double at, std::int64_t first) {
  qpage_play_audio(samples, count, at, static_cast<double>(first));
}
void BrowserPage::restAudio(bool rest) { qpage_rest_audio(rest ? 1 : 0); }
void BrowserPage::pauseHere() { qpage_pause_here(); }
void BrowserPage::warn(const std::string& line) { qpage_warn(line.c_str()); }
void BrowserPage::keepRun(const std::string& script) { qpage_keep_run(script.c_str()); }
int BrowserPage::startSecondsOfDay() const { return qpage_start_seconds_of_day(); }
void BrowserPage::noteKey(std::int64_t time, int key, bool down) {
  qpage_note_key(static_cast<double>(time), key, down ? 1 : 0);
}
void BrowserPage::notePass(std::int64_t time) { qpage_note_pass(static_cast<double>(time)); }
void BrowserPage::noteSleep(std::int64_t screenTime, std::int64_t clock, bool still) {
  qpage_note_sleep(static_cast<double>(screenTime), static_cast<double>(clock), still ? 1 : 0);
}
void BrowserPage::noteJump(std::int64_t by) { qpage_note_jump(static_cast<double>(by)); }
void BrowserPage::ended() { qpage_ended(); }

}  // namespace host::web
