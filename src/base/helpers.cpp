// Small text helpers shared by every module.
#include "base/helpers.h"

#include <cstring>

namespace {
bool parseDecimal(const char* p, const char* end, bool negative, int32_t* out) {
    // No digits at all is a failure, which covers the empty text and a sign standing alone.
    if (p == end) return false;
    int64_t v = 0;
    for (; p < end; p++) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        // One more than INT32_MAX may pass here because it is valid after a minus sign; the range
        // check after the loop refuses it without one. Stopping at once also keeps v from
        // overflowing on long digit runs.
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseHex(const char* p, const char* end, bool negative, int32_t* out) {
    if (p == end) return false;
    uint64_t v = 0;
    for (; p < end; p++) {
        int d = hexDigit(*p);
        if (d < 0) return false;
        v = v * 16 + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFull) return false;
    }
    uint32_t bits = static_cast<uint32_t>(v);
    // Hex digits are taken as a 32-bit pattern, so FFFFFFFF gives -1. Negating as unsigned wraps
    // without overflow: 10 with a minus becomes FFFFFFF0, which is -16.
    if (negative) bits = 0u - bits;
    *out = static_cast<int32_t>(bits);
    return true;
}

}  // namespace

Text255 numberText(int32_t value) {
    char digits[12];
    int n = 0;
    // Work on the magnitude as unsigned so that the most negative value
    // converts too.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // The digits come out lowest first and are read back in reverse below; the loop runs at least
    // once so that 0 gives "0".
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    Text255 out;
    if (value < 0) out += '-';
    while (n > 0) out += digits[--n];
    return out;
}

Text255 withBackslash(const Text255& directory) {
    Text255 out = directory;
    if (out.empty() || out[out.length() - 1] != '\\') out += '\\';
    return out;
}

char upperCaseChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

Text255 upperCase(const Text255& text) {
    Text255 out;
    for (int i = 0; i < text.length(); i++) out += upperCaseChar(text[i]);
    return out;
}

bool convertNumber(const Text255& text, int32_t* value) {
    const char* p = text.data;
    const char* end = text.data + text.length();
    while (p < end && *p == ' ') p++;
    bool negative = false;
    // One sign at most is taken, and p moves past a plus as well as a minus; a second sign or a
    // space after it then fails as a non-digit.
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    *value = 0;
    bool ok = (p < end && *p == '$') ? parseHex(p + 1, end, negative, value)
                                     : parseDecimal(p, end, negative, value);
    if (!ok) *value = 0;
    return ok;
}

int32_t parseNumber(const Text255& text) {
    // This needs no starting value, as convertNumber stores a number or 0 on every path.
    int32_t value;
    convertNumber(text, &value);
    return value;
}

Text255 trimSpaces(const Text255& text) {
    int from = 0, to = text.length();
    while (from < to && text[from] == ' ') from++;
    while (to > from && text[to - 1] == ' ') to--;
    return text.slice(from, to - from);
}

Text255 nulsWrittenOut(const Text255& text) {
    Text255 out;
    // Each NUL grows to four characters, so a long text can reach the capacity and lose its end.
    for (int i = 0; i < text.length(); i++)
        if (text[i] == 0) out += "\\x00";
        else out += text[i];
    return out;
}

Text255 joined(const Text255& first, const char* second) {
    Text255 text = first;
    text += second;
    return text;
}

int firstByteBelow(const char* bytes, int n, uint8_t limit) {
    // A word has a byte below limit exactly when (word - limit in every
    // byte) & ~word has a high bit set; the byte itself is found one by one.
    constexpr uint64_t ones = 0x0101010101010101u, highBits = ones * 0x80;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        // With limit 26, byte 01 gives E7 after the subtraction and is a hit, while FF gives E5
        // but is masked out by ~word. A borrow can also mark a byte above a real hit, so the word
        // only tells that there is one; i stays at its start and the loop below finds the place.
        if ((word - ones * limit) & ~word & highBits) break;
    }
    for (; i < n; i++)
        if (static_cast<uint8_t>(bytes[i]) < limit) return i;
    return n;
}
