// The program's one clock (whole seconds since midnight, from DOS) and the
// carrier watch on the caller's serial port.
#pragma once

#include <cstdint>

int32_t secondsSinceMidnight();
// Whether at least limit seconds have passed since start, across midnight.
bool elapsedAtLeast(int32_t start, uint16_t limit);
// Busy wait on the clock until the seconds shown have moved by at least
// the duration; a fraction waits for the next tick.
void waitSeconds(double duration);
// The data-carrier-detect bit of the caller's port.
bool carrierPresent();
// Ends the program with exit code 0 when a caller is on line and the
// carrier is gone; otherwise true.
bool checkCarrier();
