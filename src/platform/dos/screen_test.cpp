// The local screen: DOS teletype output through the ANSI interpreter over
// all 25 rows, and the console's window-aware output.
#include "platform/dos/screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/sim/sim.h"

namespace {

class Screen : public ::testing::Test {
protected:
    SimState& state = simFreshState();
    void SetUp() override {
    }
    ScreenModel& s() { return state.screen; }
    void dos(const std::string& text) {
        for (unsigned char c : text) screenDosPut(&s(), c);
    }
    std::string row(int r) {
        char t[81];
        screenRowText(&s(), r, t);
        return t;
    }
};

TEST_F(Screen, TeletypeControlsAndWrapping) {
    dos("abc\bX\r\nline2\tT");
    EXPECT_EQ(row(1), "abX");  // BS moves back without erasing; X covers c
    EXPECT_EQ(row(2), "line2   T");
    dos("\r\n" + std::string(85, 'w'));
    EXPECT_EQ(row(3), std::string(80, 'w'));
    EXPECT_EQ(row(4), "wwwww");
}

TEST_F(Screen, ALineFeedOnRow25ScrollsAllRows) {
    dos("top");
    conGotoXY(1, 25);
    dos("bottom\n");
    EXPECT_EQ(row(1), "");  // "top" scrolled away
    EXPECT_EQ(row(24), "bottom");
    EXPECT_EQ(s().cursorY, 24);
    EXPECT_EQ(s().cursorX, 6);  // a bare line feed keeps the column
}

TEST_F(Screen, AnsiSequencesTakeEffectAndUnknownOnesAreDropped) {
    dos("\x1b[2J\x1b[5;10HX\x1b[1;31mR\x1b[0m\x1b[44mB\x1b[7mV\x1b[?25h\x1b[3zq");
    EXPECT_EQ(screenRow(&s(), 4)[9].ch, 'X');
    EXPECT_EQ(screenRow(&s(), 4)[9].attr, 0x07);
    EXPECT_EQ(screenRow(&s(), 4)[10].attr, 0x0C);  // bold red: light red
    EXPECT_EQ(screenRow(&s(), 4)[11].attr, 0x17);  // grey on blue
    EXPECT_EQ(screenRow(&s(), 4)[12].attr, 0x71);  // reversed: blue on grey
    EXPECT_EQ(row(5), "         XRBVq");
    dos("\x1b[s\x1b[1;1H\x1b[Kz\x1b[u!");
    EXPECT_EQ(row(1), "z");
    EXPECT_EQ(row(5), "         XRBVq!");
    dos("\x1b[3D\x1b[K");
    EXPECT_EQ(row(5), "         XRB");
}

TEST_F(Screen, TheConsoleScrollsOnlyItsWindow) {
    conGotoXY(1, 25);
    conWriteText("status");
    conWindow(1, 1, 80, 24);
    conGotoXY(1, 24);
    conWriteText("last\r\n");
    EXPECT_EQ(row(23), "last");
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(row(25), "status");
    EXPECT_EQ(conWhereY(), 24);
    conTextColour(yellow);
    conTextBackground(blue);
    conWindow(1, 25, 80, 25);
    conClearWindow();
    EXPECT_EQ(row(25), "");
    EXPECT_EQ(screenRow(&s(), 24)[79].attr, 0x1E);
    conWriteText("gone\r\n");  // a line feed in a one-row window scrolls nothing in and clears it
    EXPECT_EQ(row(25), "");
    EXPECT_EQ(row(23), "last");  // the window above stays as it was
}

// A scroll of whole rows changes their order, not their cells: after many
// scrolls of windows of every height and of the whole screen, each row
// still shows what was written to it.
TEST_F(Screen, EveryRowKeepsItsOwnCellsThroughScrollsOfEveryWindow) {
    std::vector<std::string> expected(screenRows);
    std::mt19937 random(3);
    for (int step = 0; step < 3000; step++) {
        int top = static_cast<int>(random() % screenRows);
        int bottom = top + static_cast<int>(random() % (screenRows - top));
        conWindow(1, top + 1, 80, bottom + 1);
        int y = top + static_cast<int>(random() % (bottom - top + 1));
        std::string label = "row written at step " + std::to_string(step);
        conGotoXY(1, y - top + 1);
        conWriteText((label + std::string(79 - label.size(), ' ')).c_str());
        expected[y] = label;
        if (random() % 4 == 0) {  // DOS's line feed on row 25 scrolls all of them
            conWindow(1, 1, 80, 25);
            conGotoXY(1, 25);
            dos("\n");
            top = 0;
            bottom = screenRows - 1;
        } else {
            conGotoXY(1, bottom - top + 1);
            conWriteText("\n");
        }
        expected.erase(expected.begin() + top);
        expected.insert(expected.begin() + bottom, "");
        for (int r = 0; r < screenRows; r++) ASSERT_EQ(row(r + 1), expected[r]) << "step " << step << " row " << r + 1;
    }
}

TEST_F(Screen, TheCursorPositionOutsideTheWindowIsNotTaken) {
    conWindow(1, 1, 80, 24);
    conGotoXY(5, 3);
    conGotoXY(1, 25);
    EXPECT_EQ(conWhereX(), 5);
    EXPECT_EQ(conWhereY(), 3);
}

}  // namespace
