// The clock and the carrier watch.
#include "doorio/clock.h"

#include <cstdlib>

#include "callcontrol/callrecord.h"
#include "callcontrol/startup.h"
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

bool carrierPresent() {
    // A port without a known address has no UART to ask; no other
    // hardware's ports are read for it, and it counts as no carrier.
    uint16_t base = comBaseAddress(callInfo.comPort);
    if (base == 0) return false;
    return (portIn(base + regMsr) & msrDcd) != 0;
}

bool checkCarrier() {
    if (callInfo.remoteActive && !carrierPresent()) halt(exitToHost);
    return true;
}
