// The clock: DOS's time of day in whole seconds.
#include "base/clock.h"

#include <cstdlib>

#include "platform/pc.h"

namespace {
constexpr int32_t secondsPerDay = 86400;
}  // namespace

int32_t secondsSinceMidnight() {
    DosTime t = dosGetTime();
    return t.hour * 3600 + t.minute * 60 + t.second;
}

bool elapsedAtLeast(int32_t start, uint16_t limit) {
    int32_t now = secondsSinceMidnight();
    if (now < start) start -= secondsPerDay;
    return now - start >= limit;
}

void waitSeconds(double duration) {
    int32_t start = secondsSinceMidnight();
    while (std::abs(secondsSinceMidnight() - start) < duration) {
    }
}
