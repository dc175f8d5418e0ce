// A bare PC for the serial hardware's tests: a virtual clock that moves
// only when the test moves it, no keys, and the cards' real descriptors
// (sockets, pseudo-terminals) waited on for real when a test waits.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/dos/screen.h"

struct ClockMachine final : Machine {
    int64_t now = 1000000;
    // 0: the devices are brought up to date at every touch point. More:
    // as on the host, only once that much time has passed (and after each
    // wait), so what a card shows between those comes from its own state.
    int64_t pumpEveryUs = 0;
    int64_t nowMs() override { return now; }
    int64_t pumpIntervalUs() override { return pumpEveryUs; }
    void pump() override { machineServiceSources(now * 1000); }
    // Time stands still: the test decides when it moves.
    void idle(int64_t) override { pump(); }
    [[noreturn]] void finish(int exitCode) override;
};

// Installs a ClockMachine with no cards fitted and the interrupt
// controllers at power-on; puts the machine before it back afterwards.
class SerialHardwareTest : public ::testing::Test {
protected:
    ClockMachine pc;
    ScreenModel screen{};

    void SetUp() override;
    void TearDown() override;

    // Moves the clock on and lets the devices catch up (a touch point).
    void advance(int64_t ms);
    // Waits as the machine does (the lines send what they gathered and
    // read what came) until done() holds, for at most two seconds of real
    // time. The clock does not move. Returns done().
    bool waitFor(const std::function<bool()>& done);
    // One such wait that does not block: gathered output goes out, and
    // what has arrived is read.
    void pause();

    // Reads what arrives on the far end of a line (a caller's socket, a
    // pseudo-terminal's master) until want bytes came, letting the machine
    // wait in between so the line sends what it gathered.
    std::string farEndGets(int fd, size_t want);

    // A card's registers through the I/O ports.
    static uint16_t base(int com);
    uint8_t in(int com, int offset) { return portIn(static_cast<uint16_t>(base(com) + offset)); }
    void out(int com, int offset, uint8_t value) { portOut(static_cast<uint16_t>(base(com) + offset), value); }
    // The bytes waiting in a card's receiver, read until data ready clears
    // (or max came).
    std::string received(int com, size_t max = 100000);

private:
    Machine* before_ = nullptr;
    ScreenModel* beforeScreen_ = nullptr;
};
