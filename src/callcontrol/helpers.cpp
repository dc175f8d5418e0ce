// Small text helpers shared by every module.
#include "callcontrol/helpers.h"

Text255 numberText(int32_t value) {
    char digits[12];
    int n = 0;
    // Work on the magnitude as unsigned so that the most negative value
    // converts too.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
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
