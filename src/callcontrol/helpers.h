// Small text helpers shared by every module: numbers as decimal text,
// directories that end in a backslash, and ASCII upper-casing.
#pragma once

#include <cstdint>

#include "callcontrol/text.h"

// A signed 32-bit value in decimal, without leading zeros or spaces, a
// minus sign first when negative.
Text255 numberText(int32_t value);
// The directory with a backslash appended unless it already ends in one;
// the empty text becomes "\", the root of the current drive.
Text255 withBackslash(const Text255& directory);
// Letters a-z upper-cased; every other character unchanged.
Text255 upperCase(const Text255& text);
char upperCaseChar(char c);
