// The sysop's status line on screen row 25 and the start-up banner, both
// for the local screen only.
#pragma once

#include <cstdint>

bool hasGraphicsAdapter();
// Row 25: the caller's name, level and speed, drawn once when a drop file
// was read; the console's window then covers rows 1-24 only, and door
// output is told that row 25 is taken.
void drawStatusLine();
// An empty line (to the caller too), then the three banner lines locally.
void showBanner();

// The banner as stored: each character is its code plus bannerKey plus its
// position in its line (from 1), modulo 256; the lines one after the
// other, the second shown first, then the third, then the first.
constexpr int bannerLineCount = 3;
constexpr int bannerLineLengths[bannerLineCount] = {23, 22, 36};  // in the order shown
constexpr int bannerTextSize = 23 + 22 + 36;
constexpr uint8_t bannerKey = 0x4D;
extern const uint8_t bannerText[bannerTextSize];
