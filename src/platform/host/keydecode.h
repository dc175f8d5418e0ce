// Turns the bytes a terminal sends for keys into PC BIOS keys: ordinary
// characters (UTF-8 taken back to code page 437), and the escape
// sequences of function, cursor and editing keys as extended keys. The
// decoder is fed bytes with the time they arrived, so a lone Esc can be
// told from the start of a sequence by a short pause after it.
#pragma once

#include <cstdint>

#include "platform/charset/utf8.h"

struct DecodedKey {
    uint8_t code;  // 0 for an extended key
    uint8_t scan;  // the extended key's scan code; 0 for ordinary keys
    bool operator==(const DecodedKey&) const = default;
};

class KeyDecoder {
public:
    // Most keys one call can give: a lone Esc that timed out, an Esc that
    // a control character cut short, and the key of the byte itself.
    static constexpr int maxKeysPerCall = 4;
    // An Esc followed by nothing for this long is the Esc key.
    static constexpr int64_t escTimeoutMs = 100;

    // Knows xterm's common sequences from the start.
    KeyDecoder();
    // Teaches a sequence (from the terminal's description); one that is
    // known already gets the new key. Only sequences that start with Esc
    // are taken.
    void addSequence(const char* bytes, uint8_t code, uint8_t scan);
    // One byte that arrived at nowMs; returns how many keys were written.
    int feed(uint8_t byte, int64_t nowMs, DecodedKey out[maxKeysPerCall]);
    // Time passing without input: ends a sequence that stopped short.
    int tick(int64_t nowMs, DecodedKey out[maxKeysPerCall]);
    // When tick has something to end; INT64_MAX when nothing is pending.
    int64_t deadline() const;

private:
    static constexpr int maxSequenceLength = 16;
    static constexpr int maxSequences = 160;
    struct Sequence {
        uint8_t bytes[maxSequenceLength];
        uint8_t length, code, scan;
    };

    void addXtermForms();
    void addExtended(const char* bytes, uint8_t scan) { addSequence(bytes, 0, scan); }
    int feedSequence(uint8_t byte, DecodedKey* out);
    int feedOrdinary(uint8_t byte, DecodedKey* out);
    int feedUtf8(uint8_t byte, DecodedKey* out);
    const Sequence* exactMatch() const;
    bool prefixOfKnown() const;
    bool sequenceComplete() const;

    Sequence known[maxSequences];
    int knownCount = 0;
    // The escape sequence being received (it starts with Esc).
    uint8_t pending[maxSequenceLength];
    int pendingLength = 0;  // may pass maxSequenceLength; the rest is not kept
    uint8_t lastByte = 0;
    int64_t lastMs = 0;
    // The UTF-8 character being received.
    Utf8Reader utf8;
};
