// The locale's word and the cursor reports' arithmetic.
#include "platform/lines/terminal_probe.h"

#include <cctype>
#include <cstring>

namespace {

bool given(const char* s) { return s && *s; }

// "UTF-8" or "utf8" anywhere in the name, in any letter case.
bool namesUtf8(const char* locale) {
    for (const char* p = locale; *p; p++) {
        if (std::tolower(static_cast<unsigned char>(p[0])) != 'u') continue;
        // The tests run left to right and stop at the first mismatch, so a name ending in "u" or
        // "ut" is never read past its terminator.
        if (std::tolower(static_cast<unsigned char>(p[1])) != 't' ||
            std::tolower(static_cast<unsigned char>(p[2])) != 'f')
            continue;
        const char* after = p + 3;
        if (*after == '-') after++;
        if (*after == '8') return true;
    }
    return false;
}

// A number of a report, kept from growing past what any screen has.
void addDigit(int* n, char digit) {
    // The limit is tested before the multiplication, so the largest result is 99999 * 10 + 9 =
    // 999999 and an int cannot overflow; further digits are dropped.
    if (*n < 100000) *n = *n * 10 + (digit - '0');
}

}  // namespace

TerminalKind localeTerminalKind(const char* lcAll, const char* lcCtype, const char* lang) {
    const char* locale = given(lcAll) ? lcAll : given(lcCtype) ? lcCtype : given(lang) ? lang : nullptr;
    if (!locale) return TerminalKind::unknown;
    if (namesUtf8(locale)) return TerminalKind::utf8;
    // Whole names are compared, so a longer name that merely starts with "C" falls through to
    // bytes.
    if (!std::strcmp(locale, "C") || !std::strcmp(locale, "POSIX")) return TerminalKind::unknown;
    return TerminalKind::bytes;
}

int TerminalProbe::question(uint8_t* out) {
    // CR, report, e acute (C3 A9), report, a box line (U+2500: E2 94 80), report.
    static const uint8_t bytes[questionSize] = {'\r', 0x1B, '[',  '6',  'n', 0xC3, 0xA9, 0x1B, '[',
                                                '6',  'n',  0xE2, 0x94, 0x80, 0x1B, '[',  '6', 'n'};
    std::memcpy(out, bytes, sizeof bytes);
    return questionSize;
}

// The state and the numbers read so far live in the object, so a report may be split between calls
// at any byte.
bool TerminalProbe::feed(const uint8_t* bytes, int count) {
    // Stopping at the third report keeps reports_ a valid index into rows_ and columns_; bytes
    // after it are ignored.
    for (int i = 0; i < count && !answered(); i++) {
        uint8_t b = bytes[i];
        if (b == 0x1B) {
            state_ = escape;  // a report begins here, whatever came before
            continue;
        }
        switch (state_) {
            case idle: break;
            case escape: state_ = b == '[' ? bracket : idle; break;
            case bracket:
            case row:
                if (b >= '0' && b <= '9') {
                    // Both numbers restart at the first row digit, so nothing is left over from a
                    // report that was cut short.
                    if (state_ == bracket) number_[0] = number_[1] = 0;
                    state_ = row;
                    addDigit(&number_[0], static_cast<char>(b));
                } else {
                    state_ = b == ';' && state_ == row ? column : idle;
                }
                break;
            case column:
                if (b >= '0' && b <= '9') {
                    addDigit(&number_[1], static_cast<char>(b));
                } else {
                    // A missing or zero column is not counted as a report: "Esc [ 4 ; R" leaves
                    // reports_ as it was.
                    if (b == 'R' && number_[1] > 0) {
                        rows_[reports_] = number_[0];
                        columns_[reports_] = number_[1];
                        reports_++;
                    }
                    state_ = idle;
                }
                break;
        }
    }
    return answered();
}

TerminalKind TerminalProbe::kind() const {
    if (!answered() || rows_[1] != rows_[0] || rows_[2] != rows_[0]) return TerminalKind::unknown;
    // Columns 1, 2, 3 give widths 1 and 1, so utf8; 1, 2, 4 give a box of 2, so utf8WideBoxes; 1,
    // 3, 6 give a character of 2, so bytes.
    int character = columns_[1] - columns_[0], box = columns_[2] - columns_[1];
    if (character == 2) return TerminalKind::bytes;
    if (character != 1) return TerminalKind::unknown;
    return box == 2 ? TerminalKind::utf8WideBoxes : TerminalKind::utf8;
}

int TerminalProbe::erase(uint8_t* out) const {
    int n = 0;
    out[n++] = '\r';
    if (answered()) {
        out[n++] = 0x1B;
        out[n++] = '[';
        out[n++] = 'K';
        return n;
    }
    for (int i = 0; i < questionSize; i++) out[n++] = ' ';
    out[n++] = '\r';
    return n;
}
