// Everything the caller is meant to read goes through the door output: to
// the local screen and, with a caller on line, to the serial port, with
// line counting, the More prompt and the caller's stop keys.
#pragma once

#include <cstdint>

#include "callcontrol/text.h"

struct DoorOutput {
    bool pagingEnabled;   // the More prompt comes every 23 line feeds
    bool outputAborted;   // the caller stopped the output: doorWrite writes nothing
    uint8_t lineCount;    // line feeds since the last pause
    Text255 currentLine;  // everything written since the last carriage return
};
extern DoorOutput doorOutput;

void doorWrite(const Text255& text);
void doorWriteLine(const Text255& text);
void doorNewLine();
