// The window program's command line: "--name value" or "--name=value", flags alone.
#include "host/window_options.h"

#include <string_view>

#include "host/quoted.h"

namespace host {

namespace {

// A whole number of 1 to 5 digits, without a leading zero; -1 for anything else.
int wholeNumber(std::string_view digits) {
  // Refusing a leading zero also refuses "0" itself, so a result is either -1 or 1 to 99999. The
  // cap of five digits keeps the sum below far from overflowing an int.
  if (digits.empty() || digits.size() > 5 || digits[0] == '0') return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    // "640" goes 6, 64, 640.
    n = n * 10 + (c - '0');
  }
  return n;
}

// Both sides are checked before either is stored, so a refused size leaves width and height as
// they were and the two are set together or not at all.
bool parseSize(std::string_view text, WindowOptions& o) {
  // The first x splits the text: "640x480x2" leaves "480x2" for the height, which wholeNumber
  // refuses at its x.
  size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  int w = wholeNumber(text.substr(0, x)), h = wholeNumber(text.substr(x + 1));
  // The -1 of a malformed number is below both minimums, so these comparisons catch it too.
  if (w < kMinWindowWidth || h < kMinWindowHeight || w > kMaxWindowSide || h > kMaxWindowSide) {
    return false;
  }
  o.width = w;
  o.height = h;
  return true;
}

}  // namespace

// Goes through the arguments from left to right, so a repeated option takes its last value. On
// false, `o` may already hold what came before the bad argument.
bool parseWindowOptions(int argc, const char* const* argv, WindowOptions& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::optional<std::string_view> value;
    // Only arguments that begin with "--" are split, and at the first equals sign, so a value may
    // contain more of them: "--record=a=b" gives the path "a=b".
    if (size_t eq = arg.find('='); arg.substr(0, 2) == "--" && eq != std::string_view::npos) {
      // Must come before `arg` is cut: afterwards eq + 1 lies past its end and substr would throw.
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    bool* flag = arg == "--help" || arg == "-h" ? &o.help
                 : arg == "--version"           ? &o.version
                 : arg == "--fullscreen"        ? &o.fullscreen
                 : arg == "--integer-scale"     ? &o.integerScale
                 : arg == "--reduce-flashing"   ? &o.reduceFlashing
                                                : nullptr;
    if (flag != nullptr) {
      // An empty value counts as given, so "--help=" is refused as well.
      if (value) {
        error = std::string(arg) + " takes no value";
        return false;
      }
      *flag = true;
      continue;
    }
    // emplace runs only for the option that matched, and makes its key name present but empty, to
    // be filled in below.
    std::string* text = arg == "--record"      ? &o.recordPath
                        : arg == "--replay"    ? &o.replayPath
                        : arg == "--key-left"  ? &o.left.emplace()
                        : arg == "--key-right" ? &o.right.emplace()
                        : arg == "--key-fire"  ? &o.fire.emplace()
                                               : nullptr;
    // --window has no string to fill, so `text` stays null for it and the size is parsed instead.
    if (arg == "--window" || text != nullptr) {
      if (!value) {
        if (i + 1 >= argc) {
          error = std::string(arg) + " needs a value";
          return false;
        }
        // Moving `i` on keeps the loop from reading the value as an option. The next argument is
        // taken whatever it looks like, even with a dash in front.
        value = argv[++i];
      }
      if (text != nullptr) {
        *text = *value;
        // An empty path stands for an option not given, both in the check after the loop and in
        // main, so it cannot be accepted as a value.
        if (text->empty()) {
          error = std::string(arg) + " needs a value";
          return false;
        }
      } else if (!parseSize(*value, o)) {
        error = "bad --window " + quoted(*value) + ": expected WxH, from " +
                std::to_string(kMinWindowWidth) + "x" + std::to_string(kMinWindowHeight) +
                " to " + std::to_string(kMaxWindowSide) + "x" + std::to_string(kMaxWindowSide);
        return false;
      }
      continue;
    }
    // `arg` has lost its value by now: "--foo=1" is reported as "--foo".
    error = (arg.substr(0, 1) == "-" ? "unknown option " : "unexpected argument ") + quoted(arg) +
            " (see --help)";
    return false;
  }
  // Checked after the loop, so the order of the two options does not matter.
  if (!o.recordPath.empty() && !o.replayPath.empty()) {
    error = "--record and --replay do not go together";
    return false;
  }
  // --help and --version are only noted here, so a bad argument beside them still fails.
  return true;
}

std::string windowUsage() {
  return R"(usage: quastrell [options]
The game in a window, with the keyboard, game controllers and the speaker.

  --fullscreen         start in fullscreen
  --window WxH         start in a window of W x H pixels (from 320x240)
  --integer-scale      show the picture at whole multiples of its pixels only (no smooth
                       step to fill the window)
  --reduce-flashing    soften the fly-in's flashes: the background as shown changes at
                       most 3 times a second (the game itself is unchanged)
  --key-left KEY       another key for the ship's left, right and fire, by its SDL name
  --key-right KEY      ("A", "Space", "Left Shift", "Keypad 5"...); the game's own keys
  --key-fire KEY       still work
  --record FILE        write the run's keys as a key script: quastrell-run --keys FILE
                       plays the same run again, bit for bit
  --replay FILE        show the run of a key script in the window (its keys instead of
                       yours; the window's own keys still work)
  --version            print the version
  --help               this text

Keys in play: 4 or the left arrow moves left, 6 or the right arrow moves right, 8 or the
up arrow fires. On the title screen P plays, E exits to the desktop and S switches the
game's sound off for the rest of the run.

In the window: Esc or Pause pauses and goes on again (so does losing the focus or hiding
the window); paused, Q quits to the desktop. M mutes and unmutes, - and = set the volume
(the game's own sound switch is untouched). F11 or Alt+Enter switches fullscreen.
Backspace held steps play back, a second of the game for each tenth of a second held, to
the start of the level at most; let go, the game is paused there and the next key plays on
from that moment (what came after is gone, from the recording too).

A game controller: the d-pad or the left stick moves, the south button fires, Start plays
at the title and goes on at the prompts, Back pauses, the left shoulder button rewinds.

A game left in the middle (the window closed, Q while paused) is kept in
$XDG_STATE_HOME/quastrell/run.keys (~/.local/state when unset); the next start asks
whether to go on with it (Y or Enter, or a pad's Start) or start afresh (N, or Back).

The fly-in before each level flashes the whole screen through the adapter's colours about
48 times a second for a second: --reduce-flashing (or reduce_flashing in the settings) keeps
it to 3 changes a second. The first start tells of it, and R there chooses.

Settings are kept in $XDG_CONFIG_HOME/quastrell/settings.ini (~/.config when unset):
fullscreen, window, volume, mute as you leave them; key_left, key_right, key_fire and
reduce_flashing as you write them. The command line wins for its run.

quastrell-run runs the same game without a display or audio device, on a virtual clock, from
a script of keys (see quastrell-run --help).

Exit status 0; 1 when no window can be opened or the recording cannot be written; 2 for a
bad option, key name, replay file or settings value on the command line.
)";
}

}  // namespace host
