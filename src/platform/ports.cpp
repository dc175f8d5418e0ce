// I/O ports and the processor's interrupt flag. No card is fitted yet:
// every port reads as an empty PC bus does (FFh) and writes go nowhere.
#include "platform/machine.h"
#include "platform/pc.h"

namespace {
InterruptHandler vectors[256];
bool interruptsEnabled = true;
}  // namespace

uint8_t portIn(uint16_t) {
    platformTouch();
    platformIdlePoll();
    return 0xFF;
}

void portOut(uint16_t, uint8_t) {
    platformTouch();
    platformActivity();
}

void cpuDisableInterrupts() { interruptsEnabled = false; }
void cpuEnableInterrupts() { interruptsEnabled = true; }
InterruptHandler dosGetVector(uint8_t vector) { return vectors[vector]; }
void dosSetVector(uint8_t vector, InterruptHandler handler) { vectors[vector] = handler; }
