// The key decoder: a small state machine over the bytes of a terminal.
// Sequences are matched against a table of known ones while they arrive.
// One that can no longer become a known sequence is read to its end and
// dropped whole, so that none of its bytes are taken for typed characters.
// Its end follows the ECMA-48 rules: CSI runs to a final byte, SS3 takes
// one more byte, any other Esc pair is two bytes.
#include "platform/host/keydecode.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/charset/cp437.h"

namespace {
constexpr uint8_t esc = 0x1B;
constexpr uint8_t ctrlAtScan = 0x03;

// BIOS scan codes.
constexpr uint8_t scanF1 = 59, scanF11 = 133, scanF12 = 134;
constexpr uint8_t scanHome = 71, scanUp = 72, scanPgUp = 73, scanLeft = 75, scanRight = 77;
constexpr uint8_t scanEnd = 79, scanDown = 80, scanPgDn = 81, scanIns = 82, scanDel = 83;

// xterm's modifier parameters and where their F1-F10 start among the
// scan codes: Shift, Alt, Ctrl.
struct Modifier {
    int parameter;
    uint8_t firstScan;
};
constexpr Modifier modifiers[] = {{2, 84}, {3, 104}, {5, 94}};

// The numbers of F1-F10 in xterm's ESC [ n ~ form.
constexpr int tildeFunctionKeys[10] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21};

// Bytes that may stand inside an escape sequence; any other byte breaks it.
bool sequenceByte(uint8_t b) { return b >= 0x20 && b <= 0x7E; }
}  // namespace

KeyDecoder::KeyDecoder() { addXtermForms(); }

void KeyDecoder::addXtermForms() {
    char s[maxSequenceLength];
    // F1-F4 as SS3 P-S, modified as CSI 1 ; m P-S.
    for (int i = 0; i < 4; i++) {
        std::snprintf(s, sizeof s, "\x1bO%c", "PQRS"[i]);
        addExtended(s, static_cast<uint8_t>(scanF1 + i));
        for (const Modifier& m : modifiers) {
            std::snprintf(s, sizeof s, "\x1b[1;%d%c", m.parameter, "PQRS"[i]);
            addExtended(s, static_cast<uint8_t>(m.firstScan + i));
        }
    }
    // F1-F10 as CSI n ~, modified as CSI n ; m ~.
    for (int i = 0; i < 10; i++) {
        std::snprintf(s, sizeof s, "\x1b[%d~", tildeFunctionKeys[i]);
        addExtended(s, static_cast<uint8_t>(scanF1 + i));
        for (const Modifier& m : modifiers) {
            std::snprintf(s, sizeof s, "\x1b[%d;%d~", tildeFunctionKeys[i], m.parameter);
            addExtended(s, static_cast<uint8_t>(m.firstScan + i));
        }
    }
    addExtended("\x1b[23~", scanF11);
    addExtended("\x1b[24~", scanF12);
    // Cursor keys and Home/End, in normal (CSI) and application (SS3) mode.
    const char finals[] = "ABCDHF";
    const uint8_t cursorScans[] = {scanUp, scanDown, scanRight, scanLeft, scanHome, scanEnd};
    for (int i = 0; i < 6; i++) {
        for (char intro : {'[', 'O'}) {
            std::snprintf(s, sizeof s, "\x1b%c%c", intro, finals[i]);
            addExtended(s, cursorScans[i]);
        }
    }
    // The editing keypad as CSI n ~.
    const uint8_t editingScans[] = {scanHome, scanIns, scanDel, scanEnd, scanPgUp, scanPgDn};
    for (int i = 0; i < 6; i++) {
        std::snprintf(s, sizeof s, "\x1b[%d~", i + 1);
        addExtended(s, editingScans[i]);
    }
}

void KeyDecoder::addSequence(const char* bytes, uint8_t code, uint8_t scan) {
    size_t length = std::strlen(bytes);
    if (length < 2 || length > maxSequenceLength || static_cast<uint8_t>(bytes[0]) != esc) return;
    Sequence* target = nullptr;
    for (int i = 0; i < knownCount && !target; i++)
        if (known[i].length == length && std::memcmp(known[i].bytes, bytes, length) == 0) target = &known[i];
    if (!target) {
        if (knownCount == maxSequences) return;
        target = &known[knownCount++];
    }
    std::memcpy(target->bytes, bytes, length);
    target->length = static_cast<uint8_t>(length);
    target->code = code;
    target->scan = scan;
}

const KeyDecoder::Sequence* KeyDecoder::exactMatch() const {
    if (pendingLength > maxSequenceLength) return nullptr;
    for (int i = 0; i < knownCount; i++)
        if (known[i].length == pendingLength && std::memcmp(known[i].bytes, pending, pendingLength) == 0)
            return &known[i];
    return nullptr;
}

bool KeyDecoder::prefixOfKnown() const {
    if (pendingLength > maxSequenceLength) return false;
    for (int i = 0; i < knownCount; i++)
        if (known[i].length > pendingLength && std::memcmp(known[i].bytes, pending, pendingLength) == 0)
            return true;
    return false;
}

bool KeyDecoder::sequenceComplete() const {
    if (pendingLength < 2) return false;
    if (pending[1] == '[') return pendingLength > 2 && lastByte >= 0x40 && lastByte <= 0x7E;
    if (pending[1] == 'O') return pendingLength == 3;
    return true;
}

int KeyDecoder::feed(uint8_t byte, int64_t nowMs, DecodedKey out[maxKeysPerCall]) {
    int n = tick(nowMs, out);
    lastMs = nowMs;
    if (pendingLength > 0) return n + feedSequence(byte, out + n);
    return n + feedOrdinary(byte, out + n);
}

int KeyDecoder::feedSequence(uint8_t byte, DecodedKey* out) {
    if (!sequenceByte(byte)) {
        // Esc and then another key at once (Esc, Enter; Esc, Esc): the
        // first was the Esc key. A longer sequence cut short is dropped.
        int n = 0;
        if (pendingLength == 1) out[n++] = DecodedKey{esc, 0};
        pendingLength = 0;
        return n + feedOrdinary(byte, out + n);
    }
    if (pendingLength < maxSequenceLength) pending[pendingLength] = byte;
    pendingLength++;
    lastByte = byte;
    if (const Sequence* s = exactMatch()) {
        pendingLength = 0;
        out[0] = DecodedKey{s->code, s->scan};
        return 1;
    }
    if (!prefixOfKnown() && sequenceComplete()) pendingLength = 0;  // unknown: dropped whole
    return 0;
}

int KeyDecoder::feedOrdinary(uint8_t byte, DecodedKey* out) {
    if (byte >= 0x80 || utf8.midCharacter()) return feedUtf8(byte, out);
    if (byte == esc) {
        pending[0] = esc;
        pendingLength = 1;
        lastByte = esc;
        return 0;
    }
    // The terminal's Backspace sends DEL (or ^H); the PC's gives 08h.
    // NUL (Ctrl-@, Ctrl-Space) is the PC's Ctrl-@, an extended key with
    // scan code 03h: a zero key with a zero scan code exists on a PC only
    // for Ctrl-Break, which is a signal here, and a program that reads a
    // zero and then waits for the scan code would wait for a second key.
    if (byte == 0) out[0] = DecodedKey{0, ctrlAtScan};
    else out[0] = DecodedKey{static_cast<uint8_t>(byte == 0x7F ? 8 : byte), 0};
    return 1;
}

int KeyDecoder::feedUtf8(uint8_t byte, DecodedKey* out) {
    if (byte < 0x80) {  // a character cut short is dropped
        utf8.reset();
        return feedOrdinary(byte, out);
    }
    char32_t u;
    if (!utf8.feed(byte, &u)) return 0;
    int ch = unicodeToCp437(u);
    if (ch < 0) return 0;  // nothing on the PC to type
    out[0] = DecodedKey{static_cast<uint8_t>(ch), 0};
    return 1;
}

int KeyDecoder::tick(int64_t nowMs, DecodedKey out[maxKeysPerCall]) {
    if (pendingLength == 0 || nowMs < deadline()) return 0;
    int n = 0;
    if (pendingLength == 1) out[n++] = DecodedKey{esc, 0};  // Esc and nothing after it
    pendingLength = 0;  // a sequence that stopped short is dropped
    return n;
}

int64_t KeyDecoder::deadline() const { return pendingLength > 0 ? lastMs + escTimeoutMs : INT64_MAX; }
