// The clock: DOS's time of day in whole seconds.
#include "base/clock.h"

#include <cstdlib>

#include "platform/pc.h"

namespace {
constexpr int32_t secondsPerDay = 86400;
}  // namespace

int32_t secondsSinceMidnight() { return hundredthsSinceMidnight() / 100; }

int32_t hundredthsSinceMidnight() {
    DosTime t = dosGetTime();
    return (t.hour * 3600 + t.minute * 60 + t.second) * 100 + t.hundredths;
}

int32_t hundredthsBetween(int32_t start, int32_t now) {
    return now < start ? now + secondsPerDay * 100 - start : now - start;
}

int64_t secondsBetween(int32_t start, int32_t now) {
    return now < start ? int64_t(now) + secondsPerDay - start : int64_t(now) - start;
}

int64_t secondsSince(int32_t start) { return secondsBetween(start, secondsSinceMidnight()); }

bool elapsedAtLeast(int32_t start, uint16_t limit) { return secondsSince(start) >= limit; }

// The distance moved on the clock, as DOS programs measure it: across
// midnight it counts as moved.
void waitSeconds(double duration) {
    int32_t start = secondsSinceMidnight();
    while (std::abs(secondsSinceMidnight() - start) < duration) {
    }
}
