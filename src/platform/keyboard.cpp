// The type-ahead buffer: keys go in as the host reports them, translated as the keyboard
// did at the moment of the press, and held keys repeat on the typematic schedule.
#include "platform/keyboard.h"

#include <algorithm>
#include <array>

#include "platform/pacing.h"

namespace pc {

namespace {

// Scan codes of kKeyLeft to kKeyDelete, in the order of KeyCode.
constexpr std::array<int, 10> kCursorScan = {0x4B, 0x4D, 0x48, 0x50, 0x47,
                                             0x4F, 0x49, 0x51, 0x52, 0x53};
// The cursor key on each keypad digit with Num Lock off; 0 for the 5, which gives nothing.
constexpr std::array<int, 10> kPadCursor = {kKeyInsert, kKeyEnd,   kKeyDown,  kKeyPageDown,
                                            kKeyLeft,   0,         kKeyRight, kKeyHome,
                                            kKeyUp,     kKeyPageUp};
constexpr std::array<int, 12> kFunctionScan = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,
                                               0x41, 0x42, 0x43, 0x44, 0x85, 0x86};

std::string extended(int scan) {
  std::string text(1, '\0');
  text += static_cast<char>(scan);
  return text;
}

// The digit an arrow gives with Num Lock on, as the keypad's own arrow keys do.
char arrowDigit(int key) {
  switch (key) {
    case kKeyLeft:
      return '4';
    case kKeyRight:
      return '6';
    case kKeyUp:
      return '8';
    case kKeyDown:
      return '2';
    default:
      return 0;
  }
}

}  // namespace

Keyboard::Keyboard(Host& host) : host_(host) {}

std::string Keyboard::translate(int key) const {
  if (key > 0 && key < 0x100) return std::string(1, static_cast<char>(key));
  if (key >= kKeyPad0 && key <= kKeyPad9) {
    int digit = key - kKeyPad0;
    if (numLock_) return std::string(1, static_cast<char>('0' + digit));
    int cursor = kPadCursor[static_cast<size_t>(digit)];
    return cursor == 0 ? "" : translate(cursor);
  }
  if (key >= kKeyLeft && key <= kKeyDelete) {
    if (numLock_ && arrowDigit(key) != 0) return std::string(1, arrowDigit(key));
    return extended(kCursorScan[static_cast<size_t>(key - kKeyLeft)]);
  }
  if (key >= kKeyF1 && key <= kKeyF12)
    return extended(kFunctionScan[static_cast<size_t>(key - kKeyF1)]);
  return "";
}

void Keyboard::push(int key, Held& held) {
  std::string text = translate(key);
  if (text.empty() || buffer_.size() >= static_cast<size_t>(kBufferSize)) return;
  buffer_.push_back(Entry{std::move(text), key, held.hold});
  held.repeatPending = true;
}

// Repeats fall due at the press + kKeyRepeatDelay + k * kKeyRepeatPeriod, and go in only for
// a key still held when the game looks: one let go before then leaves nothing behind, however
// long it was held. One that finds the hold's last key still unread is skipped, so a held key
// never has more than one key waiting.
void Keyboard::catchUpRepeats(Micros upTo) {
  for (auto& [key, held] : held_) {
    if (held.nextRepeat > upTo) continue;
    if (!held.repeatPending) push(key, held);
    held.nextRepeat += ((upTo - held.nextRepeat) / kKeyRepeatPeriod + 1) * kKeyRepeatPeriod;
  }
}

void Keyboard::takeEvents() {
  KeyEvent event;
  while (host_.nextKeyEvent(event)) {
    if (event.down) {
      Held& held = held_[event.key];  // a second press without a release starts a new hold
      held = Held{event.time + kKeyRepeatDelay, false, ++holds_};
      push(event.key, held);
    } else {
      held_.erase(event.key);
    }
  }
  if (!held_.empty()) catchUpRepeats(host_.now());  // nothing held, nothing repeats
}

std::string Keyboard::pollKey() {
  takeEvents();
  if (buffer_.empty()) return "";
  Entry entry = std::move(buffer_.front());
  buffer_.pop_front();
  auto held = held_.find(entry.key);
  if (held != held_.end() && held->second.hold == entry.hold) held->second.repeatPending = false;
  return entry.text;
}

void Keyboard::setNumLock() { numLock_ = true; }

int Keyboard::waiting() {
  takeEvents();
  return static_cast<int>(buffer_.size());
}

Micros Keyboard::nextRepeatDue() const {
  Micros next = kNever;
  for (const auto& [key, held] : held_) {
    if (!held.repeatPending && !translate(key).empty()) next = std::min(next, held.nextRepeat);
  }
  return next;
}

void Keyboard::waitForKey() {
  takeEvents();
  if (!buffer_.empty()) return;
  host_.waitForInput(nextRepeatDue());
}

}  // namespace pc
