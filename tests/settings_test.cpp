// The settings file: every setting's range ends and words, the lines it cannot use kept
// apart from the good ones, the file rewritten only where the player changed something, and
// the files it refuses to read.
#include "host/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/window_options.h"
#include "print_case.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

struct Line {
  std::string text;                                  // one line of a file
  std::function<bool(const host::Settings&)> holds;  // what it sets (nullptr: nothing)
  std::string problem;                               // a part of its problem, "" for a good line
};
void PrintTo(const Line& r, std::ostream* out) { printCase(out, r.text, r.problem); }

host::Settings with(const std::function<void(host::Settings&)>& change) {
  host::Settings s;
  change(s);
  return s;
}

// A line that sets one field: the values are the defaults but for it.
std::function<bool(const host::Settings&)> sets(std::function<void(host::Settings&)> change) {
  host::Settings expected = with(change);
  return [expected](const host::Settings& s) { return s == expected; };
}

class SettingsLines : public ::testing::TestWithParam<Line> {};

TEST_P(SettingsLines, AreTakenOrReportedAlone) {
  const Line& c = GetParam();
  // The line between two good lines and a comment: they hold whatever it is.
  host::SettingsFile file =
      host::parseSettings("# mine\nreduce_flashing = on\n" + c.text + "\nmute = yes\n");
  host::Settings values = file.values;
  EXPECT_TRUE(values.reduceFlashing && values.mute) << c.text;
  values.reduceFlashing = values.mute = false;
  if (c.problem.empty()) {
    EXPECT_TRUE(file.problems.empty()) << file.problems[0].what;
  } else {
    ASSERT_EQ(file.problems.size(), 1u) << c.text;
    EXPECT_EQ(file.problems[0].line, 3);
    EXPECT_NE(file.problems[0].what.find(c.problem), std::string::npos) << file.problems[0].what;
  }
  if (c.holds) {
    EXPECT_TRUE(c.holds(values)) << c.text;
  } else {
    EXPECT_TRUE(values == host::Settings{}) << c.text;
  }
}

std::string side(int n) { return std::to_string(n); }

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsLines,
    ::testing::Values(
        // Each setting's range, both ends and one past them.
        Line{"volume = 0", sets([](auto& s) { s.volume = 0; }), ""},
        Line{"volume = 10", sets([](auto& s) { s.volume = 10; }), ""},
        Line{"volume = 11", nullptr, "bad volume '11': expected 0 to 10"},
        Line{"volume = -1", nullptr, "bad volume '-1'"},
        Line{"volume = 999", nullptr, "bad volume '999'"},
        Line{"volume =", nullptr, "bad volume ''"},
        Line{"window = 320x240", sets([](auto& s) { s.width = 320, s.height = 240; }), ""},
        Line{"window = " + side(host::kMaxWindowSide) + "x" + side(host::kMaxWindowSide),
             sets([](auto& s) { s.width = s.height = host::kMaxWindowSide; }), ""},
        Line{"window = 319x240", nullptr, "bad window '319x240': expected WxH from 320x240"},
        Line{"window = 320x239", nullptr, "bad window"},
        Line{"window = " + side(host::kMaxWindowSide + 1) + "x600", nullptr, "bad window"},
        Line{"window = 800x" + side(host::kMaxWindowSide + 1), nullptr, "bad window"},
        Line{"window = 800", nullptr, "bad window"},
        // The words of a switch.
        Line{"fullscreen = true", sets([](auto& s) { s.fullscreen = true; }), ""},
        Line{"fullscreen = yes", sets([](auto& s) { s.fullscreen = true; }), ""},
        Line{"fullscreen = on", sets([](auto& s) { s.fullscreen = true; }), ""},
        Line{"fullscreen = 1", sets([](auto& s) { s.fullscreen = true; }), ""},
        Line{"fullscreen = false", nullptr, ""}, Line{"fullscreen = no", nullptr, ""},
        Line{"fullscreen = off", nullptr, ""}, Line{"fullscreen = 0", nullptr, ""},
        Line{"fullscreen = maybe", nullptr, "bad fullscreen 'maybe': expected true or false"},
        Line{"fullscreen = TRUE", nullptr, "bad fullscreen"},
        Line{"key_fire = Left Shift", sets([](auto& s) { s.keyFire = "Left Shift"; }), ""},
        Line{"key_left = A", sets([](auto& s) { s.keyLeft = "A"; }), ""},
        Line{"key_right = ;", sets([](auto& s) { s.keyRight = ";"; }), ""},  // no inline comment
        Line{"key_right =", nullptr, ""},                                    // none
        // How a line may be written.
        Line{"  volume = 3", sets([](auto& s) { s.volume = 3; }), ""},  // indented: not a
        Line{"\tvolume=3\r", sets([](auto& s) { s.volume = 3; }), ""},  // continuation
        Line{"; a comment", nullptr, ""}, Line{"   # indented comment", nullptr, ""},
        Line{"", nullptr, ""},
        // Lines of no use.
        Line{"[window]", nullptr, "sections are not used, got '[window]'"},
        Line{"volumes = 3", nullptr, "unknown setting 'volumes'"},
        Line{"Volume = 3", nullptr, "unknown setting 'Volume'"},
        Line{"volume 3", nullptr, "expected \"name = value\", got 'volume 3'"},
        Line{"= 3", nullptr, "expected \"name = value\""},
        Line{"volume = \xff\xfe\x9b", nullptr, "bad volume '\\xff\\xfe\\x9b'"},
        Line{"key_fire = " + std::string(300, 'k'),
             sets([](auto& s) { s.keyFire = std::string(300, 'k'); }), ""}));

TEST(Settings, BadLinesKeepTheirNumbersWhateverTheirLength) {
  std::string text = "volume = 3\n" + std::string(300, 'x') + "\nwindow = 800x600\n" +
                     "volume = 4\n\xef\xbb\xbf\nwindow = 800x\n";
  host::SettingsFile file = host::parseSettings("\xef\xbb\xbf" + text);  // a UTF-8 mark first
  ASSERT_EQ(file.problems.size(), 4u);
  EXPECT_EQ(file.problems[0].line, 2);
  EXPECT_EQ(file.problems[1].line, 4);
  EXPECT_EQ(file.problems[1].what, "a second volume line (line 1 holds)");
  EXPECT_EQ(file.problems[2].line, 5);  // a mark inside the file is no mark
  EXPECT_EQ(file.problems[3].line, 6);
  EXPECT_EQ(file.values.volume, 3);
  EXPECT_EQ(file.values.width, 800);
  EXPECT_EQ(file.lineOf("volume"), 1);
  EXPECT_EQ(file.lineOf("window"), 3);
  EXPECT_EQ(file.lineOf("mute"), 0);
  // A good line after a bad one of its name holds.
  host::SettingsFile later = host::parseSettings("volume = 99\nvolume = 2\n");
  EXPECT_EQ(later.values.volume, 2);
  EXPECT_EQ(later.lineOf("volume"), 2);
  ASSERT_EQ(later.problems.size(), 1u);
  EXPECT_EQ(later.problems[0].line, 1);
}

// Reported in one quoted line each, at most kSettingsProblemsShown of them.
TEST(Settings, ProblemsAreReportedQuotedAndFew) {
  std::string path = "/x/\x1b[2Jsettings.ini";
  host::SettingsFile file = host::parseSettings(
      "volume = \xff\xfe\x9b\n" + std::string(100000, '\x9b') + "\na\nb\nc\nd\ne\nf\n");
  std::vector<std::string> lines = host::problemLines(path, file);
  ASSERT_EQ(lines.size(), static_cast<size_t>(host::kSettingsProblemsShown) + 1);
  EXPECT_EQ(lines[0],
            "settings file '/x/\\x1b[2Jsettings.ini' line 1: bad volume '\\xff\\xfe\\x9b': "
            "expected 0 to 10; ignored");
  EXPECT_EQ(lines.back(), "settings file '/x/\\x1b[2Jsettings.ini': 3 more bad lines ignored");
  for (const std::string& line : lines) {
    EXPECT_LT(line.size(), 500u);
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << line;
  }
}

// The player's file comes back as it was but for the values the player changed.
TEST(Settings, RewritingKeepsEveryLineThatDidNotChange) {
  const std::string text =
      "# my settings\nvolume = 999\n  window = 800x600\nkey_fire = Space\nlater = 1\n"
      "[odd]\nmute = on\n";
  host::SettingsFile file = host::parseSettings(text);
  EXPECT_EQ(host::updatedSettings(file, file.values), text);
  host::Settings now = file.values;
  now.volume = 4;         // its only line was bad: that line takes the new value
  now.fullscreen = true;  // no line yet: added at the end
  EXPECT_EQ(host::updatedSettings(file, now),
            "# my settings\nvolume = 4\n  window = 800x600\nkey_fire = Space\nlater = 1\n"
            "[odd]\nmute = on\nfullscreen = true\n");
  now = file.values;
  now.width = 1024;
  now.mute = false;
  EXPECT_EQ(host::updatedSettings(file, now),
            "# my settings\nvolume = 999\nwindow = 1024x600\nkey_fire = Space\nlater = 1\n"
            "[odd]\nmute = false\n");
  // A last line without its line end keeps it so, unless a line comes after it.
  host::SettingsFile open = host::parseSettings("mute = on");
  host::Settings quiet = open.values;
  quiet.mute = false;
  EXPECT_EQ(host::updatedSettings(open, quiet), "mute = false");
  quiet.volume = 2;
  EXPECT_EQ(host::updatedSettings(open, quiet), "mute = false\nvolume = 2\n");
  // A new file is the whole commented one, and reads back as what was written.
  host::Settings fresh;
  fresh.volume = 0;
  fresh.keyFire = "Space";
  std::string made = host::updatedSettings(host::parseSettings(""), fresh);
  EXPECT_EQ(made, host::formatSettings(fresh));
  host::SettingsFile back = host::parseSettings(made);
  EXPECT_TRUE(back.problems.empty());
  EXPECT_TRUE(back.values == fresh);
}

struct Place {
  std::optional<std::string> config, home;
  std::string path;
};

TEST(Settings, PathFollowsTheXdgRules) {
  const Place places[] = {
      {"/c", "/h", "/c/quastrell/settings.ini"},
      {std::nullopt, "/h", "/h/.config/quastrell/settings.ini"},
      {"", "/h", "/h/.config/quastrell/settings.ini"},
      {"relative/c", "/h", "/h/.config/quastrell/settings.ini"},  // relative: ignored
      {"relative/c", std::nullopt, ""},
      {std::nullopt, "relative/h", ""},
      {std::nullopt, std::nullopt, ""},
  };
  std::optional<std::string> savedConfig, savedHome;
  if (const char* c = getenv("XDG_CONFIG_HOME")) savedConfig = c;
  if (const char* h = getenv("HOME")) savedHome = h;
  auto put = [](const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  };
  for (const Place& p : places) {
    put("XDG_CONFIG_HOME", p.config);
    put("HOME", p.home);
    EXPECT_EQ(host::settingsPath(), p.path) << p.config.value_or("(unset)");
  }
  put("XDG_CONFIG_HOME", savedConfig);
  put("HOME", savedHome);
}

TEST(Settings, FilesThatAreNoSettingsFilesAreNotRead) {
  ScratchDir scratch;
  host::SettingsFile file;
  std::string error;
  EXPECT_EQ(host::readSettings(scratch.file("none.ini"), file, error),
            host::SettingsRead::kMissing);
  ASSERT_EQ(mkfifo(scratch.file("fifo.ini").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", scratch.dir / "zero.ini");
  for (const char* name : {"fifo.ini", "zero.ini"}) {
    EXPECT_EQ(host::readSettings(scratch.file(name), file, error), host::SettingsRead::kNotAFile);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  }
  std::ofstream(scratch.file("large.ini")).close();
  fs::resize_file(scratch.file("large.ini"), host::kMaxSettingsBytes + 1);
  EXPECT_EQ(host::readSettings(scratch.file("large.ini"), file, error),
            host::SettingsRead::kUnreadable);
  EXPECT_NE(error.find("larger than 64 KiB"), std::string::npos) << error;
  std::ofstream(scratch.file("fine.ini")) << "volume = 2\nbad\n";
  EXPECT_EQ(host::readSettings(scratch.file("fine.ini"), file, error), host::SettingsRead::kRead);
  EXPECT_EQ(file.values.volume, 2);
  EXPECT_EQ(file.problems.size(), 1u);
}

// A file that cannot be read goes aside to a name of its own, never over another.
TEST(Settings, AnUnreadableFileIsMovedAsideToANewName) {
  ScratchDir scratch;
  std::string path = scratch.file("settings.ini"), movedTo, error;
  std::ofstream(path) << "first";
  ASSERT_TRUE(host::moveAside(path, movedTo, error)) << error;
  EXPECT_EQ(movedTo, path + ".unreadable");
  std::ofstream(path) << "second";
  ASSERT_TRUE(host::moveAside(path, movedTo, error)) << error;
  EXPECT_EQ(movedTo, path + ".unreadable.2");
  EXPECT_EQ(readFile(path + ".unreadable"), "first");
  EXPECT_EQ(readFile(path + ".unreadable.2"), "second");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(host::moveAside(path, movedTo, error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
