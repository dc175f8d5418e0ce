// What the local terminal shows of the 80 x 25 screen model, and the bytes
// that bring it up to date: only the cells that changed, with cursor moves,
// SGR colours and the UTF-8 glyphs of code page 437, and at the end the
// terminal's cursor where the PC's is. A terminal of at least 80 x 25 shows
// the model in its top left; a smaller one shows a view: a note of the size
// needed on its first row, the status line (row 25) on its last, and
// between them the model's rows around the cursor's, cut at the right edge.
#pragma once

#include <string>

#include "platform/dos/screen.h"

struct TerminalView {
    ScreenCell shown[screenRows][screenColumns];
    bool known;          // false: the terminal's content is unknown, draw it all
    int cursorX, cursorY;  // where the terminal's cursor is; -1 when not known
    int attr;            // the colours the terminal writes in; -1 when not known
    int columns = 0, rows = 0;  // the terminal's size; 0 for 80 x 25
    int top = 0;                // a small terminal's view: the first model row it shows
    bool monochrome = false;    // no colours: bright text is bold, a coloured background reverse
};

// Forgets what the terminal shows, so the next update draws every cell.
void terminalViewForget(TerminalView* v);
// The terminal's size changed (or is first known): everything is drawn
// again at the next update.
void terminalViewResize(TerminalView* v, int columns, int rows);
// The terminal's row (from 1) that shows a model row (from 0); the last
// row when the view does not show it.
int terminalViewRowOf(const TerminalView* v, int modelRow);
// Appends to out what makes the terminal show the model.
void terminalViewUpdate(TerminalView* v, const ScreenModel& model, std::string* out);
// The SGR sequence of a PC attribute byte (text colour in the low nibble,
// background in the high one, 8-15 the bright colours).
void terminalColours(uint8_t attr, std::string* out);
