// A PC whose clock is the host's monotonic clock and whose waits sleep for
// real, for tests where processes race each other in real time (appends
// from many nodes under the file lock): a lock's holder needs real time to
// let go, which a virtual clock that jumps would never give it.
#pragma once

#include <poll.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>

#include "platform/machine/machine.h"

struct RealClockMachine final : Machine {
    int64_t baseMs = 0;  // what the clock reads at the moment startMs was taken
    int64_t startMs = monotonic();

    static int64_t monotonic() {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
    }
    int64_t nowMs() override { return baseMs + monotonic() - startMs; }
    void pump() override {}
    void idle(int64_t untilMs) override {
        int64_t left = untilMs - nowMs();
        if (left > 0) poll(nullptr, 0, static_cast<int>(left));
    }
    [[noreturn]] void finish(int) override { std::abort(); }
};
