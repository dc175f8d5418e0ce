// Polled transmission with CTS flow control, and DTR.
#include "platform/pc.h"
#include "serial/com_state.h"

namespace {
constexpr uint16_t ctsPollMs = 20;
constexpr int16_t firstBlockWait = 250;  // 5 s
constexpr int16_t firstStallWait = 50;   // 1 s
constexpr int16_t stallStep = 5;         // 100 ms
constexpr uint16_t dtrPulseMs = 500;

bool localKeyWaiting() { return conKeyPressed(); }

void discardLocalKeys() {
    while (conKeyPressed()) conReadKey();
}

}  // namespace

void ComSendString(const Text255& s) {
    if (s.empty()) return;
    ComSendBlock(reinterpret_cast<const uint8_t*>(s.data), s.length());
}

void ComSendBlock(const uint8_t* bytes, int16_t count) {
    for (int16_t i = 0; i < count; i++) {
        if (com.flowControl && (comRead(regMsr) & msrCts) == 0 && !ComWaitCts(firstBlockWait)) ComCtsStall();
        while ((comRead(regLsr) & lsrThrEmpty) == 0) {
        }
        comWrite(regData, bytes[i]);
    }
}

bool ComWaitCts(int16_t polls) {
    bool seen = false;
    for (int16_t n = 0; n < polls && !seen; n++) {
        if (comRead(regMsr) & msrCts) seen = true;
        conDelay(ctsPollMs);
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
