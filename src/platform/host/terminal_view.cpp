// Drawing the screen model on an ANSI terminal. The terminal runs with
// automatic margins off, so writing the last column never scrolls; the
// cursor is placed with CUP after such a write rather than trusted.
#include "platform/host/terminal_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/charset/cp437.h"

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

bool fullView(const TerminalView* v) {
    return (v->columns == 0 || v->columns >= screenColumns) && (v->rows == 0 || v->rows >= screenRows);
}

// A small terminal: the rows between the note and the status line.
int windowRows(const TerminalView* v) { return v->rows - 2; }

// The terminal row (from 0) that shows a model row, or -1.
int shownAt(const TerminalView* v, int y) {
    if (fullView(v)) return y;
    if (y == screenRows - 1) return v->rows - 1;
    if (y >= v->top && y < v->top + windowRows(v)) return 1 + y - v->top;
    return -1;
}

int shownColumns(const TerminalView* v) { return fullView(v) || v->columns > screenColumns ? screenColumns : v->columns; }

// The note on a small terminal's first row: the longest form that fits
// its width, so that it is never cut off mid-word.
void appendViewNote(const TerminalView* v, int firstRow, int lastRow, std::string* out) {
    char forms[4][80];
    int count = 0;
    if (v->columns < screenColumns) {
        std::snprintf(forms[count++], sizeof forms[0], "80x25 needed: rows %d-%d, columns 1-%d shown", firstRow, lastRow,
                      v->columns);
        std::snprintf(forms[count++], sizeof forms[0], "80x25 needed: rows %d-%d, cols 1-%d", firstRow, lastRow,
                      v->columns);
    } else {
        std::snprintf(forms[count++], sizeof forms[0], "80x25 needed: rows %d-%d of 25 shown", firstRow, lastRow);
    }
    std::snprintf(forms[count++], sizeof forms[0], "80x25 needed");
    std::snprintf(forms[count++], sizeof forms[0], "80x25");
    const char* note = forms[count - 1];
    for (int i = 0; i < count; i++)
        if (static_cast<int>(std::strlen(forms[i])) <= v->columns) {
            note = forms[i];
            break;
        }
    out->append(note, std::min(std::strlen(note), static_cast<size_t>(v->columns)));
}

// Moves a small terminal's view so the cursor's row is on it; a move
// draws all of it again.
void followCursor(TerminalView* v, const ScreenModel& model, std::string* out) {
    int height = windowRows(v);
    int top = v->top;
    if (model.cursorY < screenRows - 1) {
        if (model.cursorY < top) top = model.cursorY;
        if (model.cursorY >= top + height) top = model.cursorY - height + 1;
    }
    if (top > screenRows - 1 - height) top = screenRows - 1 - height;
    if (top < 0) top = 0;
    if (top == v->top && v->known) return;
    v->top = top;
    v->known = false;
    out->append("\x1b[0m\x1b[H\x1b[2K");
    appendViewNote(v, top + 1, top + height, out);
    v->attr = -1;
    v->cursorX = -1;
}

void moveCursor(TerminalView* v, int x, int y, std::string* out) {
    out->append("\x1b[");
    appendNumber(out, shownAt(v, y) + 1);
    out->push_back(';');
    appendNumber(out, x + 1);
    out->push_back('H');
    v->cursorX = x;
    v->cursorY = y;
}

// A PC attribute on a terminal without colours, as a monochrome adapter
// shows it: bright text bold, a background other than black reversed.
void monochromeAttributes(uint8_t attr, std::string* out) {
    out->append("\x1b[0");
    if (attr & 0x08) out->append(";1");
    if (attr & 0x70) out->append(";7");
    out->push_back('m');
}

void putCell(TerminalView* v, int x, int y, ScreenCell cell, std::string* out) {
    if (v->attr != cell.attr) {
        if (v->monochrome) monochromeAttributes(cell.attr, out);
        else terminalColours(cell.attr, out);
        v->attr = cell.attr;
    }
    char glyph[3];
    out->append(glyph, cp437ToUtf8(cell.ch, glyph));
    v->shown[y][x] = cell;
    // After the last column the terminal's cursor stays on it.
    v->cursorX = x + 1 < shownColumns(v) ? x + 1 : -1;
}

bool sameCell(ScreenCell a, ScreenCell b) { return a.ch == b.ch && a.attr == b.attr; }

// Gets the cursor to (x, y), writing the cells on the way if that is shorter.
void reach(TerminalView* v, const ScreenModel& model, int x, int y, std::string* out) {
    if (v->cursorY == y && v->cursorX >= 0 && v->cursorX <= x && x - v->cursorX <= longestRewrite) {
        while (v->cursorX < x) putCell(v, v->cursorX, y, screenRow(&model, y)[v->cursorX], out);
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

void terminalViewResize(TerminalView* v, int columns, int rows) {
    terminalViewForget(v);
    v->columns = columns;
    v->rows = rows;
    v->top = 0;
}

int terminalViewRowOf(const TerminalView* v, int modelRow) {
    int row = shownAt(v, modelRow);
    return row < 0 ? (fullView(v) ? screenRows : v->rows) : row + 1;
}

void terminalViewUpdate(TerminalView* v, const ScreenModel& model, std::string* out) {
    if (!fullView(v) && v->rows < 3) return;  // no room for a view
    if (!fullView(v)) followCursor(v, model, out);
    for (int y = 0; y < screenRows; y++) {
        if (shownAt(v, y) < 0) continue;
        const ScreenCell* cells = screenRow(&model, y);
        for (int x = 0; x < shownColumns(v); x++) {
            ScreenCell cell = cells[x];
            if (v->known && sameCell(v->shown[y][x], cell)) continue;
            reach(v, model, x, y, out);
            putCell(v, x, y, cell, out);
        }
    }
    v->known = true;
    if (v->cursorX != model.cursorX || v->cursorY != model.cursorY) moveCursor(v, model.cursorX, model.cursorY, out);
}
