// Drawing the screen model on a terminal, checked by playing the bytes
// into a small terminal (cursor positioning, SGR colours, UTF-8, no
// automatic margins) and comparing what it shows with the model.
#include "platform/host/terminal_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/charset/cp437.h"

namespace {

// The part of an ANSI terminal the drawing relies on.
struct Terminal {
    ScreenCell cells[screenRows][screenColumns];
    int x = 0, y = 0;
    int width = screenColumns, height = screenRows;  // a smaller terminal when set
    uint8_t attr = 0x07;
    bool confused = false;  // met a byte or sequence the drawing should not send

    // Cells start as '?' in attribute 0x3F, so a cell that was never drawn fails the comparison
    // with the model instead of passing as a blank.
    Terminal() { std::memset(cells, '?', sizeof cells); }

    void play(const std::string& bytes) {
        // Both handlers return the index just past what they consumed; control returns the end of
        // the string when a sequence is malformed, which stops the playback.
        for (size_t i = 0; i < bytes.size();) i = bytes[i] == '\x1b' ? control(bytes, i) : glyph(bytes, i);
    }

    // Takes one CSI sequence whose Esc is at i. Only H, 2K, a lone SGR 0 and a two-part colour SGR
    // are known; another final byte or form sets confused, so new output in the drawing code needs
    // a branch here first.
    size_t control(const std::string& b, size_t i) {
        if (i + 1 >= b.size() || b[i + 1] != '[') return confused = true, b.size();
        // The count starts at 1 because parameters are separated, not ended, by semicolons:
        // "11;41H" gives 11 and 41 with a count of 2, and a bare "H" gives one parameter of 0.
        int params[4] = {0, 0, 0, 0}, count = 1;
        for (i += 2; i < b.size() && (isdigit(b[i]) || b[i] == ';'); i++) {
            if (b[i] == ';') count++;
            else params[count - 1] = params[count - 1] * 10 + (b[i] - '0');
        }
        if (i == b.size()) return confused = true, i;
        if (b[i] == 'H') {
            y = (params[0] ? params[0] : 1) - 1;  // a missing or 0 place counts as 1
            x = (params[1] ? params[1] : 1) - 1;
        } else if (b[i] == 'm' && count == 1 && params[0] == 0) {
            attr = 0x07;
        } else if (b[i] == 'K' && params[0] == 2) {
            // Erasing fills the row with the current colours and leaves the cursor where it is.
            for (int c = 0; c < screenColumns; c++) cells[y][c] = ScreenCell{' ', attr};
        } else if (b[i] == 'm' && count == 2) {
            // The text colour comes first in the sequence but goes into the low nibble: 93;44 is
            // text 8 + 6 = 14 and background 1, giving 0x1E.
            attr = static_cast<uint8_t>(pcColour(params[1], 40, 100) << 4 | pcColour(params[0], 30, 90));
        } else {
            confused = true;
        }
        return i + 1;
    }

    int pcColour(int sgr, int normal, int bright) {
        // The same table as the drawing's pcToAnsi: it swaps 1 with 4 and 3 with 6, so applying it
        // twice gives the first number back.
        static constexpr int ansiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        if (sgr >= bright && sgr < bright + 8) return 8 + ansiToPc[sgr - bright];
        if (sgr >= normal && sgr < normal + 8) return ansiToPc[sgr - normal];
        confused = true;
        return 0;
    }

    size_t glyph(const std::string& b, size_t i) {
        uint8_t lead = static_cast<uint8_t>(b[i]);
        // Three bytes are the longest form needed, as code page 437 has no glyph above U+FFFF. E2
        // 96 91, for example, gives 2, then 0x96, then 0x2591.
        int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
        char32_t u = length == 1 ? lead : lead & (length == 2 ? 0x1F : 0x0F);
        for (int k = 1; k < length; k++) u = u << 6 | (static_cast<uint8_t>(b[i + k]) & 0x3F);
        int ch = unicodeToCp437(u);
        if (ch < 0 || x < 0 || x >= width || y < 0 || y >= height) confused = true;
        else cells[y][x] = ScreenCell{static_cast<uint8_t>(ch), attr};
        // Without automatic margins the cursor stays on the last column, so a further glyph
        // without a cursor move would overwrite that cell.
        if (x < width - 1) x++;
        return i + length;
    }
};

// A failed ASSERT leaves only this function, so a caller that loops has to check HasFatalFailure
// itself.
void expectShows(const Terminal& t, const ScreenModel& m) {
    ASSERT_FALSE(t.confused);
    for (int y = 0; y < screenRows; y++)
        for (int x = 0; x < screenColumns; x++) {
            ScreenCell want = screenRow(&m, y)[x];
            // Character 0 has no glyph of its own and is expected on the terminal as a space.
            if (want.ch == 0) want.ch = ' ';
            ASSERT_EQ(t.cells[y][x].ch, want.ch) << "row " << y << " column " << x;
            ASSERT_EQ(t.cells[y][x].attr, want.attr) << "row " << y << " column " << x;
        }
    EXPECT_EQ(t.x, m.cursorX);
    EXPECT_EQ(t.y, m.cursorY);
}

TEST(TerminalView, TerminalShowsTheModelThroughChanges) {
    ScreenModel model;
    screenReset(&model);
    TerminalView view;
    terminalViewForget(&view);
    Terminal terminal;
    // The fixed seed makes each run draw the same changes, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 40; round++) {
        // Scattered cells, runs along a row, the last column and all colours.
        for (int i = 0; i < round * 5; i++) {
            int y = random() % screenRows, x = random() % screenColumns, run = 1 + random() % 12;
            for (int k = 0; k < run && x + k < screenColumns; k++)
                screenRow(&model, y)[x + k] = ScreenCell{static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
        }
        // Changes the last column in every round, after which the view no longer knows the
        // cursor's column and must place it again.
        screenRow(&model, random() % screenRows)[screenColumns - 1].ch = static_cast<uint8_t>('A' + round % 26);
        model.cursorX = random() % screenColumns;
        model.cursorY = random() % screenRows;
        std::string bytes;
        terminalViewUpdate(&view, model, &bytes);
        terminal.play(bytes);
        // The view and the terminal live through all rounds, so a change that was not sent stays
        // visible as a difference.
        expectShows(terminal, model);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(TerminalView, SendsOnlyWhatChanged) {
    ScreenModel model;
    screenReset(&model);
    TerminalView view;
    terminalViewForget(&view);
    std::string bytes;
    terminalViewUpdate(&view, model, &bytes);
    EXPECT_GE(bytes.size(), size_t(screenRows * screenColumns));  // all of it, the first time

    bytes.clear();
    terminalViewUpdate(&view, model, &bytes);
    EXPECT_EQ(bytes, "");

    screenRow(&model, 10)[40] = ScreenCell{'X', 0x1E};  // yellow on blue
    model.cursorX = 41;
    model.cursorY = 10;
    bytes.clear();
    terminalViewUpdate(&view, model, &bytes);
    // Row 10 and column 40 count from 1 on the terminal. No move follows the X, because writing it
    // leaves the cursor on column 41, where the model wants it.
    EXPECT_EQ(bytes, "\x1b[11;41H\x1b[93;44mX");
}

// A terminal smaller than 80 x 25: a note on its first row, the status
// line on its last, and between them the model's rows around the cursor's,
// cut at the right edge; as the cursor moves, the view follows it.
TEST(TerminalView, ASmallTerminalShowsTheCursorsRowAndTheStatusLineWithANote) {
    struct Size {
        int columns, rows;
    } sizes[] = {{60, 20}, {80, 12}, {100, 10}, {40, 3}};
    for (Size size : sizes) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        ScreenModel model;
        screenReset(&model);
        // Each row is filled with its own letter, 'A' for row 0 to 'Y' for row 24, so a letter on
        // the terminal tells which model row is shown.
        for (int y = 0; y < screenRows; y++)
            for (int x = 0; x < screenColumns; x++) screenRow(&model, y)[x] = ScreenCell{static_cast<uint8_t>('A' + y), 0x07};
        TerminalView view;
        terminalViewResize(&view, size.columns, size.rows);
        Terminal terminal;
        terminal.width = size.columns;
        terminal.height = size.rows;
        int shownColumns = size.columns < screenColumns ? size.columns : screenColumns;
        // With 20 rows the view holds 18: row 5 leaves the top at 0, row 23 moves it to 6, row 11
        // is already in view, row 24 is the status line and moves nothing, and the last 0 scrolls
        // back.
        for (int cursorRow : {0, 5, 23, 11, 24, 0}) {
            model.cursorX = 3;
            model.cursorY = cursorRow;
            std::string bytes;
            terminalViewUpdate(&view, model, &bytes);
            terminal.play(bytes);
            ASSERT_FALSE(terminal.confused);
            std::string note;
            for (int x = 0; x < 12; x++) note += static_cast<char>(terminal.cells[0][x].ch);
            EXPECT_EQ(note, "80x25 needed");
            for (int row = 1; row < size.rows; row++) {
                // The inverse of the drawing's row mapping: with 20 rows and top 6, terminal rows
                // 1 to 18 show model rows 6 to 23, and row 19 shows row 24.
                int modelRow = row == size.rows - 1 ? screenRows - 1 : view.top + row - 1;
                for (int x = 0; x < shownColumns; x++)
                    ASSERT_EQ(terminal.cells[row][x].ch, 'A' + modelRow) << "row " << row << " column " << x;
            }
            EXPECT_EQ(terminal.y, terminalViewRowOf(&view, cursorRow) - 1);
            EXPECT_EQ(terminal.cells[terminal.y][0].ch, 'A' + cursorRow);
        }
    }
}

// The note is the longest form that fits the terminal's width, whole.
TEST(TerminalView, TheSmallTerminalsNoteFitsItsWidth) {
    // The widths sit around the forms' lengths: the longest form here has 43 characters and just
    // fits 43 columns, while 40 takes the shorter wording. At 3 columns not even "80x25" fits, so
    // that form is cut.
    struct Case {
        int columns, rows;
        const char* note;
    } cases[] = {
        {60, 20, "80x25 needed: rows 1-18, columns 1-60 shown"},
        {43, 15, "80x25 needed: rows 1-13, columns 1-43 shown"},
        {40, 15, "80x25 needed: rows 1-13, cols 1-40"},
        {100, 10, "80x25 needed: rows 1-8 of 25 shown"},
        {20, 10, "80x25 needed"},
        {8, 5, "80x25"},
        {3, 5, "80x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        ScreenModel model;
        screenReset(&model);
        TerminalView view;
        terminalViewResize(&view, c.columns, c.rows);
        std::string bytes;
        terminalViewUpdate(&view, model, &bytes);
        size_t at = bytes.find("80x");
        ASSERT_NE(at, std::string::npos) << bytes;
        // The note ends at the next Esc, since the view forgets its colours after writing it and
        // the first cell drawn must set them again.
        EXPECT_EQ(bytes.substr(at, bytes.find('\x1b', at) - at), c.note);
    }
}

}  // namespace
