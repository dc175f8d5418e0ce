// The clock and the carrier watch.
#include "doorio/clock.h"

#include <cstdlib>

#include "callcontrol/callrecord.h"
#include "callcontrol/startup.h"
#include "platform/pc.h"

namespace {
constexpr int32_t secondsPerDay = 86400;
constexpr uint8_t msrCarrierDetect = 0x80;
constexpr uint16_t msrOffset = 6;

// UART base addresses of COM1-COM4.
uint16_t uartBase(uint8_t port) {
    static const uint16_t bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    return (port >= 1 && port <= 4) ? bases[port - 1] : 0;
}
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
    uint16_t base = uartBase(callInfo.comPort);
    if (base == 0) return false;
    return (portIn(base + msrOffset) & msrCarrierDetect) != 0;
}

bool checkCarrier() {
    if (callInfo.remoteActive && !carrierPresent()) halt(exitToHost);
    return true;
}
