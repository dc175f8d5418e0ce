// The serial hardware's test machine.
#include "platform/testing/clock_machine.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/dos/runtime.h"
#include "platform/hardware/ports.h"
#include "platform/hardware/serial_hw.h"

void ClockMachine::finish(int exitCode) {
    std::fprintf(stderr, "halt(%d) on the serial test machine\n", exitCode);
    std::abort();
}

void SerialHardwareTest::SetUp() {
    before_ = machine();
    beforeScreen_ = screenModel();
    machineInstall(&pc);
    dosInstall(&screen);
    hardwareReset();
}

void SerialHardwareTest::TearDown() {
    hardwareReset();
    machineInstall(before_);  // nullptr too: nothing left pointing at this fixture
    dosInstall(beforeScreen_);
}

void SerialHardwareTest::advance(int64_t ms) {
    pc.now += ms;
    platformPumpSoon();
    platformTouch();
}

// After a wait the next touch point brings the devices up to date, as on
// the host.
void SerialHardwareTest::pause() {
    machineNextSourceEvent();  // the machine is about to wait
    platformPumpSoon();
    platformTouch();
}

bool SerialHardwareTest::waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 400; i++) {
        if (done()) return true;
        machineNextSourceEvent();  // the machine is about to wait
        pollfd fds[8];
        int n = 0;
        for (int s = 0; s < machineSourceCount(); s++) {
            IdleSource* source = machineSource(s);
            if (source->pollFd() >= 0) fds[n++] = pollfd{source->pollFd(), source->pollEvents(), 0};
        }
        poll(fds, n, 5);
        platformPumpSoon();
        platformTouch();
    }
    return done();
}

uint16_t SerialHardwareTest::base(int com) { return comBaseAddress(com); }

std::string SerialHardwareTest::received(int com, size_t max) {
    std::string bytes;
    while (bytes.size() < max && (in(com, regLsr) & lsrDataReady)) bytes += static_cast<char>(in(com, regData));
    return bytes;
}

std::string SerialHardwareTest::farEndGets(int fd, size_t want) {
    std::string got;
    for (int i = 0; i < 2000 && got.size() < want; i++) {
        pause();
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1) <= 0) continue;
        char buffer[65536];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, n);
    }
    return got;
}
