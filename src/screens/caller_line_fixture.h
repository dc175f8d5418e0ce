// Test support: a remote caller on COM1 whose received bytes the test can
// read, for runs through the whole program (the modem lives in memory
// shared with the run's child process) and for in-process tests.
#pragma once

#include <sys/mman.h>

#include <cstdlib>
#include <string>

#include "callcontrol/callrecord.h"
#include "platform/dos_paths.h"
#include "platform/serial_hw.h"
#include "platform/testing/sim_modem.h"
#include "platform/testing/sim_runner.h"
#include "serial/com.h"

struct SharedModem {
    SimModem* modem;
    SharedModem() {
        void* memory = mmap(nullptr, sizeof(SimModem), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        modem = static_cast<SimModem*>(memory);
        simModemInit(modem);
    }
    ~SharedModem() {
        modem->~SimModem();
        munmap(modem, sizeof(SimModem));
    }
    SharedModem(const SharedModem&) = delete;
    SharedModem& operator=(const SharedModem&) = delete;
    std::string received() const { return simModemSentText(modem); }
};

// The run's directory is drive C:, and the modem (when given) is on COM1.
inline SimScenario& onDriveC(SimScenario& s, SharedModem* line = nullptr) {
    std::string root = s.dir();
    SimModem* modem = line ? line->modem : nullptr;
    return s.beforeEntry([root, modem] {
        setenv("RORIDAVO_DRIVES", ("C=" + root).c_str(), 1);
        dosResetDriveMap();
        if (!modem) return;
        serialHardwareReset();
        serialCardFit(1, modem);
    });
}

// In-process: the modem on COM1 and the port opened for a caller at 2400.
inline void connectRemoteCaller(SimModem* modem) {
    simModemInit(modem);
    serialHardwareReset();
    serialCardFit(1, modem);
    ComInit();
    callInfo.comPort = 1;
    callInfo.baudRate = 2400;
    callInfo.useConnectSpeed = true;
    callInfo.localLogin = false;
    ComSetUp();
    callInfo.remoteActive = true;
}
