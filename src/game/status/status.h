// The score panel, big-letter banners, the phase announcement, out of fuel, the title and
// game-over screen, the sector cleared, and the enemy fly-in.
#pragma once

#include <string>

namespace game {

void drawScorePanel();  // score_panel.cpp

enum class BannerStyle { Plain, Inverse };
void drawBanner(const std::string& text, int top, BannerStyle style);  // banner.cpp

void announcePhase();  // phase.cpp
[[noreturn]] void runOutOfFuel();
void checkGameOver();                  // title.cpp
[[noreturn]] void runSectorCleared();  // sector_cleared.cpp
void flyInEnemies();                   // fly_in.cpp

// Number as the number-to-text conversion gives it: a leading space or "-", then the digits.
std::string numberText(float v);

}  // namespace game
