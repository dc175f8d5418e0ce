// Test support: the fixture of the in-process door tests. Each case starts
// on the one long-lived simulated PC, fresh, with every door module as at
// program start (the same reset the program makes first); a fixture adds
// only what its cases have in common beyond that.
#pragma once

#include <gtest/gtest.h>

#include "platform/sim/sim.h"
#include "startup/startup.h"

class DoorTest : public ::testing::Test {
protected:
    SimState& state = simFreshState();
    void SetUp() override { resetDoor(); }
    // The PC and the door as at the start of a case again, for a case that
    // runs a table of rounds.
    void restart() {
        simFreshState();
        SetUp();
    }
};
