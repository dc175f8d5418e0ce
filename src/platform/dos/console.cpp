// The console's keyboard, its millisecond delay and the graphics-adapter
// test. Keys follow the PC BIOS: an extended key reads as 0 and then, at
// the next read, as its scan code.
#include "platform/machine/machine.h"
#include "platform/pc.h"

namespace {
struct ConsoleKeys {
    bool scanPending;  // the scan code of an extended key is the next read
    uint8_t scan;
};
ConsoleKeys keys;
}  // namespace

bool conKeyPressed() {
    platformTouch();
    if (keys.scanPending || keyboardWaiting()) return true;
    platformIdlePoll();
    return false;
}

uint8_t conReadKey() {
    if (keys.scanPending) {
        keys.scanPending = false;
        return keys.scan;
    }
    while (!conKeyPressed()) {
    }
    uint8_t code, scan;
    keyboardPop(&code, &scan);
    platformActivity();
    if (code == 0) {
        keys.scanPending = true;
        keys.scan = scan;
    }
    return code;
}

void conDelay(uint16_t milliseconds) {
    platformTouch();
    platformWaitUntil(machine()->nowMs() + milliseconds);
    platformLineActivity();
}

void detectGraphics(int* driver, int* mode) {
    if (machine()->graphicsAdapter()) {
        *driver = 9;  // VGA
        *mode = 2;
    } else {
        *driver = -2;  // no graphics hardware found
        *mode = 0;
    }
}
