// Test support: the fixture of the serial driver's in-process tests. A
// door test whose serial cards are empty again, with a simulated modem for
// a case to put on a card (in static storage: it is large) and the moment
// the case began, for times said in seconds from it.
#pragma once

#include <cstdint>

#include "platform/hardware/ports.h"
#include "platform/hardware/serial_hw.h"
#include "platform/testing/sim_modem.h"
#include "testing/door_test.h"

class SerialTest : public DoorTest {
protected:
    SimModem& modem = storage();
    int64_t start = 0;

    void SetUp() override {
        DoorTest::SetUp();
        hardwareReset();
        simModemInit(&modem);
        start = state.nowMs;
    }
    int64_t ms(double seconds) const { return start + static_cast<int64_t>(seconds * 1000); }

private:
    static SimModem& storage() {
        static SimModem modem;
        return modem;
    }
};
