// I/O ports, the processor's interrupt flag and the interrupt vector table.
// The bus holds the two interrupt controllers and the serial cards; a port
// no device answers reads FFh. While the interrupt flag is set, interrupts
// are delivered at the points where the program touches the platform, and
// right after a port write or the flag being set, which may let a waiting
// request through. One handler runs at a time and never inside another: it
// runs with the flag clear, and the flag is set again when it returns.
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/hardware/pic.h"
#include "platform/hardware/ports.h"
#include "platform/hardware/serial_hw.h"

namespace {

struct Interrupts {
    InterruptHandler vectors[256];  // nullptr: the BIOS's own handler
    bool flag = true;               // the processor's interrupt flag
    bool inHandler = false;
};

Interrupts cpu;
PortWatch portWatch = nullptr;

// What a BIOS leaves on the hardware interrupt vectors: end the interrupt
// at the controllers and return.
void biosMasterIrq() { portOut(picMasterCommand, picEndOfInterrupt); }
void biosSlaveIrq() {
    portOut(picSlaveCommand, picEndOfInterrupt);
    portOut(picMasterCommand, picEndOfInterrupt);
}
// IRQ 9 is the bus line that was IRQ 2 on the PC: the AT BIOS ends it at
// the slave and passes it on as INT 0Ah, where software for IRQ 2 hooks
// it and ends it at the master.
void biosIrq9() {
    portOut(picSlaveCommand, picEndOfInterrupt);
    dosGetVector(0x0A)();
}
void biosReturn() {}

InterruptHandler biosHandler(uint8_t vector) {
    if (vector == 0x71) return biosIrq9;
    if (vector >= 0x08 && vector <= 0x0F) return biosMasterIrq;
    if (vector >= 0x70 && vector <= 0x77) return biosSlaveIrq;
    return biosReturn;
}

// Restores the flag and the handler mark even when a handler ends the
// program through an exception (the simulated machine's halt).
struct HandlerScope {
    HandlerScope() {
        cpu.inHandler = true;
        cpu.flag = false;
    }
    ~HandlerScope() {
        cpu.flag = true;
        cpu.inHandler = false;
    }
};

// A handler that leaves its device's request standing cannot make the
// controllers deliver again (the request is an edge), so this ends.
constexpr int maxDeliveriesPerTouch = 64;

void deliverInterrupts() {
    if (!cpu.flag || cpu.inHandler) return;
    for (int i = 0; i < maxDeliveriesPerTouch; i++) {
        int vector = picPendingVector();
        if (vector < 0) return;
        picAcknowledge();
        InterruptHandler handler = dosGetVector(static_cast<uint8_t>(vector));
        HandlerScope scope;
        handler();
    }
}

// A read that found nothing lets a polling program idle; a handler's own
// polling never does.
void accountRead(uint16_t port, bool quiet) {
    if (!quiet) platformLineActivity();
    else if (!cpu.inHandler) platformIdlePoll(port);
}

// After every write: the program is busy, and at the end of the
// instruction, as a processor takes them, an interrupt the write let
// through is delivered (only an unmasked request can be taken).
void portOutDone() {
    platformLineActivity();
    if (platformRequestWaiting) deliverInterrupts();
}

}  // namespace

void interruptsReset() {
    cpu = Interrupts{};
    portWatch = nullptr;
    platformInterruptHook = deliverInterrupts;
}

void portSetWatch(PortWatch watch) { portWatch = watch; }

void hardwareReset() {
    serialHardwareReset();
    picReset();
    interruptsReset();
}

// The general ways of a port access; kept out of line so that the quick
// answers a sending program gets on every byte stay small enough to be
// taken in at the place of the access.
[[gnu::noinline]] uint8_t portInGeneral(uint16_t port) {
    uint8_t value = 0xFF;
    bool quiet = true;
    if (picOwnsPort(port)) {
        value = picRead(port);
    } else {
        serialPortRead(port, &value, &quiet);
    }
    if (portWatch) portWatch(port, &value, false);
    accountRead(port, quiet);
    return value;
}

[[gnu::noinline]] void portOutGeneral(uint16_t port, uint8_t value) {
    if (portWatch) portWatch(port, &value, true);
    if (picOwnsPort(port)) picWrite(port, value);
    else serialPortWrite(port, value);
    portOutDone();
}

uint8_t portIn(uint16_t port) {
    platformTouch();
    uint8_t value;
    if (portWatch || !serialQuietStatusRead(port, &value)) return portInGeneral(port);
    accountRead(port, true);
    return value;
}

void portOut(uint16_t port, uint8_t value) {
    platformTouch();
    if (portWatch || !serialPlainSend(port, value)) return portOutGeneral(port, value);
    portOutDone();
}

int portSendRun(uint16_t base, int msrReads, uint8_t msrBits, int touchesAfter, const uint8_t* bytes, int count) {
    // DOS's entries after each byte would end the program at a Ctrl-C
    // waiting at the keyboard, with only the first byte sent.
    if (!platformRunsAllowed || portWatch || platformRequestWaiting || platformPendingSignal ||
        !platformIdleWatchLets(msrReads + 1) || (touchesAfter > 0 && keyboardPeekCode() == 3))
        return 0;
    const int accesses = msrReads + 2, touchesEach = accesses + touchesAfter;
    int sent = 0;
    while (sent < count) {
        // What the count-down would stand at before the next byte, the
        // caller's entries after the bytes sent so far taken off too.
        int left = platformTouchesLeft - sent * touchesAfter;
        int most = (left - 1) / touchesEach;  // bytes whose every touch only counts down
        bool readAfter = false;
        if (most == 0) {
            // One of the next byte's touch points reads the clock. At one of
            // its accesses, the byte goes with the new reading; among the
            // caller's entries after it, with the one before.
            if (!serialQuietSendReady(base, msrReads, msrBits)) break;
            if (left <= accesses) {
                if (left < 1 || !platformReadClockAhead()) break;
                continue;
            }
            most = 1;
            readAfter = true;
        }
        if (most > count - sent) most = count - sent;
        int n = serialQuietSendRun(base, msrReads, msrBits, bytes + sent, most);
        platformTouchesLeft -= n * accesses;
        sent += n;
        if (n < most || (readAfter && !platformReadClockAhead())) break;
    }
    if (sent > 0) platformQuietPollsDone(sent * (msrReads + 1));  // none sent: nothing done
    return sent;
}

void cpuDisableInterrupts() { cpu.flag = false; }

void cpuEnableInterrupts() {
    cpu.flag = true;
    deliverInterrupts();
}

InterruptHandler dosGetVector(uint8_t vector) {
    InterruptHandler h = cpu.vectors[vector];
    return h ? h : biosHandler(vector);
}

void dosSetVector(uint8_t vector, InterruptHandler handler) { cpu.vectors[vector] = handler; }
