// The music-string language of the interpreter's music statement.
#include "platform/music.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace pc {

namespace {

// The interpreter's table of octave 6, C to B, in whole hertz. Lower octaves shift these
// right and round (see notePitch), so octave 3 starts at C 523 Hz: that is where the
// interpreter's octave 3 starts, whatever its manual says of middle C.
constexpr std::array<int, 12> kTopOctave = {4186, 4435, 4699, 4978, 5274, 5588,
                                            5920, 6272, 6645, 7040, 7459, 7902};
// Semitone of the letters A to G within an octave that starts at C.
constexpr std::array<int, 7> kLetterSemitone = {9, 11, 0, 2, 4, 5, 7};

constexpr Micros kUnitMicros = 2500;  // one unit of a note's length: 2.5 ms
constexpr int kWholeNoteUnits = 96000;

// Reads the longest run of digits at `pos`, if any. Saturates instead of overflowing.
bool readNumber(std::string_view text, size_t& pos, int& value) {
  size_t start = pos;
  long number = 0;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    number = std::min(number * 10 + (text[pos] - '0'), 1000000L);
    ++pos;
  }
  if (pos == start) return false;
  value = static_cast<int>(number);
  return true;
}

void readSetting(std::string_view text, size_t& pos, int& setting, int low, int high) {
  int value = 0;
  if (readNumber(text, pos, value)) setting = std::clamp(value, low, high);
}

// After 'M': B background, F foreground; the other modes (N, L, S) are accepted and ignored.
void readMode(std::string_view text, size_t& pos, MusicState& state) {
  if (pos >= text.size()) return;
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos])));
  if (c == 'B') state.background = true;
  if (c == 'F') state.background = false;
  if (c == 'B' || c == 'F' || c == 'N' || c == 'L' || c == 'S') ++pos;
}

Note readNote(char letter, std::string_view text, size_t& pos, const MusicState& state) {
  int octave = state.octave;
  int semitone = kLetterSemitone[static_cast<size_t>(letter - 'A')];
  if (pos < text.size() && (text[pos] == '#' || text[pos] == '-')) {
    semitone += text[pos] == '#' ? 1 : -1;
    ++pos;
  }
  if (semitone < 0) {
    semitone += 12;
    --octave;
  } else if (semitone > 11) {
    semitone -= 12;
    ++octave;
  }
  // A note of length n at tempo t has a slot of d = 96000 div (t n) units; it sounds 7/8 of
  // them (rounded down, at least one) and is silent for 1/8 (rounded down), so a note may
  // end a unit before its slot does.
  const int slot = kWholeNoteUnits / (state.tempo * state.length);
  const int sounding = std::max(1, slot * 7 / 8);
  Note note;
  note.hz = notePitch(std::clamp(octave, 0, 6), semitone);
  note.sounding = sounding * kUnitMicros;
  note.duration = (sounding + slot / 8) * kUnitMicros;
  return note;
}

}  // namespace

// Octave o is octave 6 shifted right by 6 - o bits, with the last bit shifted out added
// back: whole hertz, rounded half up (D in octave 1 is 147 Hz, G in octave 0 98 Hz).
double notePitch(int octave, int semitone) {
  octave = std::clamp(octave, 0, 6);
  semitone = std::clamp(semitone, 0, 11);
  const int top = kTopOctave[static_cast<size_t>(semitone)];
  const int shift = 6 - octave;
  if (shift == 0) return top;
  return (top >> shift) + ((top >> (shift - 1)) & 1);
}

std::vector<Note> parseMusic(std::string_view text, MusicState& state) {
  std::vector<Note> notes;
  size_t pos = 0;
  while (pos < text.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos++])));
    if (c == 'T') {
      readSetting(text, pos, state.tempo, 32, 255);
    } else if (c == 'L') {
      readSetting(text, pos, state.length, 1, 64);
    } else if (c == 'O') {
      readSetting(text, pos, state.octave, 0, 6);
    } else if (c == 'M') {
      readMode(text, pos, state);
    } else if (c >= 'A' && c <= 'G') {
      notes.push_back(readNote(c, text, pos, state));
    }
    // Anything else (spaces, ';', unknown characters) is skipped.
  }
  return notes;
}

namespace {

bool sameState(const MusicState& a, const MusicState& b) {
  return a.tempo == b.tempo && a.length == b.length && a.octave == b.octave &&
         a.background == b.background;
}

}  // namespace

const std::vector<Note>& MusicParses::parse(std::string_view text, MusicState& state) {
  auto found = parsed_.find(text);
  if (found == parsed_.end()) {
    if (parsed_.size() >= kMostStrings) return unkept_ = parseMusic(text, state);
    found = parsed_.emplace(std::string(text), std::deque<Parsed>{}).first;
  }
  for (const Parsed& parsed : found->second) {
    if (!sameState(parsed.before, state)) continue;
    state = parsed.after;
    return parsed.notes;
  }
  Parsed& parsed = found->second.emplace_back(Parsed{state, state, {}});
  parsed.notes = parseMusic(text, parsed.after);
  state = parsed.after;
  return parsed.notes;
}

}  // namespace pc
