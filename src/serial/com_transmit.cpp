// Polled transmission with CTS flow control, and DTR.
#include "base/clock.h"
#include "platform/pc.h"
#include "serial/com_state.h"

namespace {
constexpr uint16_t ctsPollMs = 20;
constexpr int16_t firstBlockWait = 250;  // 5 s
constexpr int16_t firstStallWait = 50;   // 1 s
constexpr int16_t stallStep = 5;         // 100 ms
constexpr uint16_t dtrPulseMs = 500;
// A line that takes no byte for longer than this many character times
// takes none at all for now (see waitForTransmitter).
constexpr uint32_t stalledAfterCharacters = 4;

bool localKeyWaiting() { return conKeyPressed(); }

void discardLocalKeys() {
    while (conKeyPressed()) conReadKey();
}

// One poll of a byte's wait: the door's watch, unless the byte is one the
// watch itself sends. The local keys are the door's in the transmitter
// wait only; in a CTS wait they are the stall's.
void watchTheWait(bool forTransmitter) {
    if (!com.sendWatch || com.watching) return;
    com.watching = true;
    com.sendWatch(com.sendWaitBegan, forTransmitter);
    com.watching = false;
}

void beginWait() { com.sendWaitBegan = secondsSinceMidnight(); }

// The clock's hundredths a transmitter wait lasts before it counts as a
// line that takes nothing: more than stalledAfterCharacters character times
// of 10 bits, and one more, since the clock moves in whole hundredths.
int32_t stalledAfterHundredths() {
    uint32_t rate = ComLineRate(static_cast<uint16_t>(com.speed));
    return static_cast<int32_t>(1 + (stalledAfterCharacters * 10 * 100 + rate - 1) / rate);
}

// On the chip the transmitter is busy for a character time at most, and a
// line with bit times (paced, a serial device) keeps it busy that long for
// every byte. Once flow control is off, a line that cannot take the byte
// (a connection whose caller reads nothing) holds it busy for as long as
// CTS would have been low. A wait longer than a few character times is
// then watched as the CTS wait is; a shorter one is plain output.
void waitForTransmitter() {
    if (comRead(regLsr) & lsrThrEmpty) return;
    bool watched = !com.flowControl && !com.watching;
    if (!watched) {
        while ((comRead(regLsr) & lsrThrEmpty) == 0) {
        }
        return;
    }
    beginWait();
    int32_t began = hundredthsSinceMidnight();
    int32_t stalledAfter = stalledAfterHundredths();
    bool stalled = false;
    do {
        stalled = stalled || hundredthsBetween(began, hundredthsSinceMidnight()) >= stalledAfter;
        if (stalled) watchTheWait(true);
    } while ((comRead(regLsr) & lsrThrEmpty) == 0);
}
}  // namespace

void ComSendString(const Text255& s) {
    if (s.empty()) return;
    ComSendBlock(reinterpret_cast<const uint8_t*>(s.data), s.length());
}

void ComSendBlock(const uint8_t* bytes, int16_t count) {
    for (int16_t i = 0; i < count; i++) {
        if (com.flowControl && !com.watching && (comRead(regMsr) & msrCts) == 0) {
            beginWait();
            if (!ComWaitCts(firstBlockWait)) ComCtsStall();
        }
        waitForTransmitter();
        comWrite(regData, bytes[i]);
    }
}

int16_t ComSendRun(const uint8_t* bytes, int16_t count, uint16_t carrierBase, int touchesAfter) {
    if (com.base == 0 || (carrierBase != 0 && carrierBase != com.base)) return 0;
    // ComSendBlock's accesses for each byte that waits for nothing: the
    // caller's carrier read, the CTS read under flow control, LSR, THR.
    bool ctsRead = com.flowControl && !com.watching;
    int msrReads = (carrierBase ? 1 : 0) + (ctsRead ? 1 : 0);
    uint8_t msrBits = static_cast<uint8_t>((carrierBase ? msrDcd : 0) | (ctsRead ? msrCts : 0));
    return static_cast<int16_t>(portSendRun(com.base, msrReads, msrBits, touchesAfter, bytes, count));
}

void ComSetSendWatch(ComSendWatch watch) { com.sendWatch = watch; }

bool ComWaitCts(int16_t polls) {
    bool seen = false;
    for (int16_t n = 0; n < polls && !seen; n++) {
        if (comRead(regMsr) & msrCts) seen = true;
        conDelay(ctsPollMs);
        if (!seen) watchTheWait(false);
    }
    return seen;
}

// CTS that stays low: after a second more, wait in 100 ms steps until CTS
// comes, or something happens locally or on the line, which gives flow
// control up for the rest of the run.
void ComCtsStall() {
    if (!com.flowControl) return;
    com.flowControl = ComWaitCts(firstStallWait);
    if (com.flowControl) return;
    do com.flowControl = ComWaitCts(stallStep);
    while (!com.flowControl && !localKeyWaiting() && !ComCharReady());
    discardLocalKeys();
}

void ComSetDtr(uint8_t state) {
    uint8_t mcr = comRead(regMcr);
    if (state == 1) mcr |= mcrDtr;
    else if (state == 0) mcr &= ~mcrDtr;
    comWrite(regMcr, mcr);
}

void ComPulseDtr() {
    ComSetDtr(0);
    conDelay(dtrPulseMs);
    ComSetDtr(1);
}
