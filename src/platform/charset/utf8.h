// UTF-8 read a byte at a time, for text that comes in pieces (keys typed
// at a terminal, a caller's bytes): the one reader of the program.
#pragma once

#include <cstdint>

struct Utf8Reader {
    // Takes one byte; true when it ends a character, given in *out. A byte
    // that cannot go on with the character begun ends that character
    // unread and is read afresh; stray continuation bytes, invalid leads,
    // overlong forms and surrogates give nothing.
    bool feed(uint8_t byte, char32_t* out);
    // A character has begun and not yet ended.
    bool midCharacter() const { return needed > 0; }
    void reset() { needed = 0; }

    char32_t value = 0;
    int needed = 0, length = 0;
};
