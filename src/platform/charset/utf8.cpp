// The UTF-8 reader: a lead byte says how many continuation bytes follow.
#include "platform/charset/utf8.h"

bool Utf8Reader::feed(uint8_t byte, char32_t* out) {
    if (needed > 0 && (byte & 0xC0) == 0x80) {
        value = (value << 6) | (byte & 0x3F);
        if (--needed > 0) return false;
        static constexpr char32_t smallest[4] = {0, 0x80, 0x800, 0x10000};  // shorter forms are invalid
        if (value < smallest[length - 1] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return false;
        *out = value;
        return true;
    }
    needed = 0;  // a character cut short is dropped; this byte starts afresh
    if (byte < 0x80) {
        *out = byte;
        return true;
    }
    if (byte >= 0xC2 && byte <= 0xDF) needed = 1, value = byte & 0x1F;
    else if (byte >= 0xE0 && byte <= 0xEF) needed = 2, value = byte & 0x0F;
    else if (byte >= 0xF0 && byte <= 0xF4) needed = 3, value = byte & 0x07;
    length = needed + 1;  // a stray continuation or an invalid lead leaves needed 0: dropped
    return false;
}
