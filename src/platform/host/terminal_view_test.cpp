// Drawing the screen model on a terminal, checked by playing the bytes
// into a small terminal (cursor positioning, SGR colours, UTF-8, no
// automatic margins) and comparing what it shows with the model.
#include "platform/host/terminal_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/host/cp437.h"

namespace {

// The part of an ANSI terminal the drawing relies on.
struct Terminal {
    ScreenCell cells[screenRows][screenColumns];
    int x = 0, y = 0;
    uint8_t attr = 0x07;
    bool confused = false;  // met a byte or sequence the drawing should not send

    Terminal() { std::memset(cells, '?', sizeof cells); }

    void play(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) i = bytes[i] == '\x1b' ? control(bytes, i) : glyph(bytes, i);
    }

    size_t control(const std::string& b, size_t i) {
        if (i + 1 >= b.size() || b[i + 1] != '[') return confused = true, b.size();
        int params[4] = {0, 0, 0, 0}, count = 1;
        for (i += 2; i < b.size() && (isdigit(b[i]) || b[i] == ';'); i++) {
            if (b[i] == ';') count++;
            else params[count - 1] = params[count - 1] * 10 + (b[i] - '0');
        }
        if (i == b.size()) return confused = true, i;
        if (b[i] == 'H') {
            y = params[0] - 1;
            x = params[1] - 1;
        } else if (b[i] == 'm' && count == 2) {
            attr = static_cast<uint8_t>(pcColour(params[1], 40, 100) << 4 | pcColour(params[0], 30, 90));
        } else {
            confused = true;
        }
        return i + 1;
    }

    int pcColour(int sgr, int normal, int bright) {
        static constexpr int ansiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        if (sgr >= bright && sgr < bright + 8) return 8 + ansiToPc[sgr - bright];
        if (sgr >= normal && sgr < normal + 8) return ansiToPc[sgr - normal];
        confused = true;
        return 0;
    }

    size_t glyph(const std::string& b, size_t i) {
        uint8_t lead = static_cast<uint8_t>(b[i]);
        int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
        char32_t u = length == 1 ? lead : lead & (length == 2 ? 0x1F : 0x0F);
        for (int k = 1; k < length; k++) u = u << 6 | (static_cast<uint8_t>(b[i + k]) & 0x3F);
        int ch = unicodeToCp437(u);
        if (ch < 0 || x < 0 || x >= screenColumns || y < 0 || y >= screenRows) confused = true;
        else cells[y][x] = ScreenCell{static_cast<uint8_t>(ch), attr};
        if (x < screenColumns - 1) x++;
        return i + length;
    }
};

void expectShows(const Terminal& t, const ScreenModel& m) {
    ASSERT_FALSE(t.confused);
    for (int y = 0; y < screenRows; y++)
        for (int x = 0; x < screenColumns; x++) {
            ScreenCell want = m.cells[y][x];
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
    std::mt19937 random(7);
    for (int round = 0; round < 40; round++) {
        // Scattered cells, runs along a row, the last column and all colours.
        for (int i = 0; i < round * 5; i++) {
            int y = random() % screenRows, x = random() % screenColumns, run = 1 + random() % 12;
            for (int k = 0; k < run && x + k < screenColumns; k++)
                model.cells[y][x + k] = ScreenCell{static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
        }
        model.cells[random() % screenRows][screenColumns - 1].ch = static_cast<uint8_t>('A' + round % 26);
        model.cursorX = random() % screenColumns;
        model.cursorY = random() % screenRows;
        std::string bytes;
        terminalViewUpdate(&view, model, &bytes);
        terminal.play(bytes);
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

    model.cells[10][40] = ScreenCell{'X', 0x1E};  // yellow on blue
    model.cursorX = 41;
    model.cursorY = 10;
    bytes.clear();
    terminalViewUpdate(&view, model, &bytes);
    EXPECT_EQ(bytes, "\x1b[11;41H\x1b[93;44mX");
}

}  // namespace
