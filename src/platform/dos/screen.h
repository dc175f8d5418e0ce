// The PC's 80 x 25 colour text screen as one model, shared by both sides:
// cells of a CP437 character and an attribute byte, the hardware cursor, the
// console's text window and colours, and the ANSI.SYS-style interpreter
// that sits in front of DOS character output. The host side draws the model
// on the terminal; tests read it cell by cell.
#pragma once

#include <cstdint>

constexpr int screenColumns = 80;
constexpr int screenRows = 25;

struct ScreenCell {
    uint8_t ch;
    uint8_t attr;  // background in the high nibble, text colour in the low
};

// Where the ANSI interpreter stands in a sequence.
enum class AnsiState : uint8_t {
    text,      // plain text
    escape,    // after ESC
    sequence,  // in ESC [ ...
};

struct ScreenModel {
    // The cells, a row at a time through screenRow: row y is kept in
    // rowCells[(y + rowShift[y]) % screenRows], so that a scroll of whole
    // rows changes their order rather than moving their cells (all shifts
    // zero: every row in its own place).
    ScreenCell rowCells[screenRows][screenColumns];
    uint8_t rowShift[screenRows];
    int cursorX, cursorY;       // 0-based, whole screen
    int winLeft, winTop, winRight, winBottom;  // 0-based, inclusive
    uint8_t textAttr;           // colours of console output
    bool directVideo;           // false: output through the BIOS (same look)
    bool checkBreak;
    // ANSI interpreter in front of DOS output.
    bool ansiInstalled;
    uint8_t ansiAttr;           // colours of DOS output, from the flags below
    uint8_t ansiFg, ansiBg;     // 0-7, in PC colour numbers
    bool ansiBold, ansiBlink, ansiReverse, ansiConceal;
    AnsiState ansiState;
    int ansiParams[8];
    int ansiParamCount;
    int ansiSavedX, ansiSavedY;
    uint32_t changes;           // bumped on every change, for redrawing
};

// The cells of row y (from 0).
inline ScreenCell* screenRow(ScreenModel* s, int y) {
    int at = y + s->rowShift[y];
    return s->rowCells[at < screenRows ? at : at - screenRows];
}
inline const ScreenCell* screenRow(const ScreenModel* s, int y) { return screenRow(const_cast<ScreenModel*>(s), y); }

// The model the console works on (dosInstall installs it, reset).
void screenInstall(ScreenModel* s);
ScreenModel* screenModel();
void screenReset(ScreenModel* s);

// Console (window-aware) output of one character.
void screenConsolePut(ScreenModel* s, uint8_t ch);
// DOS teletype output of one character through the ANSI interpreter:
// works over the whole screen and scrolls all 25 rows.
void screenDosPut(ScreenModel* s, uint8_t ch);
// screenDosPut for each character of a run; shown characters that stay in
// the cursor's row go into the cells at once.
void screenDosPutRun(ScreenModel* s, const uint8_t* chars, int count);

// Reading the model, for tests and the host's drawing.
// Row text of a row (1-based), trailing blanks removed, zero-terminated.
void screenRowText(const ScreenModel* s, int row, char out[screenColumns + 1]);
