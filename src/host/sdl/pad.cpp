// Game controllers: buttons and the left stick as the game's keys.
#include "host/sdl/pad.h"

#include <algorithm>

#include "platform/host.h"

namespace host {

namespace {

// The left stick moves the ship once pushed past half way, and lets go below a quarter, so
// that a stick held near the threshold does not flicker between moving and not.
constexpr int kStickPress = 16384;
constexpr int kStickRelease = 8192;
// What the buttons give: the ship's keys, and P for Start (play at the title; any key goes
// on at the prompts).
constexpr int kPadLeft = pc::kKeyLeft;
constexpr int kPadRight = pc::kKeyRight;
constexpr int kPadFire = pc::kKeyUp;
constexpr int kPadStart = 'p';

}  // namespace

Pads::~Pads() {
  for (Pad& pad : pads_) SDL_GameControllerClose(pad.controller);
}

void Pads::open() { SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER); }

Pads::Pad* Pads::find(SDL_JoystickID id) {
  auto it = std::find_if(pads_.begin(), pads_.end(), [id](const Pad& p) { return p.id == id; });
  return it == pads_.end() ? nullptr : &*it;
}

// Left and right as the game sees them: either the d-pad or the stick.
void Pads::steer(Pad& pad, std::vector<PadAction>& out) {
  bool left = pad.dpadLeft || pad.stickLeft, right = pad.dpadRight || pad.stickRight;
  if (left != pad.left) out.push_back({PadAction::Key, kPadLeft, left});
  if (right != pad.right) out.push_back({PadAction::Key, kPadRight, right});
  pad.left = left;
  pad.right = right;
}

void Pads::handle(const SDL_Event& e, bool paused, std::vector<PadAction>& out) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED: {
      SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
      if (c == nullptr) break;
      SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
      if (find(id) != nullptr) {
        SDL_GameControllerClose(c);  // already open (it came with the subsystem's start)
        break;
      }
      pads_.push_back(Pad{c, id});
      break;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      Pad* pad = find(e.cdevice.which);
      if (pad == nullptr) break;
      pad->dpadLeft = pad->dpadRight = pad->stickLeft = pad->stickRight = false;
      steer(*pad, out);
      SDL_GameControllerClose(pad->controller);
      pads_.erase(pads_.begin() + (pad - pads_.data()));
      break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      Pad* pad = find(e.cbutton.which);
      if (pad == nullptr) break;
      bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
      switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
          pad->dpadLeft = down;
          steer(*pad, out);
          break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
          pad->dpadRight = down;
          steer(*pad, out);
          break;
        case SDL_CONTROLLER_BUTTON_A:  // the south button, whatever its label
          out.push_back({PadAction::Key, kPadFire, down});
          break;
        case SDL_CONTROLLER_BUTTON_START:
          if (paused) {
            if (down) out.push_back({PadAction::Resume});
          } else {
            out.push_back({PadAction::Key, kPadStart, down});
          }
          break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
          out.push_back({PadAction::Rewind, 0, down});
          break;
        case SDL_CONTROLLER_BUTTON_BACK:
          if (down) out.push_back({paused ? PadAction::Resume : PadAction::Pause});
          break;
        default:
          break;
      }
      break;
    }
    case SDL_CONTROLLERAXISMOTION: {
      Pad* pad = find(e.caxis.which);
      if (pad == nullptr || e.caxis.axis != SDL_CONTROLLER_AXIS_LEFTX) break;
      int x = e.caxis.value;
      pad->stickLeft = pad->stickLeft ? x < -kStickRelease : x <= -kStickPress;
      pad->stickRight = pad->stickRight ? x > kStickRelease : x >= kStickPress;
      steer(*pad, out);
      break;
    }
    default:
      break;
  }
}

void Pads::forgetHeld() {
  for (Pad& pad : pads_) {
    pad.dpadLeft = pad.dpadRight = pad.stickLeft = pad.stickRight = false;
    pad.left = pad.right = false;
  }
}

}  // namespace host
