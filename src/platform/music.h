// The music-string language: T tempo, L length, O octave, notes A to G with '#' or '-',
// MB background mode. Case does not matter; spaces and ';' are ignored.
#pragma once

#include <deque>
#include <map>
#include <string>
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

// The game plays the same few music strings over and over: each is parsed once from each
// state it is met in, and what it gave is handed out again after (the same notes, the same
// state after it).
class MusicParses {
 public:
  // As parseMusic; the notes stay valid as long as this lives.
  const std::vector<Note>& parse(std::string_view text, MusicState& state);

  static constexpr size_t kMostStrings = 256;  // past this many, strings are parsed each time

 private:
  struct Parsed {
    MusicState before, after;
    std::vector<Note> notes;
  };
  std::map<std::string, std::deque<Parsed>, std::less<>> parsed_;
  std::vector<Note> unkept_;
};

// Pitch of a note: semitone 0 (C) to 11 (B) in octave 0 to 6 (octave 6: C 4186 Hz ... B 7902 Hz;
// octave 3 starts at C 523 Hz).
double notePitch(int octave, int semitone);

}  // namespace pc
