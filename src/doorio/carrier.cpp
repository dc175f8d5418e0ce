// The carrier watch: the modem status register of the caller's port, read
// straight from the UART, so that it works whether or not the driver has
// the port open.
#include "doorio/carrier.h"

#include "base/callinfo.h"
#include "base/exitcode.h"
#include "platform/pc.h"

namespace {
constexpr uint8_t msrCarrierDetect = 0x80;
constexpr uint16_t msrOffset = 6;

// UART base addresses of COM1-COM4.
uint16_t uartBase(uint8_t port) {
    static const uint16_t bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    return (port >= 1 && port <= 4) ? bases[port - 1] : 0;
}
}  // namespace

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
