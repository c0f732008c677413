// The window program's command line, parsed on its own.
#include "host/window_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs literal argument lists through host::parseWindowOptions and checks the outcome. parse()
// makes each call and bundles the return value, the options and the error text in a Parsed, so a
// table row can be checked against whichever it needs. One test holds accepted command lines, the
// other refused ones with their messages.
struct Parsed {
  bool ok = false;
  host::WindowOptions options;
  std::string error;
};

Parsed parse(std::vector<const char*> args) {
  // Index 0 is the program's name, as in main's argv, so {"--fullscreen"} goes in with a count of
  // 2. Without it the first real argument would take that slot.
  args.insert(args.begin(), "quastrell");
  Parsed p;
  p.ok = host::parseWindowOptions(static_cast<int>(args.size()), args.data(), p.options, p.error);
  return p;
}

TEST(WindowOptionsTest, WindowSizesAndFlags) {
  struct Case {
    std::vector<const char*> args;
    int width, height;  // 0: none given
    bool fullscreen;
  };
  const std::vector<Case> cases = {
      {{}, 0, 0, false},
      {{"--window", "800x600"}, 800, 600, false},
      {{"--window=320x240"}, 320, 240, false},  // the smallest
      {{"--window", "8192x8192", "--fullscreen"}, 8192, 8192, true},  // the largest
      {{"--window", "800x600", "--window", "1024x768"}, 1024, 768, false},  // the last wins
      {{"--fullscreen"}, 0, 0, true},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    ASSERT_TRUE(p.ok) << p.error;
    // An absent size reads as 0, matching the table; 0 can't be mistaken for a given size, since
    // the smallest accepted is 320x240.
    EXPECT_EQ(p.options.width.value_or(0), c.width);
    EXPECT_EQ(p.options.height.value_or(0), c.height);
    EXPECT_EQ(p.options.fullscreen, c.fullscreen);
  }
  EXPECT_TRUE(parse({"-h"}).options.help);
  EXPECT_TRUE(parse({"--help"}).options.help);
  EXPECT_TRUE(parse({"--version"}).options.version);
}

TEST(WindowOptionsTest, BadOnesAreNamedInOneLine) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
  // 319, 239 and 8193 lie one outside the limits, so an off-by-one bound fails a row. 0800 is
  // refused for its leading zero, though 800 is in range.
  const std::vector<Case> cases = {
      {{"--window", "319x240"},
       "bad --window '319x240': expected WxH, from 320x240 to 8192x8192"},
      {{"--window", "320x239"}, "bad --window '320x239'"},
      {{"--window", "8193x600"}, "bad --window '8193x600'"},
      {{"--window", "800x8193"}, "bad --window '800x8193'"},
      {{"--window", "16384x16384"}, "bad --window '16384x16384'"},
      {{"--window", "0800x600"}, "bad --window '0800x600'"},
      {{"--window", "800X600"}, "bad --window '800X600'"},
      {{"--window", "800x600x2"}, "bad --window '800x600x2'"},
      {{"--window", "-800x600"}, "bad --window '-800x600'"},
      {{"--window=800 x600"}, "bad --window '800 x600'"},
      {{"--window=\x1b[2J"}, "bad --window '\\x1b[2J'"},  // no terminal control reaches it
      {{"--window"}, "--window needs a value"},
      {{"--version=2"}, "--version takes no value"},
      {{"--full"}, "unknown option '--full' (see --help)"},
      {{"-f"}, "unknown option '-f' (see --help)"},
      {{"800x600"}, "unexpected argument '800x600' (see --help)"},
      {{"--help", ""}, "unexpected argument '' (see --help)"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok) << c.error;
    // rfind from position 0 can match only at the start, so a row may give just the message's
    // beginning.
    EXPECT_EQ(p.error.rfind(c.error, 0), 0u) << p.error;
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
  }
}

}  // namespace
