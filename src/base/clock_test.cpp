// The one clock and its waits, on the simulated PC's virtual clock.
#include "base/clock.h"

#include <gtest/gtest.h>

#include "platform/sim/sim.h"

namespace {

class Clock : public ::testing::Test {
protected:
    SimState& state = simFreshState();
    void setTime(int h, int m, int s, int ms = 0) {
        state.nowMs = simTimeMs(2026, 12, 22, h, m, s) + ms;
        state.limitMs = state.nowMs + 3600 * 1000;
    }
    double elapsedSince(int64_t startMs) const { return (state.nowMs - startMs) / 1000.0; }
};

TEST_F(Clock, SecondsSinceMidnightIgnoresHundredths) {
    setTime(13, 5, 9, 990);
    EXPECT_EQ(secondsSinceMidnight(), 13 * 3600 + 5 * 60 + 9);
    setTime(0, 0, 0);
    EXPECT_EQ(secondsSinceMidnight(), 0);
}

TEST_F(Clock, ElapsedCountsAcrossMidnight) {
    setTime(23, 59, 55);
    int32_t start = secondsSinceMidnight();
    setTime(23, 59, 59, 995);
    int32_t startHundredths = hundredthsSinceMidnight();
    state.nowMs = simTimeMs(2026, 12, 23, 0, 0, 2);
    EXPECT_TRUE(elapsedAtLeast(start, 7));
    EXPECT_FALSE(elapsedAtLeast(start, 8));
    EXPECT_EQ(hundredthsBetween(startHundredths, hundredthsSinceMidnight()), 201);
}

TEST_F(Clock, WaitsEndAtClockTicks) {
    // 0.3 s started just before a tick ends at that tick.
    setTime(10, 0, 0, 950);
    int64_t t0 = state.nowMs;
    waitSeconds(0.3);
    EXPECT_NEAR(elapsedSince(t0), 0.05, 0.001);
    // 2.0 s started just after a tick lasts nearly two seconds.
    setTime(10, 0, 0, 10);
    t0 = state.nowMs;
    waitSeconds(2.0);
    EXPECT_NEAR(elapsedSince(t0), 1.99, 0.001);
}

TEST_F(Clock, AWaitIntoMidnightEndsAtOnce) {
    setTime(23, 59, 59, 500);
    int64_t t0 = state.nowMs;
    waitSeconds(2.0);
    EXPECT_NEAR(elapsedSince(t0), 0.5, 0.001);
}

}  // namespace
