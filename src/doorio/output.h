// Everything the caller is meant to read goes through the door output: to
// the local screen and, with a caller on line, to the serial port, with
// line counting, the More prompt every 23 line feeds while paging is on,
// and the caller's stop keys. It also keeps the line under construction,
// which the inactivity warning puts back on screen.
#pragma once

#include <cstdint>

#include "base/text.h"

struct DoorOutput {
    bool pagingEnabled;   // the More prompt comes every 23 line feeds
    bool outputAborted;   // the caller stopped the output: doorWrite writes nothing
    uint8_t lineCount;    // line feeds since the last pause
    Text255 currentLine;  // everything written since the last carriage return
    // The status line holds row 25 (set by whoever draws it), so a line
    // feed on row 24 must not scroll the whole screen.
    bool statusLineShown;
};
extern DoorOutput doorOutput;
// No paging, nothing stopped, no lines counted, row 25 free.
void resetDoorOutput();

constexpr uint8_t linesPerPage = 23;
extern const char morePromptText[];  // 49 characters

void doorWrite(const Text255& text);
// The text with CR LF, in one write (cut to 255 characters).
void doorWriteLine(const Text255& text);
void doorNewLine();
// One character to the caller only (raw RIP data); nothing local.
void remotePutChar(char ch);
// Modem commands: one character every 10 ms, whatever the carrier.
void modemWrite(const Text255& text);
void modemCommand(const Text255& text);
