// The 80 x 25 text screen: the console's window-aware output (what the PC's
// text-mode library writes), DOS teletype output over the whole screen,
// and the ANSI.SYS-style interpreter that DOS output passes through, so
// that colour and cursor sequences in the text take effect locally.
#include "platform/dos/screen.h"

#include <cstring>

#include "platform/machine/machine.h"
#include "platform/pc.h"

namespace {
ScreenModel* current = nullptr;

// ANSI colour numbers (black red green yellow blue magenta cyan white) in
// PC colour numbers.
constexpr uint8_t ansiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The host redraws in batches, once the count has moved.
void changed(ScreenModel* s) { s->changes++; }

void fillRow(ScreenModel* s, int row, int from, int to, uint8_t attr) {
    ScreenCell* cells = screenRow(s, row);
    for (int x = from; x <= to; x++) cells[x] = ScreenCell{' ', attr};
}

// Scrolls rows top..bottom, columns left..right up by one line. Whole
// rows move in the order alone: the top one's cells become the bottom's.
void scrollUp(ScreenModel* s, int left, int top, int right, int bottom, uint8_t attr) {
    if (left == 0 && right == screenColumns - 1) {
        int first = top + s->rowShift[top];  // where the top row is kept
        for (int y = top; y < bottom; y++) s->rowShift[y] = static_cast<uint8_t>((s->rowShift[y + 1] + 1) % screenRows);
        s->rowShift[bottom] = static_cast<uint8_t>((first - bottom + screenRows) % screenRows);
    } else {
        for (int y = top; y < bottom; y++)
            std::memcpy(&screenRow(s, y)[left], &screenRow(s, y + 1)[left], sizeof(ScreenCell) * (right - left + 1));
    }
    fillRow(s, bottom, left, right, attr);
}

void ansiRecompute(ScreenModel* s) {
    uint8_t fg = s->ansiFg | (s->ansiBold ? 8 : 0);
    uint8_t bg = s->ansiBg;
    if (s->ansiReverse) {
        uint8_t t = fg & 7;
        fg = bg | (fg & 8);
        bg = t;
    }
    if (s->ansiConceal) fg = bg;
    s->ansiAttr = static_cast<uint8_t>((s->ansiBlink ? 0x80 : 0) | (bg << 4) | fg);
}

void ansiResetAttributes(ScreenModel* s) {
    s->ansiFg = 7;
    s->ansiBg = 0;
    s->ansiBold = s->ansiBlink = s->ansiReverse = s->ansiConceal = false;
    ansiRecompute(s);
}

void ansiSelectGraphics(ScreenModel* s) {
    if (s->ansiParamCount == 0) s->ansiParams[s->ansiParamCount++] = 0;
    for (int i = 0; i < s->ansiParamCount; i++) {
        int p = s->ansiParams[i];
        if (p == 0) ansiResetAttributes(s);
        else if (p == 1) s->ansiBold = true;
        else if (p == 22 || p == 2) s->ansiBold = false;
        else if (p == 5 || p == 6) s->ansiBlink = true;
        else if (p == 25) s->ansiBlink = false;
        else if (p == 7) s->ansiReverse = true;
        else if (p == 27) s->ansiReverse = false;
        else if (p == 8) s->ansiConceal = true;
        else if (p == 28) s->ansiConceal = false;
        else if (p >= 30 && p <= 37) s->ansiFg = ansiToPc[p - 30];
        else if (p == 39) s->ansiFg = 7;
        else if (p >= 40 && p <= 47) s->ansiBg = ansiToPc[p - 40];
        else if (p == 49) s->ansiBg = 0;
    }
    ansiRecompute(s);
}

int param(const ScreenModel* s, int i, int fallback) {
    return i < s->ansiParamCount && s->ansiParams[i] > 0 ? s->ansiParams[i] : fallback;
}

int clampTo(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void ansiErase(ScreenModel* s, bool wholeLineOnly) {
    int mode = s->ansiParamCount > 0 ? s->ansiParams[0] : 0;
    if (wholeLineOnly) {
        if (mode == 0) fillRow(s, s->cursorY, s->cursorX, screenColumns - 1, s->ansiAttr);
        else if (mode == 1) fillRow(s, s->cursorY, 0, s->cursorX, s->ansiAttr);
        else fillRow(s, s->cursorY, 0, screenColumns - 1, s->ansiAttr);
        return;
    }
    if (mode == 2) {
        for (int y = 0; y < screenRows; y++) fillRow(s, y, 0, screenColumns - 1, s->ansiAttr);
        s->cursorX = s->cursorY = 0;
    } else if (mode == 0) {
        fillRow(s, s->cursorY, s->cursorX, screenColumns - 1, s->ansiAttr);
        for (int y = s->cursorY + 1; y < screenRows; y++) fillRow(s, y, 0, screenColumns - 1, s->ansiAttr);
    } else if (mode == 1) {
        for (int y = 0; y < s->cursorY; y++) fillRow(s, y, 0, screenColumns - 1, s->ansiAttr);
        fillRow(s, s->cursorY, 0, s->cursorX, s->ansiAttr);
    }
}

void ansiExecute(ScreenModel* s, uint8_t final) {
    switch (final) {
    case 'H': case 'f':
        s->cursorY = clampTo(param(s, 0, 1), 1, screenRows) - 1;
        s->cursorX = clampTo(param(s, 1, 1), 1, screenColumns) - 1;
        break;
    case 'A': s->cursorY = clampTo(s->cursorY - param(s, 0, 1), 0, screenRows - 1); break;
    case 'B': s->cursorY = clampTo(s->cursorY + param(s, 0, 1), 0, screenRows - 1); break;
    case 'C': s->cursorX = clampTo(s->cursorX + param(s, 0, 1), 0, screenColumns - 1); break;
    case 'D': s->cursorX = clampTo(s->cursorX - param(s, 0, 1), 0, screenColumns - 1); break;
    case 's': s->ansiSavedX = s->cursorX; s->ansiSavedY = s->cursorY; break;
    case 'u': s->cursorX = s->ansiSavedX; s->cursorY = s->ansiSavedY; break;
    case 'J': ansiErase(s, false); break;
    case 'K': ansiErase(s, true); break;
    case 'm': ansiSelectGraphics(s); break;
    default: break;  // sequences the driver does not know are dropped
    }
}

// Returns true when the character was taken by an escape sequence.
bool ansiFeed(ScreenModel* s, uint8_t ch) {
    if (s->ansiState == AnsiState::text) {
        if (ch != 27) return false;
        s->ansiState = AnsiState::escape;
        return true;
    }
    if (s->ansiState == AnsiState::escape) {
        if (ch == '[') {
            s->ansiState = AnsiState::sequence;
            s->ansiParamCount = 0;
            s->ansiParams[0] = 0;
            return true;
        }
        s->ansiState = AnsiState::text;  // ESC followed by anything else: both dropped
        return true;
    }
    if (ch >= '0' && ch <= '9') {
        if (s->ansiParamCount == 0) s->ansiParamCount = 1;
        int& p = s->ansiParams[s->ansiParamCount - 1];
        if (p < 10000) p = p * 10 + (ch - '0');
    } else if (ch == ';') {
        if (s->ansiParamCount == 0) s->ansiParamCount = 1;
        if (s->ansiParamCount < 8) s->ansiParams[s->ansiParamCount++] = 0;
    } else if (ch >= 0x40 && ch <= 0x7E) {
        ansiExecute(s, ch);
        s->ansiState = AnsiState::text;
    } else if (ch < 0x20 || ch > 0x7E) {
        s->ansiState = AnsiState::text;  // a broken sequence ends; the character is dropped with it
    }
    return true;
}

void teletypeLineFeed(ScreenModel* s) {
    if (s->cursorY < screenRows - 1) s->cursorY++;
    else scrollUp(s, 0, 0, screenColumns - 1, screenRows - 1, s->ansiAttr);
}

void teletypeGlyph(ScreenModel* s, uint8_t ch) {
    screenRow(s, s->cursorY)[s->cursorX] = ScreenCell{ch, s->ansiAttr};
    if (++s->cursorX == screenColumns) {
        s->cursorX = 0;
        teletypeLineFeed(s);
    }
}

void windowLineFeed(ScreenModel* s) {
    if (s->cursorY < s->winBottom) s->cursorY++;
    else scrollUp(s, s->winLeft, s->winTop, s->winRight, s->winBottom, s->textAttr);
}
// How many of the n bytes are glyphs (none below 20h), eight at a time:
// a word holds a byte below 20h exactly when (word - 20h in every byte)
// & ~word has a high bit set.
int glyphsAhead(const uint8_t* bytes, int n) {
    constexpr uint64_t ones = 0x0101010101010101u, highBits = ones * 0x80;
    int k = 0;
    for (uint64_t word; k + 8 <= n; k += 8) {
        std::memcpy(&word, bytes + k, sizeof word);
        if ((word - ones * 0x20) & ~word & highBits) break;
    }
    while (k < n && bytes[k] >= 0x20) k++;
    return k;
}
}  // namespace

void screenInstall(ScreenModel* s) {
    current = s;
    if (s) screenReset(s);
}

ScreenModel* screenModel() { return current; }

void screenReset(ScreenModel* s) {
    std::memset(s, 0, sizeof *s);
    for (int y = 0; y < screenRows; y++) fillRow(s, y, 0, screenColumns - 1, 0x07);
    s->winRight = screenColumns - 1;
    s->winBottom = screenRows - 1;
    s->textAttr = 0x07;
    s->directVideo = true;
    s->checkBreak = true;
    s->ansiInstalled = true;
    ansiResetAttributes(s);
}

void screenConsolePut(ScreenModel* s, uint8_t ch) {
    switch (ch) {
    case 7: return;  // the bell sounds; nothing is shown
    case 8: if (s->cursorX > s->winLeft) s->cursorX--; break;
    case 10: windowLineFeed(s); break;
    case 13: s->cursorX = s->winLeft; break;
    default:
        screenRow(s, s->cursorY)[s->cursorX] = ScreenCell{ch, s->textAttr};
        if (++s->cursorX > s->winRight) {
            s->cursorX = s->winLeft;
            windowLineFeed(s);
        }
    }
    changed(s);
}

void screenDosPut(ScreenModel* s, uint8_t ch) {
    if (ch >= 0x20 && (!s->ansiInstalled || s->ansiState == AnsiState::text)) {  // most characters: shown, nothing else
        teletypeGlyph(s, ch);
        changed(s);
        return;
    }
    if (s->ansiInstalled && ansiFeed(s, ch)) {
        changed(s);
        return;
    }
    switch (ch) {
    case 7: return;
    case 8: if (s->cursorX > 0) s->cursorX--; break;  // moves back without erasing
    case 9:  // DOS expands tabs to the next multiple of eight columns
        do teletypeGlyph(s, ' '); while (s->cursorX % 8 != 0);
        break;
    case 10: teletypeLineFeed(s); break;
    case 13: s->cursorX = 0; break;
    default: teletypeGlyph(s, ch);
    }
    changed(s);
}

void screenDosPutRun(ScreenModel* s, const uint8_t* chars, int count) {
    for (int i = 0; i < count;) {
        int k = 0;
        if (!s->ansiInstalled || s->ansiState == AnsiState::text) {
            // Short of the last column: the glyph there wraps the line.
            int room = screenColumns - 1 - s->cursorX;
            ScreenCell* cell = &screenRow(s, s->cursorY)[s->cursorX];
            int most = room < count - i ? room : count - i;
            k = glyphsAhead(chars + i, most);
            // The colour held apart: a cell's bytes may alias any byte.
            const uint8_t attr = s->ansiAttr;
            for (int j = 0; j < k; j++) cell[j] = ScreenCell{chars[i + j], attr};
        }
        if (k == 0) {
            screenDosPut(s, chars[i++]);
            continue;
        }
        s->cursorX += k;
        s->changes += static_cast<uint32_t>(k);  // as one change each
        i += k;
    }
}

void screenRowText(const ScreenModel* s, int row, char out[screenColumns + 1]) {
    int n = 0;
    for (int x = 0; x < screenColumns; x++) {
        uint8_t c = screenRow(s, row - 1)[x].ch;
        out[x] = c ? static_cast<char>(c) : ' ';
        if (out[x] != ' ') n = x + 1;
    }
    out[n] = 0;
}

// ---------------------------------------------------------------------------
// The console functions of pc.h over the installed model.

void conWindow(int x1, int y1, int x2, int y2) {
    ScreenModel* s = current;
    if (x1 < 1 || y1 < 1 || x2 > screenColumns || y2 > screenRows || x1 > x2 || y1 > y2) return;
    s->winLeft = x1 - 1;
    s->winTop = y1 - 1;
    s->winRight = x2 - 1;
    s->winBottom = y2 - 1;
    s->cursorX = s->winLeft;
    s->cursorY = s->winTop;
    changed(s);
}

void conClearWindow() {
    ScreenModel* s = current;
    for (int y = s->winTop; y <= s->winBottom; y++) fillRow(s, y, s->winLeft, s->winRight, s->textAttr);
    s->cursorX = s->winLeft;
    s->cursorY = s->winTop;
    changed(s);
}

void conGotoXY(int x, int y) {
    ScreenModel* s = current;
    int ax = s->winLeft + x - 1, ay = s->winTop + y - 1;
    if (x < 1 || y < 1 || ax > s->winRight || ay > s->winBottom) return;
    s->cursorX = ax;
    s->cursorY = ay;
    changed(s);
}

int conWhereX() { return current->cursorX - current->winLeft + 1; }
int conWhereY() { return current->cursorY - current->winTop + 1; }

void conTextColour(uint8_t colour) {
    current->textAttr = static_cast<uint8_t>((current->textAttr & 0xF0) | (colour & 0x0F));
}

void conTextBackground(uint8_t colour) {
    current->textAttr = static_cast<uint8_t>((current->textAttr & 0x0F) | ((colour & 0x0F) << 4));
}

void conWrite(const char* text, int length) {
    platformTouch();
    for (int i = 0; i < length; i++) screenConsolePut(current, static_cast<uint8_t>(text[i]));
    platformActivity();
}

void conWriteText(const char* text) { conWrite(text, static_cast<int>(std::strlen(text))); }

void conWriteLine(const char* text) {
    conWriteText(text);
    conWrite("\r\n", 2);
}

void conSetDirectVideo(bool direct) { current->directVideo = direct; }
bool conDirectVideo() { return current->directVideo; }
void conSetCheckBreak(bool check) { current->checkBreak = check; }
