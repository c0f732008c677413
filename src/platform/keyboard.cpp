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

namespace {
constexpr size_t kBuffer = Keyboard::kBufferSize;
}  // namespace

Keyboard::KeyText Keyboard::translate(int key) const {
  auto character = [](int c) { return KeyText{{static_cast<char>(c), 0}, 1}; };
  auto extended = [](int scan) { return KeyText{{0, static_cast<char>(scan)}, 2}; };
  if (key > 0 && key < 0x100) return character(key);
  if (key >= kKeyPad0 && key <= kKeyPad9) {
    int digit = key - kKeyPad0;
    if (numLock_) return character('0' + digit);
    int cursor = kPadCursor[static_cast<size_t>(digit)];
    return cursor == 0 ? KeyText{} : translate(cursor);
  }
  if (key >= kKeyLeft && key <= kKeyDelete) {
    if (numLock_ && arrowDigit(key) != 0) return character(arrowDigit(key));
    return extended(kCursorScan[static_cast<size_t>(key - kKeyLeft)]);
  }
  if (key >= kKeyF1 && key <= kKeyF12)
    return extended(kFunctionScan[static_cast<size_t>(key - kKeyF1)]);
  return {};
}

void Keyboard::push(int key, Held& held) {
  const KeyText text = translate(key);
  if (text.length == 0 || waiting_ >= kBuffer) return;
  buffer_[(first_ + waiting_) % kBuffer] = Entry{text, key, held.hold};
  ++waiting_;
  held.repeatPending = true;
}

// Where the key's hold is, or would go, in the keys held.
std::vector<Keyboard::Held>::iterator Keyboard::heldPlace(int key) {
  return std::lower_bound(held_.begin(), held_.end(), key,
                          [](const Held& h, int k) { return h.key < k; });
}

// Repeats fall due at the press + kKeyRepeatDelay + k * kKeyRepeatPeriod, and go in only for
// a key still held when the game looks: one let go before then leaves nothing behind, however
// long it was held. One that finds the hold's last key still unread is skipped, so a held key
// never has more than one key waiting.
void Keyboard::catchUpRepeats(Micros upTo) {
  for (Held& held : held_) {
    if (held.nextRepeat > upTo) continue;
    if (!held.repeatPending) push(held.key, held);
    held.nextRepeat += ((upTo - held.nextRepeat) / kKeyRepeatPeriod + 1) * kKeyRepeatPeriod;
  }
}

void Keyboard::takeEvents() {
  KeyEvent event;
  while (host_.nextKeyEvent(event)) {
    auto at = heldPlace(event.key);
    const bool isHeld = at != held_.end() && at->key == event.key;
    if (event.down) {
      // A second press without a release starts a new hold.
      if (!isHeld) at = held_.insert(at, Held{});
      *at = Held{event.key, event.time + kKeyRepeatDelay, false, ++holds_};
      push(event.key, *at);
    } else if (isHeld) {
      held_.erase(at);
    }
  }
  if (!held_.empty()) catchUpRepeats(host_.now());  // nothing held, nothing repeats
}

std::string Keyboard::pollKey() {
  takeEvents();
  if (waiting_ == 0) return {};
  const Entry& entry = buffer_[first_];
  first_ = (first_ + 1) % kBuffer;
  --waiting_;
  auto held = heldPlace(entry.key);
  if (held != held_.end() && held->key == entry.key && held->hold == entry.hold) {
    held->repeatPending = false;
  }
  return std::string(entry.text.chars.data(), entry.text.length);
}

void Keyboard::setNumLock() { numLock_ = true; }

int Keyboard::waiting() {
  takeEvents();
  return static_cast<int>(waiting_);
}

Micros Keyboard::nextRepeatDue() const {
  Micros next = kNever;
  for (const Held& held : held_) {
    if (!held.repeatPending && translate(held.key).length != 0) {
      next = std::min(next, held.nextRepeat);
    }
  }
  return next;
}

void Keyboard::waitForKey() {
  takeEvents();
  if (waiting_ != 0) return;
  host_.waitForInput(nextRepeatDue());
}

}  // namespace pc
