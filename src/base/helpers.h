// Small text helpers shared by every module: numbers as decimal text and
// back, directories that end in a backslash, spaces trimmed and ASCII
// upper-casing.
#pragma once

#include <cstdint>

#include "base/text.h"

// A signed 32-bit value in decimal, without leading zeros or spaces, a
// minus sign first when negative.
Text255 numberText(int32_t value);
// The directory with a backslash appended unless it already ends in one;
// the empty text becomes "\", the root of the current drive.
Text255 withBackslash(const Text255& directory);
// Letters a-z upper-cased; every other character unchanged.
Text255 upperCase(const Text255& text);
char upperCaseChar(char c);

// Signed 32-bit number from text: optional leading spaces, a sign, then
// decimal digits or "$" and hex digits; anything else gives 0.
int32_t parseNumber(const Text255& text);
// The same conversion, telling a failure from a real 0.
bool convertNumber(const Text255& text, int32_t* value);
// Without leading and trailing spaces (code 32 only).
Text255 trimSpaces(const Text255& text);
// The text with each NUL byte written out as \x00, as the program log
// writes the other control bytes: a NUL would end the text wherever it is
// printed as a C string (cut at 255 characters).
Text255 nulsWrittenOut(const Text255& text);
// The text with second appended (cut at 255 characters).
Text255 joined(const Text255& first, const char* second);
// Where the first of n bytes lower than limit (at most 128) stands; n when
// there is none. Lines are scanned for their control codes with it, eight
// bytes at a time.
int firstByteBelow(const char* bytes, int n, uint8_t limit);
