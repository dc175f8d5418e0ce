// The program's one clock: whole seconds since midnight, from DOS, the
// busy waits on it, and the date and time as the logs and screens show them.
#pragma once

#include <cstdint>

#include "base/text.h"

int32_t secondsSinceMidnight();
// The same clock in hundredths of a second, as DOS gives it, for waits of
// a few character times.
int32_t hundredthsSinceMidnight();
// Hundredths from start to now, across midnight as secondsBetween.
int32_t hundredthsBetween(int32_t start, int32_t now);
// Seconds from start to now, both in seconds since midnight: a now before
// start is on the next day. The one rule for a wait across midnight.
int64_t secondsBetween(int32_t start, int32_t now);
// From start to the clock now.
int64_t secondsSince(int32_t start);
// Whether at least limit seconds have passed since start, across midnight.
bool elapsedAtLeast(int32_t start, uint16_t limit);
// Whether the seconds shown have moved by at least distance since start,
// as DOS programs measure it: across midnight the clock counts as moved.
bool clockMovedAtLeast(int32_t start, double distance);
// Busy wait on the clock until the seconds shown have moved by at least
// the duration; a fraction waits for the next tick.
void waitSeconds(double duration);

// The DOS date as MM-DD-YY and the time of day as HH:MM.
Text255 dateText();
Text255 timeText();
// The text with "0" put in front until it holds two characters.
Text255 twoDigits(const Text255& text);
