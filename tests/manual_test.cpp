// The manual pages keep up with the programs: each names every option that the program's
// --help lists, and no option the program does not have.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

#include "test_files.h"

namespace {

std::string helpOf(const std::string& program) { return commandOutput(program + " --help"); }

// The long options `text` names (--name).
std::set<std::string> optionsIn(const std::string& text) {
  auto isName = [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; };
  std::set<std::string> found;
  for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 1)) {
    if (at > 0 && isName(text[at - 1])) continue;  // inside a word, or a third dash
    size_t end = at + 2;
    if (end >= text.size() || text[end] < 'a' || text[end] > 'z') continue;
    while (end < text.size() && isName(text[end])) ++end;
    found.insert(text.substr(at + 2, end - at - 2));
  }
  return found;
}

// A manual page's source with roff's dashes (\-) as plain ones.
std::string plainDashes(std::string roff) {
  for (size_t at = roff.find("\\-"); at != std::string::npos; at = roff.find("\\-", at))
    roff.erase(at, 1);
  return roff;
}

struct Manual {
  const char* program;
  const char* page;
};
void PrintTo(const Manual& m, std::ostream* out) { *out << m.page; }

class ManualTest : public ::testing::TestWithParam<Manual> {};

TEST_P(ManualTest, NamesTheOptionsOfTheProgram) {
  std::set<std::string> help = optionsIn(helpOf(GetParam().program));
  std::set<std::string> page =
      optionsIn(plainDashes(readFile(std::string(QUASTRELL_MAN_DIR) + "/" + GetParam().page)));
  ASSERT_GE(help.size(), 3u) << "no --help from " << GetParam().program;
  EXPECT_EQ(page, help);
}

// The page as installed, rendered by groff at a few widths: its date is the version's, and no
// word (an option's name above all) is broken across two lines with a hyphen.
TEST_P(ManualTest, RendersDatedWithNoWordBroken) {
  std::string page = std::string(QUASTRELL_BUILT_MAN_DIR) + "/" + GetParam().page;
  page.erase(page.size() - 3);  // the built page, without .in
  std::string roff = readFile(page);
  EXPECT_NE(roff.find(std::string(" 6 \"") + QUASTRELL_RELEASE_DATE + "\" "), std::string::npos)
      << roff.substr(0, roff.find('\n'));
  for (int width : {60, 72, 80, 100}) {
    std::string shown = commandOutput("groff -man -Tutf8 -P-cbou -rLL=" + std::to_string(width) +
                                      "n " + page + " 2>&1");
    ASSERT_GT(shown.size(), 1000u) << "groff rendered nothing of " << page;
    // groff marks a break inside a word with U+2010 HYPHEN at the end of the line.
    EXPECT_EQ(shown.find("\u2010\n"), std::string::npos)
        << "a word broken at " << width << " columns: "
        << shown.substr(shown.rfind('\n', shown.find("\u2010\n")) + 1, 80);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ManualTest,
                         ::testing::Values(Manual{QUASTRELL_EXE, "quastrell.6.in"},
                                           Manual{QUASTRELL_RUN_EXE, "quastrell-run.6.in"}),
                         [](const auto& test) {
                           return std::string(test.index == 0 ? "Game" : "Runner");
                         });

}  // namespace
