// Drawing the screen model on an ANSI terminal. The terminal runs with
// automatic margins off, so writing the last column never scrolls; the
// cursor is placed with CUP after such a write rather than trusted.
#include "platform/host/terminal_view.h"

#include <cstring>

#include "platform/host/cp437.h"

namespace {
// PC colour numbers (blue before red) in ANSI's order (red before blue).
constexpr int pcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Unchanged cells between two changes are written again when that is
// shorter than moving the cursor over them.
constexpr int longestRewrite = 6;

void appendNumber(std::string* out, int n) {
    char digits[12];
    int i = 0;
    do digits[i++] = static_cast<char>('0' + n % 10);
    while ((n /= 10) > 0);
    while (i > 0) out->push_back(digits[--i]);
}

void moveCursor(TerminalView* v, int x, int y, std::string* out) {
    out->append("\x1b[");
    appendNumber(out, y + 1);
    out->push_back(';');
    appendNumber(out, x + 1);
    out->push_back('H');
    v->cursorX = x;
    v->cursorY = y;
}

void putCell(TerminalView* v, int x, int y, ScreenCell cell, std::string* out) {
    if (v->attr != cell.attr) {
        terminalColours(cell.attr, out);
        v->attr = cell.attr;
    }
    char glyph[3];
    out->append(glyph, cp437ToUtf8(cell.ch, glyph));
    v->shown[y][x] = cell;
    // After the last column the terminal's cursor stays on it.
    v->cursorX = x + 1 < screenColumns ? x + 1 : -1;
}

bool sameCell(ScreenCell a, ScreenCell b) { return a.ch == b.ch && a.attr == b.attr; }

// Gets the cursor to (x, y), writing the cells on the way if that is shorter.
void reach(TerminalView* v, const ScreenModel& model, int x, int y, std::string* out) {
    if (v->cursorY == y && v->cursorX >= 0 && v->cursorX <= x && x - v->cursorX <= longestRewrite) {
        while (v->cursorX < x) putCell(v, v->cursorX, y, model.cells[y][v->cursorX], out);
        return;
    }
    moveCursor(v, x, y, out);
}
}  // namespace

void terminalColours(uint8_t attr, std::string* out) {
    int fg = attr & 0x0F, bg = attr >> 4;
    out->append("\x1b[");
    appendNumber(out, (fg < 8 ? 30 : 90) + pcToAnsi[fg & 7]);
    out->push_back(';');
    appendNumber(out, (bg < 8 ? 40 : 100) + pcToAnsi[bg & 7]);
    out->push_back('m');
}

void terminalViewForget(TerminalView* v) {
    std::memset(v->shown, 0, sizeof v->shown);
    v->known = false;
    v->cursorX = v->cursorY = -1;
    v->attr = -1;
}

void terminalViewUpdate(TerminalView* v, const ScreenModel& model, std::string* out) {
    for (int y = 0; y < screenRows; y++) {
        for (int x = 0; x < screenColumns; x++) {
            ScreenCell cell = model.cells[y][x];
            if (v->known && sameCell(v->shown[y][x], cell)) continue;
            reach(v, model, x, y, out);
            putCell(v, x, y, cell, out);
        }
    }
    v->known = true;
    if (v->cursorX != model.cursorX || v->cursorY != model.cursorY) moveCursor(v, model.cursorX, model.cursorY, out);
}
