// Key input: one busy loop over the local keyboard (first) and the port's
// receive ring, with the inactivity clock and the sysop keys.
//
// A caller's terminal sends its cursor, editing and function keys as
// control sequences: CSI (Esc [, parameters, a final byte) and SS3 (Esc O
// and one byte, after parameters on some terminals). Each is taken from the
// ring whole and read as one key, 0, which no prompt takes, as the
// console's extended keys are. Any other byte after an Esc is a key of its
// own, as the caller typed it (a letter after the Esc key is a letter), and
// an Esc with nothing after it for a moment is the Esc key itself.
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

constexpr uint8_t esc = 27;
// How long the rest of a key's sequence may take to follow its Esc: more
// than a character time at 110 bit/s (91 ms) and than the least TCP
// retransmission time (200 ms), so a sequence split on the way stays one
// key. An Esc that nothing follows costs the caller this long.
constexpr int sequencePauseMs = 250;
constexpr int sequenceStepMs = 5;
// No terminal's key is longer; a longer run is cut off here, and what
// follows is read as typed.
constexpr int sequenceBytesAtMost = 32;

// Waits on the machine's clock, up to the pause, until count bytes wait in
// the ring.
bool bytesFollow(uint16_t count) {
    for (int waited = 0; ComCharsWaiting() < count; waited += sequenceStepMs) {
        if (waited >= sequencePauseMs) return false;
        conDelay(sequenceStepMs);
    }
    return true;
}

// The next byte, when it follows in time and is in the range; a byte out
// of range stays in the ring, a key of its own.
bool takeIf(uint8_t low, uint8_t high, uint8_t* byte) {
    if (!bytesFollow(1)) return false;
    uint8_t b = ComPeekChar();
    if (b < low || b > high) return false;
    *byte = ComReadChar();
    return true;
}

// What may follow CSI: parameter and intermediate bytes (20h-3Fh) and final
// bytes (40h-7Eh). What may follow SS3: parameters (30h-3Fh) and the key's
// final byte.
constexpr uint8_t csiLowest = 0x20, ss3Lowest = 0x30, sequenceHighest = 0x7E;

// After Esc [: parameter and intermediate bytes up to a final byte. The
// Linux console's F1-F5 are Esc [ [ and a letter; rxvt ends its shifted
// keys with a $.
void skipCsi() {
    uint8_t b = 0;
    for (int n = 0; n < sequenceBytesAtMost && takeIf(csiLowest, sequenceHighest, &b); n++) {
        if (b < 0x40 && b != '$') continue;
        if (b == '[' && n == 0) takeIf(csiLowest, sequenceHighest, &b);
        return;
    }
}

// After Esc O: the key's byte, after parameters on some terminals.
void skipSs3() {
    uint8_t b = 0;
    for (int n = 0; n < sequenceBytesAtMost && takeIf(ss3Lowest, sequenceHighest, &b); n++)
        if (b > 0x3F) return;
}

// Whether the byte after Esc and an introducer ([ or O) is one of that
// sequence's own.
bool opensSequence(uint8_t introducer, uint8_t next) {
    uint8_t lowest = introducer == '[' ? csiLowest : ss3Lowest;
    return next >= lowest && next <= sequenceHighest;
}

// A key that began with Esc. Only Esc [ and Esc O that one of the
// sequence's own bytes follows in time begin a terminal's key, which is
// taken whole (or as far as it came) and gives 0. Esc and any other byte
// are two keys, as typed: the byte stays in the ring. So are Esc and an
// introducer that nothing of a sequence follows (Esc, then the letter O).
uint8_t afterEsc() {
    if (!bytesFollow(1)) return esc;
    uint8_t introducer = ComPeekChar();
    if (introducer != '[' && introducer != 'O') return esc;
    if (!bytesFollow(2) || !opensSequence(introducer, ComPeekChar(1))) return esc;
    ComReadChar();
    if (introducer == '[') skipCsi();
    else skipSs3();
    return 0;
}

int32_t secondsWaited(int32_t start) {
    return static_cast<int32_t>(secondsSince(start));
}

// Local keys the send watch took from the keyboard while it looked for
// the sysop keys, in the order typed (an extended key as 0 and its scan
// code): they are read before the keyboard's own.
struct HeldKeys {
    uint8_t codes[16];
    int count;
};
HeldKeys held;

bool isSysopKey(uint8_t scan) {
    return scan == scanShiftF1 || (scan == scanShiftF9 && callInfo.remoteActive);
}

// With output stopped, the lines a sysop key writes first are left out:
// they would only wait behind the rest.
void sysopKey(uint8_t scan, bool outputStopped = false) {
    if (scan == scanShiftF1) {
        programLog("the sysop sent the caller back (Shift+F1)");
        if (callInfo.remoteActive && !outputStopped) {
            doorNewLine();
            doorNewLine();
            doorWriteLine(Text255("Your Sysop is returning you to MOSSGATE!"));
        }
        halt(exitSysopReturn);
    }
    if (scan == scanShiftF9 && callInfo.remoteActive) {
        programLog("the sysop hung up on the caller (Shift+F9)");
        if (!outputStopped) doorNewLine();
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

// While output waits for a line that takes no byte, the sysop keys act at
// once; any other key is held for the next read.
void lookForSysopKeys() {
    while (held.count + 2 <= static_cast<int>(sizeof held.codes) && conKeyPressed()) {
        uint8_t key = conReadKey();
        uint8_t scan = key == 0 ? conReadKey() : 0;
        if (key == 0 && isSysopKey(scan)) {
            sysopKey(scan, true);
            continue;
        }
        held.codes[held.count++] = key;
        if (key == 0) held.codes[held.count++] = scan;
    }
}

// A cut-off in the middle of output that cannot go out leaves out the
// new line: it would only wait behind the rest. A modem that keeps the
// carrier is hung up on again at every pass, but the log tells of the
// cut-off once: a line every few seconds would fill it for as long as the
// modem holds on.
void cutOff(bool outputStopped) {
    static bool logged = false;
    if (!logged) programLog("no key for three minutes: the caller is cut off");
    logged = true;
    if (!outputStopped) doorNewLine();
    if (callInfo.remoteActive) hangUp();
    else halt(exitSysopReturn);
}
}  // namespace

bool localKeyWaiting() { return held.count > 0 || conKeyPressed(); }

uint8_t readLocalKey() {
    if (held.count == 0) return conReadKey();
    uint8_t key = held.codes[0];
    held.count--;
    for (int i = 0; i < held.count; i++) held.codes[i] = held.codes[i + 1];
    return key;
}

uint8_t waitKey() {
    bool warned = false;
    int32_t start = secondsSinceMidnight();
    for (;;) {
        if (localKeyWaiting()) {
            uint8_t key = readLocalKey();
            if (key != 0) return key;
            sysopKey(readLocalKey());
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

void watchSendWait(int32_t waitBegan, bool forTransmitter) {
    if (forTransmitter) lookForSysopKeys();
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
    held.count = 0;
    while (conKeyPressed()) conReadKey();
    if (callInfo.remoteActive) ComPurgeInput();
}

uint8_t readPortChar() {
    if (!ComCharReady()) return 0;
    uint8_t b = ComReadChar();
    return b == esc ? afterEsc() : b;
}
