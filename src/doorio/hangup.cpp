// The hang-up: DTR dropped for half a second; if the modem keeps the line,
// the line is let go quiet, and up to twice the modem is brought to command
// mode with three SOH characters (a guard time before them) and told "ATH".
#include "doorio/hangup.h"

#include "base/clock.h"
#include "doorio/carrier.h"
#include "doorio/input.h"
#include "doorio/output.h"
#include "platform/pc.h"
#include "serial/com.h"

namespace {
constexpr char escapeChar = 1;  // SOH, not the plus sign
constexpr int attemptsAtMost = 2;

// Purges until no character arrives during a 50 ms pause, or 5 seconds.
void letLineGoQuiet() {
    int32_t start = secondsSinceMidnight();
    while (ComRxHead() != 0 && !elapsedAtLeast(start, 5)) {
        ComPurgeInput();
        ComPurgeOutput();
        conDelay(50);
    }
}

void sendEscape() {
    Text255 escape;
    escape += escapeChar;
    modemWrite(escape);
    conDelay(10);
    modemWrite(escape);
    conDelay(10);
    modemWrite(escape);
}

// The modem's numeric "0" (OK), consumed one character per pass; at most
// two seconds of the clock.
void awaitModemReply() {
    int32_t start = secondsSinceMidnight();
    for (;;) {
        if (readPortChar() == '0') return;
        if (clockMovedAtLeast(start, 2)) return;
        waitSeconds(0.8);
    }
}
}  // namespace

void hangUp() {
    if (carrierPresent()) ComPulseDtr();
    conDelay(200);
    if (!carrierPresent()) return;
    letLineGoQuiet();
    conDelay(100);
    for (int attempts = 0; attempts < attemptsAtMost; attempts++) {
        if (!carrierPresent()) return;
        waitSeconds(2.0);
        ComPurgeInput();
        sendEscape();
        awaitModemReply();
        modemCommand(Text255("ATH"));
        waitSeconds(0.3);
    }
}
