// The carrier watch: which port it reads, and the ending it makes.
#include "doorio/carrier.h"

#include <gtest/gtest.h>

#include "base/callinfo.h"
#include "platform/sim/sim.h"
#include "testing/door_test.h"

namespace {

class Carrier : public DoorTest {};

TEST_F(Carrier, TheCarrierIsNotLookedAtInALocalCall) {
    callInfo.remoteActive = false;
    callInfo.comPort = 9;  // no UART: a read would find no carrier
    EXPECT_TRUE(checkCarrier());
}

TEST_F(Carrier, APortWithoutAnAddressHasNoCarrier) {
    callInfo.comPort = 5;
    EXPECT_FALSE(carrierPresent());
    callInfo.remoteActive = true;
    EXPECT_EQ(simCatchHalt([] { checkCarrier(); }), 0);
}

}  // namespace
