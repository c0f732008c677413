// The virtual machine: its clock, the shots it takes on the way, and how a run ends.
#include "host/headless_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/render.h"
#include "test_files.h"

namespace {

struct Taken {
  pc::Micros time;
  pc::Micros clock;  // the host's clock when the shot was taken
  int colour;        // of pixel (0, 0)
};

class HeadlessHostTest : public ::testing::Test {
 protected:
  void makeHost(pc::Micros until, std::vector<pc::Micros> shotTimes) {
    host = std::make_unique<host::HeadlessHost>(12 * 3600, until);
    for (pc::Micros t : shotTimes) host->addShot({t, "shot.png"});
    host->onShot = [this](const host::Shot& s, const pc::Screen& screen) {
      taken.push_back({s.time, host->now(), screen.readPixel(0, 0)});
    };
    machine = std::make_unique<pc::Machine>(*host);
    pc::setGraphicsMode();
  }
  std::unique_ptr<host::HeadlessHost> host;
  std::unique_ptr<pc::Machine> machine;
  std::vector<Taken> taken;
};

TEST_F(HeadlessHostTest, ShotShowsTheScreenAsTheClockPassedItsTime) {
  makeHost(pc::kNever, {300, 100, 200});
  pc::setPixel(0, 0, 1);
  host->waitUntil(150);  // passes 100
  pc::setPixel(0, 0, 2);
  host->waitUntil(200);  // arrives at 200 but does not pass it
  pc::setPixel(0, 0, 3);
  host->waitUntil(150);  // in the past: nothing moves
  host->waitUntil(250);
  pc::setPixel(0, 0, 1);
  host->waitUntil(300);
  host->finish();  // the shot at the run's end
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].time, 100);
  EXPECT_EQ(taken[0].colour, 1);
  EXPECT_EQ(taken[0].clock, 0);
  EXPECT_EQ(taken[1].time, 200);
  EXPECT_EQ(taken[1].colour, 3);
  EXPECT_EQ(taken[2].time, 300);
  EXPECT_EQ(taken[2].colour, 1);
  EXPECT_EQ(host->now(), 300);
}

TEST_F(HeadlessHostTest, RunEndsAtUntilWithItsShots) {
  makeHost(500, {400, 500, 600});
  host->waitUntil(500);
  pc::setPixel(0, 0, 2);
  EXPECT_THROW(pc::pause(1000), pc::RunEnded);
  EXPECT_EQ(host->now(), 500);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[1].time, 500);
  EXPECT_EQ(taken[1].colour, 2);
}

TEST_F(HeadlessHostTest, WaitingForAKeyMovesToTheNextScriptedKey) {
  makeHost(pc::kNever, {});
  host->addKey({7000, 'b', true});
  host->addKey({3000, 'a', true});
  pc::waitForKey();
  EXPECT_EQ(host->now(), 3000);
  EXPECT_EQ(pc::pollKey(), "a");
  pc::waitForKey();
  EXPECT_EQ(host->now(), 7000);
  EXPECT_EQ(pc::pollKey(), "b");
}

// Scripts come in any order (a key file, then --key options): the keys are taken by time, and
// those of one time in the order they were added, also when more come during the run.
TEST_F(HeadlessHostTest, KeysAreTakenByTimeThoseOfOneTimeInTheOrderAdded) {
  makeHost(pc::kNever, {});
  std::vector<int> at[5];  // the keys of times 0, 1000, ... 4000 in the order added
  for (int i = 0; i < 300; ++i) {
    int slot = (i * 7919) % 5;  // sixty of each time, mixed
    host->addKey({1000 * slot, 0x100 + i, true});
    at[slot].push_back(0x100 + i);
  }
  auto take = [&](pc::Micros until) {
    host->waitUntil(until);
    std::vector<int> got;
    for (pc::KeyEvent e; host->nextKeyEvent(e);) got.push_back(e.key);
    return got;
  };
  std::vector<int> want = at[0];
  want.insert(want.end(), at[1].begin(), at[1].end());
  want.insert(want.end(), at[2].begin(), at[2].end());
  EXPECT_EQ(take(2000), want);
  // Added now: one at a time already past, one later, one at the time of keys still due.
  host->addKey({500, 1, true});
  host->addKey({3500, 2, true});
  host->addKey({3000, 3, true});
  want = {1};
  want.insert(want.end(), at[3].begin(), at[3].end());
  want.push_back(3);
  want.push_back(2);
  want.insert(want.end(), at[4].begin(), at[4].end());
  EXPECT_EQ(take(4000), want);
}

TEST_F(HeadlessHostTest, WaitingForAKeyWithNoneLeftEndsTheRun) {
  makeHost(pc::kNever, {});
  host->addKey({3000, 'a', true});
  host->addKey({3500, 'a', false});
  pc::waitForKey();
  EXPECT_EQ(pc::pollKey(), "a");
  pc::waitForKey();  // the release
  EXPECT_THROW(pc::waitForKey(), pc::RunEnded);
  EXPECT_EQ(host->now(), 3500);
}

TEST_F(HeadlessHostTest, WaitingForAKeyWithNoneLeftRunsOnToUntil) {
  makeHost(9000, {8000});
  EXPECT_THROW(pc::waitForKey(), pc::RunEnded);
  EXPECT_EQ(host->now(), 9000);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].time, 8000);
}

TEST(HeadlessHost, TimeOfDayRunsFromClockStartAndWrapsAtMidnight) {
  host::HeadlessHost host(86399);
  pc::Machine machine(host);
  EXPECT_EQ(pc::clockTime(), "23:59:59");
  host.waitUntil(1999999);
  EXPECT_EQ(host.timeOfDay(), 0);
  host.waitUntil(2000000);
  EXPECT_EQ(pc::clockTime(), "00:00:01");
}

TEST(HeadlessHost, ShotsAreWrittenAsTheirFileTypeSays) {
  const std::string dir = ::testing::TempDir();
  host::HeadlessHost host;
  pc::Machine machine(host);
  pc::setGraphicsMode();
  pc::setPixel(5, 0, 2);
  host.addShot({0, dir + "headless_shot.txt"});
  host.addShot({0, dir + "headless_shot.PNG"});
  host.finish();
  EXPECT_EQ(host.error(), "");
  EXPECT_EQ(readFile(dir + "headless_shot.txt"), pc::textDump(machine.screen));
  EXPECT_EQ(readFile(dir + "headless_shot.PNG").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST(HeadlessHost, FirstShotErrorIsKept) {
  host::HeadlessHost host;
  pc::Machine machine(host);
  host.addShot({0, "/nonexistent-dir/a.txt"});
  host.addShot({0, "screen.bmp"});
  host.finish();
  EXPECT_NE(host.error().find("/nonexistent-dir/a.txt"), std::string::npos) << host.error();
}

TEST(HeadlessHost, UnknownShotFileTypeIsAnError) {
  host::HeadlessHost host;
  pc::Machine machine(host);
  host.addShot({0, "screen.bmp"});
  host.finish();
  EXPECT_NE(host.error().find("screen.bmp"), std::string::npos);
}

}  // namespace
