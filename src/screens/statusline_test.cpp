// The status line and the banner on the simulated PC: row 25's columns and
// colours with and without a graphics adapter, where the cursor goes, the
// line never scrolled away by output, no line without a drop file, and the
// banner's stored form and its place after one empty line.
#include "screens/statusline.h"

#include <gtest/gtest.h>

#include <string>

#include "base/callinfo.h"
#include "doorio/output.h"
#include "platform/pc.h"
#include "testing/remote_caller.h"
#include "testing/sim_runner.h"

namespace {

// What the drawing entry below starts from; set before each run (the
// run's child process gets a copy).
struct StatusRun {
    CallInfo info;
    int cursorX = 1, cursorY = 1;
    int linesAfter = 0;
} statusRun;

// Draws the status line as start-up does and stops there, without the
// shutdown routine, so that the screen stays as drawn.
void drawEntry(int, char**) {
    callInfo = statusRun.info;
    conGotoXY(statusRun.cursorX, statusRun.cursorY);
    drawStatusLine();
    for (int i = 1; i <= statusRun.linesAfter; i++) doorWriteLine(Text255(("line " + std::to_string(i)).c_str()));
    halt(0);
}

CallInfo caller(int16_t callerNumber, const char* name, int16_t level, int32_t baud) {
    CallInfo c{};
    c.callerNumber = callerNumber;
    c.userName = name;
    c.securityLevel = level;
    c.baudRate = baud;
    c.localLogin = baud == 0;
    return c;
}

SimResult drawn(const CallInfo& info, bool graphics = true, int x = 1, int y = 1, int linesAfter = 0) {
    statusRun = StatusRun{info, x, y, linesAfter};
    SimScenario s;
    s.graphics(graphics);
    return s.run(drawEntry);
}

// A row of 80 blanks with the texts placed at their columns (from 1).
std::string placed(std::initializer_list<std::pair<int, std::string>> texts) {
    std::string row(80, ' ');
    for (auto& [column, text] : texts) row.replace(column - 1, text.size(), text);
    return row.substr(0, row.find_last_not_of(' ') + 1);
}

TEST(StatusLine, NameLevelAndSpeedInTheirColumnsAndColours) {
    const std::string name30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ ABC";
    struct Case {
        CallInfo info;
        bool graphics;
        std::string row;
        int valueEnds[3];  // last column of each value
    } cases[] = {
        {caller(3, "JOHN SMITH", 100, 2400), true,
         placed({{1, "User:"}, {7, "JOHN SMITH"}, {40, "Security:"}, {50, "100"}, {60, "Baud:"}, {66, "2400"}}),
         {16, 52, 69}},
        {caller(3, "JOHN SMITH", 100, 2400), false,
         placed({{1, "User:"}, {7, "JOHN SMITH"}, {40, "Security:"}, {50, "100"}, {60, "Baud:"}, {66, "2400"}}),
         {16, 52, 69}},
        {caller(0, name30.c_str(), -32768, 0), true,  // a local login: no speed
         placed({{1, "User:"}, {7, name30}, {40, "Security:"}, {50, "-32768"}, {60, "Baud:"}, {66, "N/A"}}),
         {36, 55, 68}},
    };
    for (const Case& c : cases) {
        SimResult r = drawn(c.info, c.graphics);
        ASSERT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.row(25), c.row);
        uint8_t value = c.graphics ? 0x1E : 0x17;  // yellow or light grey on blue
        EXPECT_EQ(r.attrAt(1, 25), 0x1F);
        EXPECT_EQ(r.attrAt(40, 25), 0x1F);
        EXPECT_EQ(r.attrAt(64, 25), 0x1F);
        EXPECT_EQ(r.attrAt(7, 25), value);
        EXPECT_EQ(r.attrAt(c.valueEnds[0], 25), value);
        EXPECT_EQ(r.attrAt(50, 25), value);
        EXPECT_EQ(r.attrAt(c.valueEnds[2], 25), value);
        EXPECT_EQ(r.attrAt(c.valueEnds[0] + 1, 25), 0x1F);  // blanks on blue
        EXPECT_EQ(r.attrAt(80, 25), 0x1F);
        EXPECT_EQ(r.state.screen.textAttr, 0x07);  // light grey on black afterwards
        EXPECT_EQ(r.state.screen.winTop, 0);
        EXPECT_EQ(r.state.screen.winBottom, 23);   // the window ends on row 24
    }
}

TEST(StatusLine, TheCursorGoesBackARowOrToTheTopLeft) {
    struct Case {
        int x, y, wantX, wantY;
    } cases[] = {{1, 25, 1, 24}, {5, 12, 5, 11}, {80, 24, 80, 23}, {10, 1, 1, 1}};
    for (const Case& c : cases) {
        SimResult r = drawn(caller(1, "ANN", 10, 2400), true, c.x, c.y);
        EXPECT_EQ(r.cursorColumn(), c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(r.cursorRow(), c.wantY) << c.x << "," << c.y;
    }
}

TEST(StatusLine, NoLineWithoutACallerNumber) {
    for (int16_t number : {-1, -5}) {
        SimResult r = drawn(caller(number, "ANN", 10, 2400), true, 3, 7);
        EXPECT_EQ(r.row(25), "") << number;
        EXPECT_EQ(r.attrAt(1, 25), 0x07);
        EXPECT_EQ(r.state.screen.winBottom, 24);  // the whole screen
        EXPECT_EQ(r.cursorColumn(), 3);
        EXPECT_EQ(r.cursorRow(), 7);
        EXPECT_EQ(r.state.screen.textAttr, 0x07);
    }
}

TEST(StatusLine, OutputScrollsRowsOneToTwentyFourOnly) {
    SimResult r = drawn(caller(1, "ANN", 10, 2400), true, 1, 1, 40);
    EXPECT_EQ(r.row(25), placed({{1, "User:"}, {7, "ANN"}, {40, "Security:"}, {50, "10"}, {60, "Baud:"}, {66, "2400"}}));
    EXPECT_EQ(r.row(23), "line 40");
    EXPECT_EQ(r.row(1), "line 18");
    EXPECT_EQ(r.row(24), "");
    EXPECT_EQ(r.cursorRow(), 24);
    EXPECT_EQ(r.cursorColumn(), 1);
}

std::string decoded(int from, int length) {
    std::string text;
    for (int p = 1; p <= length; p++) text += static_cast<char>(bannerText[from + p - 1] - bannerKey - p);
    return text;
}

TEST(Banner, StoredEncodedSecondLineFirstAndShownAfterAnEmptyLine) {
    // Stored: the second line shown, the third, then the first.
    ASSERT_EQ(bannerLineLengths[0], 23);
    ASSERT_EQ(bannerLineLengths[1], 22);
    ASSERT_EQ(bannerLineLengths[2], 36);
    std::string second = decoded(0, 22), third = decoded(22, 36), first = decoded(58, 23);
    EXPECT_EQ(first, "RORIDAVO Menu Extension");
    EXPECT_EQ(second, "Version " RORIDAVO_VERSION " for Linux.");  // what roridavo --version says
    EXPECT_EQ(third, "(c) 2026 The RORIDAVO developers    ");
    std::string raw(reinterpret_cast<const char*>(bannerText), bannerTextSize);
    EXPECT_EQ(raw.find("RORIDAVO"), std::string::npos);

    SimScenario s;  // no drop file, no menu file: the banner, then the local message
    SimResult r = s.run();
    EXPECT_EQ(r.row(1), "");
    EXPECT_EQ(r.row(2), first);
    EXPECT_EQ(r.row(3), second);
    EXPECT_EQ(r.row(4), "(c) 2026 The RORIDAVO developers");
    EXPECT_EQ(r.row(5), "MGDOREXT.MNU not found! - Aborting!");
}

TEST(Banner, TheCallerGetsOnlyItsEmptyLine) {
    SimScenario s;
    s.driveC().modem();
    s.dropFile({"0", "ANN", "", "ANN", "2400", "1", "", "", "C:\\", "", "10", "", "", "20", "35940"});
    s.file("MGDOREXT.MNU", "Games,10,,GAMES\r\n").key(5, 'q');
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.sent().substr(0, 14), "\r\n\r\n>>>>>>>> M") << r.sent();
    EXPECT_NE(r.screenText().find("RORIDAVO Menu Extension"), std::string::npos);
}

}  // namespace
