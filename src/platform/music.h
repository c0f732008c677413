// The music-string language: T tempo, L length, O octave, notes A to G with '#' or '-',
// MB background mode. Case does not matter; spaces and ';' are ignored.
#pragma once

#include <string_view>
#include <vector>

#include "platform/host.h"

namespace pc {

// What carries over from one music string to the next.
struct MusicState {
  int tempo = 120;  // quarter notes per minute
  int length = 4;   // default note length 1/n
  int octave = 4;   // 0 to 6
  bool background = false;
};

struct Note {
  double hz = 0;        // pitch, in whole hertz
  Micros duration = 0;  // the note with its closing silence, in units of 2.5 ms
  Micros sounding = 0;  // the part that sounds
};

// Parses `text`, updating `state`, and returns its notes in order.
std::vector<Note> parseMusic(std::string_view text, MusicState& state);

// Pitch of a note: semitone 0 (C) to 11 (B) in octave 0 to 6 (octave 6: C 4186 Hz ... B 7902 Hz;
// octave 3 starts at C 523 Hz).
double notePitch(int octave, int semitone);

}  // namespace pc
