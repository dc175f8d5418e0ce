// Test support: a caller's terminal, scripted for the probe of what it
// reads. It draws what it is sent, one column a byte (bytes) or a UTF-8
// character (utf8; wideBoxes draws box characters, U+2500 and up, two
// wide), and answers each cursor position request (Esc [ 6 n) with where
// its cursor is; silent answers nothing. Header-only.
#pragma once

#include <string>

enum class Drawing { utf8, bytes, wideBoxes, silent };

// The reports the terminal sends back for what it was sent, its cursor on
// the row given and at column 40 before a CR.
inline std::string cursorReports(Drawing drawing, const std::string& sent, int row = 3) {
    std::string answers;
    int column = 40;
    for (size_t i = 0; i < sent.size(); i++) {
        unsigned char b = static_cast<unsigned char>(sent[i]);
        if (b == '\r') {
            column = 1;
        } else if (sent.compare(i, 4, "\x1b[6n") == 0) {
            i += 3;
            if (drawing != Drawing::silent) answers += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "R";
        } else if (b >= 0x20 && (drawing == Drawing::bytes || (b & 0xC0) != 0x80)) {
            // A byte, or the first byte of a UTF-8 character (E2 for a box one).
            column += drawing == Drawing::wideBoxes && b == 0xE2 ? 2 : 1;
        }
    }
    return answers;
}
