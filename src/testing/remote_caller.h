// Test support: a remote caller on COM1 for in-process tests. (Runs of the
// whole program put their caller on the line with SimScenario::modem.)
#pragma once

#include "base/callinfo.h"
#include "platform/hardware/ports.h"
#include "platform/hardware/serial_hw.h"
#include "platform/testing/sim_modem.h"
#include "serial/com.h"

// In-process: the modem on COM1 and the port opened for a caller at 2400,
// on the card's own IRQ (the driver's default, whatever a test's node
// record says).
inline void connectRemoteCaller(SimModem* modem, SimModemKind kind = SimModemKind::dropsOnDtr) {
    simModemInit(modem, kind);
    hardwareReset();
    serialCardFit(1, modem);
    ComInit();
    callInfo.comPort = 1;
    callInfo.baudRate = 2400;
    callInfo.useConnectSpeed = true;
    callInfo.localLogin = false;
    ComSetUp(callInfo.comPort, portSpeedForCall(), nullptr);
    callInfo.remoteActive = true;
}
