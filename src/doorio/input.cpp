// Key input: one busy loop over the local keyboard (first) and the port's
// receive ring, with the inactivity clock and the sysop keys.
#include "doorio/input.h"

#include "base/callinfo.h"
#include "base/clock.h"
#include "base/exitcode.h"
#include "base/helpers.h"
#include "doorio/carrier.h"
#include "doorio/hangup.h"
#include "doorio/output.h"
#include "platform/pc.h"
#include "serial/com.h"

namespace {
constexpr int32_t warnAfterSeconds = 120;
constexpr int32_t cutOffAfterSeconds = 180;

int32_t secondsWaited(int32_t start) {
    int32_t elapsed = secondsSinceMidnight() - start;
    return elapsed < 0 ? elapsed + 86400 : elapsed;
}

void sysopKey(uint8_t scan) {
    if (scan == scanShiftF1) {
        programLog("the sysop sent the caller back (Shift+F1)");
        if (callInfo.remoteActive) {
            doorNewLine();
            doorNewLine();
            doorWriteLine(Text255("Your Sysop is returning you to MOSSGATE!"));
        }
        halt(exitSysopReturn);
    }
    if (scan == scanShiftF9 && callInfo.remoteActive) {
        programLog("the sysop hung up on the caller (Shift+F9)");
        doorNewLine();
        hangUp();
    }
}

void warnOfInactivity() {
    Text255 line = doorOutput.currentLine;
    doorNewLine();
    doorWriteLine(Text255("You have another minute to do"));
    doorWriteLine(Text255("something or you will be logged off!"));
    doorWrite(line);
}

// A cut-off in the middle of output that cannot go out leaves out the
// new line: it would only wait behind the rest.
void cutOff(bool outputStopped) {
    programLog("no key for three minutes: the caller is cut off");
    if (!outputStopped) doorNewLine();
    if (callInfo.remoteActive) hangUp();
    else halt(exitSysopReturn);
}
}  // namespace

uint8_t waitKey() {
    bool warned = false;
    int32_t start = secondsSinceMidnight();
    for (;;) {
        if (conKeyPressed()) {
            uint8_t key = conReadKey();
            if (key != 0) return key;
            sysopKey(conReadKey());
            return 0;
        }
        if (callInfo.remoteActive && ComCharReady()) return readPortChar();
        if (secondsWaited(start) >= warnAfterSeconds && !warned && checkCarrier()) {
            warned = true;
            warnOfInactivity();
        }
        if (secondsWaited(start) >= cutOffAfterSeconds && checkCarrier()) cutOff(false);
        checkCarrier();
    }
}

void watchSendWait(int32_t waitBegan) {
    if (secondsWaited(waitBegan) >= cutOffAfterSeconds && checkCarrier()) cutOff(true);
    checkCarrier();
}

char waitForOneOf(const Text255& allowed) {
    Text255 keys = upperCase(allowed);
    for (;;) {
        char key = upperCaseChar(static_cast<char>(waitKey()));
        if (key != 0 && keys.contains(key)) return key;
        checkCarrier();
    }
}

void flushInput() {
    while (conKeyPressed()) conReadKey();
    if (callInfo.remoteActive) ComPurgeInput();
}

uint8_t readPortChar() { return ComCharReady() ? ComReadChar() : 0; }
