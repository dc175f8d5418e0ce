// The one clock, its waits and its date and time texts, on the simulated
// PC's virtual clock.
#include "base/clock.h"

#include <gtest/gtest.h>

#include "platform/sim/sim.h"

namespace {

class Clock : public ::testing::Test {
protected:
    SimState& state = simFreshState();
    void setTime(int h, int m, int s, int ms = 0) {
        state.nowMs = simTimeMs(2026, 12, 22, h, m, s) + ms;
        // The limit moves along with the clock and stays one hour ahead of the time just set.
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
    // The start is 86395 and the clock now reads 2, so 2 + 86400 - 86395 = 7 seconds have passed:
    // a limit of 7 is met and 8 is not.
    EXPECT_TRUE(elapsedAtLeast(start, 7));
    EXPECT_FALSE(elapsedAtLeast(start, 8));
    EXPECT_EQ(hundredthsBetween(startHundredths, hundredthsSinceMidnight()), 201);
}

TEST_F(Clock, WaitsEndAtClockTicks) {
    // 0.3 s started just before a tick ends at that tick.
    setTime(10, 0, 0, 950);
    int64_t t0 = state.nowMs;
    // Only whole seconds are compared: a move of 0 is less than 0.3, and the tick 50 ms later
    // makes it 1.
    waitSeconds(0.3);
    EXPECT_NEAR(elapsedSince(t0), 0.05, 0.001);
    // 2.0 s started just after a tick lasts nearly two seconds.
    setTime(10, 0, 0, 10);
    t0 = state.nowMs;
    waitSeconds(2.0);
    // The start reads as 10:00:00 although 10 ms of that second are gone, so the tick to 10:00:02
    // comes after 1.99 s.
    EXPECT_NEAR(elapsedSince(t0), 1.99, 0.001);
}

TEST_F(Clock, AWaitIntoMidnightEndsAtOnce) {
    setTime(23, 59, 59, 500);
    int64_t t0 = state.nowMs;
    // At midnight the reading drops from 86399 to 0, a distance far above 2, so the wait ends
    // after half a second.
    waitSeconds(2.0);
    EXPECT_NEAR(elapsedSince(t0), 0.5, 0.001);
}

TEST_F(Clock, DateAndTimeTextsHaveTwoDigitsEach) {
    struct Case {
        int y, mo, d, h, mi;
        const char *date, *time;
    } cases[] = {
        {1996, 3, 7, 14, 5, "03-07-96", "14:05"}, {1999, 12, 31, 23, 59, "12-31-99", "23:59"},
        {2000, 1, 5, 0, 7, "01-05-00", "00:07"},  {2024, 1, 5, 9, 5, "01-05-24", "09:05"},
    };
    for (const Case& c : cases) {
        state.nowMs = simTimeMs(c.y, c.mo, c.d, c.h, c.mi, 30);
        EXPECT_STREQ(dateText().c_str(), c.date);
        EXPECT_STREQ(timeText().c_str(), c.time);
    }
    EXPECT_STREQ(twoDigits("7").c_str(), "07");
    // The padding repeats until two characters are there, so an empty text gets two zeros, while a
    // longer one is neither padded nor cut.
    EXPECT_STREQ(twoDigits("").c_str(), "00");
    EXPECT_STREQ(twoDigits("42").c_str(), "42");
    EXPECT_STREQ(twoDigits("123").c_str(), "123");
}

}  // namespace
