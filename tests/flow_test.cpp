// The spine: sprites, the playfield set-up, the fuel gauge, the score panel, the jingles and
// the transfers of control, driven through the headless machine.
#include <malloc.h>

#include <cstdint>

#include "game/space/space.h"
#include "game/status/status.h"
#include "game_fixture.h"
#include "sprite_data.h"

using namespace game;

namespace {

const pc::Sprite* builtSprite(const std::string& name) {
  static const std::map<std::string, pc::Sprite Sprites::*> members = {
      {"asteroidSprite", &Sprites::asteroidSprite},
      {"asteroidEraser", &Sprites::asteroidEraser},
      {"shipSprite", &Sprites::shipSprite},
      {"enemySprite", &Sprites::enemySprite},
      {"enemyEraser", &Sprites::enemyEraser},
      {"enemyShotSprite", &Sprites::enemyShotSprite},
      {"enemyShotEraser", &Sprites::enemyShotEraser},
      {"missileSprite", &Sprites::missileSprite},
      {"missileEraser", &Sprites::missileEraser}};
  auto it = members.find(name);
  return it == members.end() ? nullptr : &(sprites().*it->second);
}

}  // namespace

using FlowTest = GameFixture;

TEST_F(FlowTest, BuildSpritesMakesTheReferenceSpritesAndLeavesTheScreenBlank) {
  int found = 0;
  for (const auto& [name, reference] : loadReferenceSprites()) {
    const pc::Sprite* built = builtSprite(name);
    if (!built) continue;
    ++found;
    EXPECT_EQ(spriteRows(*built), spriteRows(reference)) << name;
  }
  EXPECT_EQ(found, 9);
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    for (int x = 0; x < pc::kScreenWidth; ++x) ASSERT_EQ(pixel(x, y), 0) << x << "," << y;
  }
}

// The fuel step counted after a set-up: the first row goes on the 6th, the last (196) on
// the 606th, and the 611th runs out of fuel.
TEST_F(FlowTest, FuelGaugeBurnsOneRowEveryFifthPassAndRunsOut) {
  gs().shipsLeft = 2;
  gs().fuelRow = 76;
  gs().fuelTick = 0;
  pc::drawBox(300, 75, 317, 197, 3);
  pc::floodFill(301, 76, 2, 3);
  auto rowBlack = [&](int y) { return pixel(301, y) == 0 && pixel(316, y) == 0; };
  for (int pass = 1; pass <= 610; ++pass) {
    burnFuel();
    if (pass == 5 || pass == 6) {
      EXPECT_EQ(rowBlack(76), pass == 6);
    }
    if (pass == 605 || pass == 606) {
      EXPECT_EQ(rowBlack(196), pass == 606);
    }
  }
  EXPECT_EQ(gs().fuelRow, 197);
  EXPECT_EQ(pixel(300, 196), 3);  // the gauge's frame stays
  EXPECT_EQ(transferOf([] { burnFuel(); }), Entry::SetUpPlayfield);
  EXPECT_EQ(gs().shipsLeft, 1);
}

class SetUpTest : public GameFixture {
 protected:
  // Runs setUpPlayfield until the first pass of play has begun.
  void setUpAndStop(float ships) {
    newGame(1);  // the run ends at the first wait of the pass clock
    gs().shipsLeft = ships;
    gs().level = 1;
    gs().phase = 1;
    gs().asteroidSpeed = 1;
    gs().soundOff = kTrue;
    pc::putSprite(130, 190, sprites().shipSprite, pc::PutMode::Xor);
    int passes = 0;
    game->onPass = [&](const PassEvent&) {
      if (++passes > 1) throw pc::RunEnded{};
      atFirstPass = gs();
    };
    EXPECT_THROW(runEntries(Entry::SetUpPlayfield), pc::RunEnded);
  }

  GameState atFirstPass;  // as the first pass of play began
};

TEST_F(SetUpTest, PlayfieldHasFrameScorePanelFullGaugeAndLivesRow) {
  struct Case {
    float ships;
    std::vector<int> shipXs;
  };
  for (const Case& c : {Case{3, {265, 275, 285}}, Case{0, {}}}) {
    setUpAndStop(c.ships);
    EXPECT_EQ(pixel(255, 0), 3);
    EXPECT_EQ(pixel(319, 199), 3);
    EXPECT_EQ(pixel(255, 100), 3);
    EXPECT_TRUE(showsText(2, 34, "Score:"));
    EXPECT_TRUE(showsText(9, 34, "Fuel:"));
    EXPECT_EQ(pixel(301, 77), 2);  // full gauge (row 76 may already be gone)
    EXPECT_EQ(pixel(316, 196), 2);
    EXPECT_EQ(pixel(300, 100), 3);
    // The lives row: ships put with Pset at x 265, 275, ... y 185.
    for (int x = 260; x < 300; ++x) {
      bool isShip = false;
      for (int sx : c.shipXs) isShip |= (x >= sx && x < sx + 10);
      for (int y = 185; y < 195; ++y) {
        int want = isShip ? sprites().shipSprite.at(x - (x - 265) / 10 * 10 - 265, y - 185) : 0;
        ASSERT_EQ(pixel(x, y), want) << "ships " << c.ships << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(gs().asteroidCount, 1);
    EXPECT_EQ(gs().shipX, 130);
    const GameState& s = atFirstPass;
    EXPECT_EQ(std::vector<float>({s.enemy1X, s.enemy1Y, s.enemy2X, s.enemy2Y}),
              std::vector<float>({160, 100, 98, 100}))
        << "a new wave comes at 100, a set-up at 98";
  }
}

// A set-up after a ship is lost: the missile in flight goes with the ship; a destroyed
// enemy stays out of play, parked at 319, and an enemy's falling shot goes on.
TEST_F(SetUpTest, NewSetUpRefillsTheGaugeEndsTheMissileAndKeepsDestroyedEnemiesAndShots) {
  struct Case {
    bool down1, down2;
    float x1, x2;
  };
  for (const Case& c : {Case{false, true, 160, 319}, Case{true, false, 319, 98}}) {
    setUpAndStop(2);
    for (int i = 0; i < 300; ++i) burnFuel();
    EXPECT_EQ(pixel(301, 100), 0);
    gs().enemy1Down = c.down1 ? kTrue : kFalse;
    gs().enemy2Down = c.down2 ? kTrue : kFalse;
    gs().enemy1ShotActive = kTrue;
    gs().enemy1ShotY = 120;
    gs().missileActive = kTrue;
    gs().missileX = 60, gs().missileY = 100;
    // The clock has passed the end of the run: the set-up is drawn, then the first wait ends
    // it.
    EXPECT_THROW(runEntries(Entry::SetUpPlayfield), pc::RunEnded);
    EXPECT_EQ(pixel(301, 100), 2);
    EXPECT_EQ(gs().fuelRow, 76);
    EXPECT_EQ(std::make_pair(gs().enemy1X, gs().enemy2X), std::make_pair(c.x1, c.x2));
    EXPECT_TRUE(isTrue(gs().enemy1ShotActive));
    EXPECT_EQ(gs().enemy1ShotY, 120);
    EXPECT_FALSE(isTrue(gs().missileActive));
  }
}

// A phase starts with the asteroids at the speed of its level (the next level once its third
// phase is over), never faster than 7.
TEST_F(FlowTest, APhaseSetsTheAsteroidSpeedOfItsLevel) {
  struct Case {
    float level, phase;
    float levelAfter, speed;
  };
  for (const Case& c : {Case{2, 4, 3, 3}, Case{1, 2, 1, 1}, Case{9, 1, 9, 7}}) {
    gs().soundOff = kTrue;
    gs().level = c.level, gs().phase = c.phase;
    EXPECT_EQ(transferOf([] { beginPhase(); }), Entry::SetUpPlayfield);
    EXPECT_EQ(gs().level, c.levelAfter);
    EXPECT_EQ(gs().asteroidSpeed, c.speed) << "level " << c.levelAfter;
  }
}

TEST_F(FlowTest, ScorePanelForms) {
  struct Case {
    float score;
    int column;
    std::string row4;
  };
  for (const Case& c : {Case{0, 34, "     0"}, Case{12345, 34, " 12345"}, Case{99999, 34, " 99999"},
                        Case{100000, 33, " %100000"}, Case{1234567, 32, " %1234567"}}) {
    pc::clearScreen();
    gs().score = c.score;
    drawScorePanel();
    const pc::Screen& screen = machine->screen;
    EXPECT_TRUE(showsText(2, 34, "Score:")) << c.score;
    EXPECT_TRUE(showsText(3, 34, "      ")) << c.score;
    EXPECT_TRUE(showsText(4, c.column, c.row4)) << c.score;
    EXPECT_TRUE(showsText(5, 1, std::string(40, ' '))) << "nothing wraps: " << c.score;
    auto before = screen.pixels();
    drawScorePanel();
    EXPECT_EQ(before, screen.pixels()) << "a second call changes nothing";
  }
}

// A score too wide for the panel's six columns reaches the cells that hold the panel frame's
// edges (x 255 and x 319): the frame stays whole around it.
TEST_F(FlowTest, AWideScoreKeepsThePanelFrameWhole) {
  struct Case {
    float score;
    std::string inside;  // what columns 33 to 39 show, inside the frame
  };
  for (const Case& c : {Case{100000, " %10000"}, Case{1234567, "%123456"}}) {
    pc::clearScreen();
    pc::drawBox(255, 199, 319, 0, 3);
    gs().score = c.score;
    drawScorePanel();
    for (int y = 0; y < 200; ++y) {
      ASSERT_EQ(pixel(255, y), 3) << c.score << ", y " << y;
      ASSERT_EQ(pixel(319, y), 3) << c.score << ", y " << y;
    }
    EXPECT_TRUE(showsText(4, 33, c.inside)) << c.score;
  }
}

TEST_F(FlowTest, JinglesPlayTheirStringsUnlessSoundIsOff) {
  struct Case {
    void (*jingle)();
    const char* text;
  };
  const Case cases[] = {{playMissileJingle, "mb t200 l16 o1;dd#dd#d"},
                        {playEnemyShotJingle, "MB T200 L16 O3;BB-A#AA-G#"},
                        {playBaseShotJingle, "MB T200 L16 O2;CEG;O3;C"}};
  for (const Case& c : cases) {
    newGame(pc::kNever);
    gs().soundOff = kTrue;
    c.jingle();
    EXPECT_TRUE(machine->speaker.musicCalls().empty());
    EXPECT_TRUE(host->timeline().empty());
    gs().soundOff = kFalse;
    pc::Micros before = host->now();
    c.jingle();
    ASSERT_EQ(machine->speaker.musicCalls().size(), 1u);
    EXPECT_EQ(machine->speaker.musicCalls()[0].text, c.text);
    EXPECT_EQ(host->now(), before) << "background: the call returns at once";
    EXPECT_FALSE(host->timeline().empty());
  }
}

// Transfers of control build up neither stack nor heap: 100,000 fresh set-ups, each left by
// a transfer from inside the pass, start their passes at the same depth with the same heap.
TEST_F(SetUpTest, RepeatedTransfersKeepStackAndHeapLevel) {
  gs().shipsLeft = 3;
  gs().level = 1;
  gs().soundOff = kTrue;
  long transfers = 0;
  std::uintptr_t firstDepth = 0;
  size_t heapAfterWarmUp = 0;
  game->onPass = [&](const PassEvent&) {
    volatile int marker = 0;
    auto depth = reinterpret_cast<std::uintptr_t>(&marker);
    if (transfers == 0) firstDepth = depth;
    ASSERT_EQ(depth, firstDepth) << "after " << transfers << " transfers";
    if (transfers == 1000) heapAfterWarmUp = mallinfo2().uordblks;
    if (++transfers == 100000) throw pc::RunEnded{};
    goTo(transfers % 16 ? Entry::SetUpPlayfield : Entry::BeginPhase);
  };
  EXPECT_THROW(runEntries(Entry::SetUpPlayfield), pc::RunEnded);
  EXPECT_EQ(transfers, 100000);
  size_t heapAtEnd = mallinfo2().uordblks;
  EXPECT_LT(heapAtEnd, heapAfterWarmUp + 64 * 1024);
}

// The menu's P from the title screen's blue: the phase banners of a new game stand on black
// in the first palette.
TEST_F(FlowTest, NewGameStartsAtLevelOneOnBlackInTheFirstPalette) {
  pc::setPalette(1, 0);
  gs().score = 2500;
  gs().shipsLeft = -1;
  gs().level = 6, gs().phase = 2;
  EXPECT_EQ(transferOf([] { game::newGame(); }), Entry::BeginPhase);
  EXPECT_EQ(machine->screen.background(), 0);
  EXPECT_EQ(machine->screen.palette(), 1);
  EXPECT_EQ(std::vector<float>({gs().score, gs().shipsLeft, gs().level, gs().phase}),
            std::vector<float>({0, 3, 1, 1}));
}

// Passes of the main loop on a prepared playfield: the order of their steps as the player
// meets it.
class SpacePassTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    gs().soundOff = kTrue;
    gs().level = 1, gs().phase = 1, gs().waveNumber = 1;
    gs().shipsLeft = 3;
    gs().shipX = 130, gs().shipY = 190;
    gs().fuelRow = 76, gs().fuelTick = 1;
    gs().asteroidSpeed = 1;
    gs().asteroidCount = 1;
    gs().asteroidX[1] = 4, gs().asteroidY[1] = 4;
    gs().enemy1X = 40, gs().enemy1Y = 60;
    gs().enemy2X = 200, gs().enemy2Y = 60;
    pc::putSprite(130, 190, sprites().shipSprite, pc::PutMode::Xor);
  }
};

// While either enemy's shot falls, neither enemy rolls to fire.
TEST_F(SpacePassTest, NoEnemyFiresWhileAShotIsFalling) {
  struct Case {
    bool shot1, shot2;
    bool fires;
  };
  for (const Case& c :
       {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
    gs().level = 19;  // every roll fires
    gs().fireRoll1 = gs().fireRoll2 = 99;
    gs().enemy1ShotActive = c.shot1 ? kTrue : kFalse;
    gs().enemy2ShotActive = c.shot2 ? kTrue : kFalse;
    gs().enemy1ShotX = 40, gs().enemy2ShotX = 200;
    gs().enemy1ShotY = gs().enemy2ShotY = 20;
    EXPECT_EQ(runSpacePasses(1), std::nullopt);
    EXPECT_EQ(gs().fireRoll1 != 99, c.fires) << c.shot1 << c.shot2;
    EXPECT_EQ(gs().fireRoll2 != 99, c.fires) << c.shot1 << c.shot2;
    EXPECT_EQ(isTrue(gs().enemy1ShotActive), c.fires || c.shot1) << c.shot1 << c.shot2;
    EXPECT_EQ(isTrue(gs().enemy2ShotActive), c.fires || c.shot2) << c.shot1 << c.shot2;
  }
}

// The key of a pass moves the ship before the enemy shots fall: a shot landing in that pass
// is dodged, or met, by the key's step.
TEST_F(SpacePassTest, TheKeyMovesTheShipBeforeAShotLands) {
  struct Case {
    float shotX;
    int key;  // 0: none
    bool lost;
  };
  for (const Case& c :
       {Case{130, 0, true}, Case{130, '6', false}, Case{140, 0, false}, Case{140, '6', true}}) {
    SetUp();
    gs().enemy1Down = kTrue, gs().enemy1X = 319;
    gs().enemy1ShotActive = kTrue;
    gs().enemy1ShotX = c.shotX, gs().enemy1ShotY = 181;
    const auto target = runSpacePasses(1, [&](int) {
      if (c.key) press(c.key);
    });
    EXPECT_EQ(target, c.lost ? std::optional(Entry::SetUpPlayfield) : std::nullopt)
        << "shot at " << c.shotX << " key " << c.key;
    EXPECT_EQ(gs().shipsLeft, c.lost ? 2 : 3);
  }
}

// A missile that destroys an enemy ends the pass's own steps: the enemies stay, the fuel
// waits, the key waits for the next pass. The asteroid steps still run, so an asteroid
// that the rings cut into is drawn whole again at once, and falls.
TEST_F(SpacePassTest, AKillGoesOnAtTheAsteroidSteps) {
  gs().level = 7;
  gs().enemy1X = 100, gs().enemy1Y = 60;
  gs().missileActive = kTrue;
  gs().missileX = 101, gs().missileY = 55;
  gs().asteroidCount = 5;  // no new one is rolled for
  gs().asteroidX = {0, 96, 4, 54, 154, 204};
  gs().asteroidY = {0, 44, 4, 4, 4, 4};
  pc::putSprite(100, 60, sprites().enemySprite, pc::PutMode::Pset);
  pc::putSprite(200, 60, sprites().enemySprite, pc::PutMode::Pset);
  pc::putSprite(101, 55, sprites().missileSprite, pc::PutMode::Pset);
  drawAsteroids();
  const auto target = runSpacePasses(2, [&](int pass) {
    if (pass == 1) press('6');
    if (pass != 2) return;
    EXPECT_EQ(gs().score, 75);
    EXPECT_EQ(std::make_pair(gs().enemy2X, gs().enemy2Y), std::make_pair(200.0f, 60.0f));
    EXPECT_EQ(gs().fuelTick, 1);
    EXPECT_EQ(gs().shipX, 130);
    EXPECT_TRUE(showsSprite(sprites().asteroidSprite, 96, 44));
    EXPECT_EQ(gs().asteroidY[1], 46);
  });
  EXPECT_EQ(target, std::nullopt);
  EXPECT_EQ(gs().shipX, 134) << "the key is read by the next pass";
}
