// Game controllers through SDL's game controller API, plugged in and out at any time: the
// d-pad and the left stick move, the south button fires, Start plays at the title and goes
// on at prompts, Back pauses, the left shoulder button held rewinds.
#pragma once

#include <SDL.h>

#include <vector>

namespace host {

struct PadAction {
  enum Kind { Key, Pause, Resume, Rewind };
  Kind kind = Key;
  int key = 0;        // Key: the platform key, going down or up
  bool down = false;  // Key, Rewind: held or let go
};

class Pads {
 public:
  Pads() = default;
  ~Pads();
  Pads(const Pads&) = delete;
  Pads& operator=(const Pads&) = delete;

  // Starts SDL's game controllers; those plugged in come as events.
  void open();
  // A controller's event: what it gives, appended to `out`. `paused`: Start and Back resume.
  void handle(const SDL_Event& e, bool paused, std::vector<PadAction>& out);
  // The keys were let go (the game paused): every control counts as released.
  void forgetHeld();

 private:
  struct Pad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    bool dpadLeft = false, dpadRight = false, stickLeft = false, stickRight = false;
    bool left = false, right = false;  // as given to the game
  };
  Pad* find(SDL_JoystickID id);
  void steer(Pad& pad, std::vector<PadAction>& out);

  std::vector<Pad> pads_;
};

}  // namespace host
