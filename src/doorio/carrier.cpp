// The carrier watch: the modem status register of the caller's port, read
// straight from the UART, so that it works whether or not the driver has
// the port open.
#include "doorio/carrier.h"

#include "base/callinfo.h"
#include "base/exitcode.h"
#include "platform/pc.h"

bool carrierPresent() {
    // A port without a known address has no UART to ask; no other
    // hardware's ports are read for it, and it counts as no carrier.
    uint16_t base = comBaseAddress(callInfo.comPort);
    if (base == 0) return false;
    return (portIn(base + regMsr) & msrDcd) != 0;
}

bool checkCarrier() {
    if (callInfo.remoteActive && !carrierPresent()) {
        programLog("carrier lost: the caller hung up or the line dropped");
        halt(exitToHost);
    }
    return true;
}
