// What the local terminal shows of the 80 x 25 screen model, and the bytes
// that bring it up to date: only the cells that changed, with cursor moves,
// SGR colours and the UTF-8 glyphs of code page 437, and at the end the
// terminal's cursor where the PC's is.
#pragma once

#include <string>

#include "platform/dos/screen.h"

struct TerminalView {
    ScreenCell shown[screenRows][screenColumns];
    bool known;          // false: the terminal's content is unknown, draw it all
    int cursorX, cursorY;  // where the terminal's cursor is; -1 when not known
    int attr;            // the colours the terminal writes in; -1 when not known
};

// Forgets what the terminal shows, so the next update draws every cell.
void terminalViewForget(TerminalView* v);
// Appends to out what makes the terminal show the model.
void terminalViewUpdate(TerminalView* v, const ScreenModel& model, std::string* out);
// The SGR sequence of a PC attribute byte (text colour in the low nibble,
// background in the high one, 8-15 the bright colours).
void terminalColours(uint8_t attr, std::string* out);
