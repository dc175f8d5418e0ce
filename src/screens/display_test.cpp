// Display files: which version of a screen is shown (by level, by ANSI,
// by what opens), the control codes taken out of the lines, paging
// switched by a file, the goodbye and time-up screens from the display
// directory, the RIP version's effect on the text version, and the
// estimate of a screen's display time.
#include "screens/display.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/callinfo.h"
#include "program/check.h"
#include "doorio/output.h"
#include "testing/node_record.h"
#include "bbs/nodefile.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "testing/door_test.h"
#include "testing/example_node.h"
#include "testing/remote_caller.h"
#include "testing/sim_runner.h"

namespace {

// ---------------------------------------------------------------------------
// In-process, on the simulated PC.

class DisplayFile : public DoorTest {  // a local login: no caller on the line
protected:
    SimWorkDirectory dir;

    std::string screen() { return screenText(state.screen); }
    bool searched(const std::string& path) {
        for (int i = 0; i < state.callCount; i++)
            if (state.calls[i].function == 0x4E && path == state.calls[i].path) return true;
        return false;
    }
};

TEST_F(DisplayFile, WhatIsShownAndTheResult) {
    struct Case {
        const char* what;
        std::string file;  // MENU.BBS; empty: none
        int kind;          // 0 a file, 1 read-only, 2 a directory of that name
        bool result;
        std::string screen;
    } cases[] = {
        {"none", "", 0, false, ""},
        {"empty", "-", 0, true, ""},
        {"lines", "one\r\ntwo\r\n", 0, true, "one\ntwo"},
        {"no last line end", "one\r\ntwo", 0, true, "one\ntwo"},
        {"read-only", "one\r\n", 1, false, ""},
        {"directory", "", 2, false, ""},
        // LF alone ends no line: it is a control code (sending "0") and goes.
        {"LF ends", "one\ntwo\n", 0, true, "onetwo"},
        {"kept characters", "a\x01\x03\x0c\x7f\xc4\x1b[0mz\r\n", 0, true, "a\x01\x03\x0c\x7f\xc4z"},
        {"stops at Ctrl-Z", "one\r\n\x1atwo\r\n", 0, true, "one"},
    };
    for (const Case& c : cases) {
        simFreshState();
        std::remove("MENU.BBS");
        if (c.kind == 2) mkdir("MENU.BBS", 0755);
        else if (!c.file.empty()) dir.write("MENU.BBS", c.file == "-" ? "" : c.file);
        if (c.kind == 1) chmod("MENU.BBS", 0444);
        EXPECT_EQ(showDisplayFile("MENU"), c.result) << c.what;
        EXPECT_EQ(screen(), c.screen) << c.what;
        if (c.kind == 2) rmdir("MENU.BBS");
        if (c.kind == 1) chmod("MENU.BBS", 0644);
    }
}

TEST_F(DisplayFile, AStoppedListingSilencesOnlyTheRestOfItsFile) {
    dir.write("MENU.BBS", "first\r\n");
    doorOutput.outputAborted = true;  // stopped with S during this file
    EXPECT_TRUE(showDisplayFile("MENU"));
    EXPECT_EQ(screen(), "");
    EXPECT_FALSE(doorOutput.outputAborted);
    EXPECT_TRUE(showDisplayFile("MENU"));  // the next one is shown again
    EXPECT_EQ(screen(), "first");
}

TEST_F(DisplayFile, ControlCodesAreTakenOutAndOthersKept) {
    callInfo.firstName = "ANN";
    std::string line = "Hello \x04, welcome";
    std::string all;  // every control code, each between two letters
    for (int code : {2, 4, 5, 6, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}) {
        EXPECT_TRUE(expandControlCode(static_cast<char>(code))) << code;
        all += 'x';
        all += static_cast<char>(code);
    }
    for (int code : {0, 1, 3, 7, 12, 13, 26, 27, 32, 65, 127, 255})
        EXPECT_FALSE(expandControlCode(static_cast<char>(code))) << code;
    // Codes first, last and side by side, with low bytes that are no codes kept.
    EXPECT_EQ(std::string(expandControlCodes(Text255("\x02\x01\x05\x03z\x0E\x07\x10")).c_str()), "\x01\x03z\x07");
    dir.write("CODES.BBS", line + "\r\n" + all + "y\r\n\ttab\r\n");
    EXPECT_TRUE(showDisplayFile("CODES"));
    EXPECT_EQ(screen(), "Hello , welcome\n" + std::string(20, 'x') + "y\ntab");
}

TEST_F(DisplayFile, PagingIsSwitchedByTheFileAndStaysSwitched) {
    struct Case {
        std::string codes;
        bool paging;
    } cases[] = {{"\x05", true}, {"\x02", false}, {"\x05\x02", false}, {"\x02\x05", true}, {"", false}};
    for (const Case& c : cases) {
        for (bool before : {false, true}) {
            doorOutput.pagingEnabled = before;
            dir.write("PAGE.BBS", "a" + c.codes + "b\r\n");
            showDisplayFile("PAGE");
            EXPECT_EQ(doorOutput.pagingEnabled, c.codes.empty() ? before : c.paging);
        }
    }
}

TEST_F(DisplayFile, ColourVersionOnlyForAnsiCallersAndRipOnlyForRemoteOnes) {
    struct Case {
        std::vector<std::string> present;
        bool ansi;
        const char* shown;  // first line of the version shown; null: none
    } cases[] = {
        {{"M.CLR", "M.BBS"}, true, "M.CLR"},
        {{"M.CLR", "M.BBS"}, false, "M.BBS"},
        {{"M.CLR"}, false, nullptr},
        {{"M.CLR"}, true, "M.CLR"},
        {{"M.BBS"}, true, "M.BBS"},
        {{"M.RIP"}, true, nullptr},
    };
    for (const Case& c : cases) {
        simFreshState();
        for (const char* name : {"M.CLR", "M.BBS", "M.RIP"}) std::remove(name);
        for (const std::string& name : c.present) dir.write(name, name + "\r\n");
        callInfo.ansiEnabled = c.ansi;
        callInfo.ripEnabled = true;  // but a local login: the RIP file is not looked for
        EXPECT_EQ(showDisplayFile("M"), c.shown != nullptr);
        EXPECT_EQ(screen(), c.shown ? c.shown : "");
        EXPECT_FALSE(searched("M.RIP"));
        EXPECT_FALSE(display.ripScreenSent);
    }
}

// A RIP caller on line: the RIP version goes to the caller without its line
// ends, the text version to the local screen only.
TEST_F(DisplayFile, ARipVersionFoundForARemoteRipCallerKeepsTheTextLocal) {
    static SimModem* modem = new SimModem;
    struct Case {
        int rip;  // 0 none, 1 a file, 2 read-only
        bool text;
        bool result, ripSent;
        std::string received;
    } cases[] = {
        {1, true, true, true, "!|1K|*!|#"},
        {1, false, false, true, "!|1K|*!|#"},
        {2, true, true, true, ""},
        {0, true, true, false, "plain\r\n"},
    };
    for (const Case& c : cases) {
        simFreshState();
        for (const char* name : {"M.BBS", "M.RIP"}) chmod(name, 0644), std::remove(name);
        if (c.rip) dir.write("M.RIP", "!|1K|*\r\n!|#\r\n");
        if (c.rip == 2) chmod("M.RIP", 0444);
        if (c.text) dir.write("M.BBS", "plain\x04\r\n");
        callInfo.firstName = "ANN";
        connectRemoteCaller(modem);
        screenReset(&state.screen);
        callInfo.ripEnabled = true;
        EXPECT_EQ(showDisplayFile("M"), c.result) << c.rip << c.text;
        EXPECT_EQ(display.ripScreenSent, c.ripSent) << c.rip << c.text;
        EXPECT_TRUE(callInfo.remoteActive);  // as it was
        EXPECT_EQ(screen(), c.text ? "plain" : "");
        // The first name of code 4 goes only where the text goes.
        EXPECT_EQ(simModemSentText(modem), c.ripSent ? c.received : "ANN" + c.received) << c.rip << c.text;
    }
    hardwareReset();
}

TEST_F(DisplayFile, RipResetOnlyForARipCallerOnLine) {
    static SimModem* modem = new SimModem;
    for (bool rip : {true, false}) {
        connectRemoteCaller(modem);
        callInfo.ripEnabled = rip;
        ripReset();
        EXPECT_EQ(simModemSentText(modem), rip ? std::string("\r!|1K|*|#|#|#\r[") : "");
        EXPECT_EQ(simModemSentText(modem).size(), rip ? 15u : 0u);
        callInfo.remoteActive = false;  // a moment of local-only output
        ripReset();
        EXPECT_EQ(simModemSentText(modem).size(), rip ? 15u : 0u);
    }
    hardwareReset();
}

TEST_F(DisplayFile, DisplayTimeEstimate) {
    struct Case {
        bool ansi;
        int clrBytes, bbsBytes;  // -1: no such file; -2: a directory of that name
        int32_t baud;
        int32_t ms;
    } cases[] = {
        {false, -1, 2000, 300, 56000},   {false, -1, 2000, 9600, 56000}, {false, -1, 2000, 1200, 14000},
        {false, -1, 2000, 2400, 7000},   {false, -1, 2000, 0, 56000},    {false, -1, -1, 300, 6000},
        {false, -1, -1, 1200, 1500},     {false, -1, -1, 2400, 750},     {true, 1000, 3000, 2400, 3500},
        {false, 1000, 3000, 2400, 10500}, {true, -1, 3000, 2400, 10500},  {true, -2, 3000, 2400, 10500},
        {false, -1, -2, 300, 6000},      {false, -1, 0, 300, 0},
    };
    mkdir("TEXT", 0755);
    nodeFile.displayPath = "TEXT\\";
    for (const Case& c : cases) {
        for (const char* name : {"TEXT/GOODBYE.CLR", "TEXT/GOODBYE.BBS"}) {
            rmdir(name);
            std::remove(name);
        }
        auto place = [&](const char* name, int bytes) {
            if (bytes == -2) mkdir(name, 0755);
            if (bytes >= 0) dir.write(name, std::string(static_cast<size_t>(bytes), 'x'));
        };
        place("TEXT/GOODBYE.CLR", c.clrBytes);
        place("TEXT/GOODBYE.BBS", c.bbsBytes);
        callInfo.ansiEnabled = c.ansi;
        callInfo.baudRate = c.baud;
        EXPECT_EQ(displayTimeEstimate("GOODBYE.BBS"), c.ms)
            << c.ansi << " " << c.clrBytes << " " << c.bbsBytes << " " << c.baud;
    }
}

// ---------------------------------------------------------------------------
// Through the whole program.

const char* menuFile = "Games,10,,GAMES\r\nMail,10,,MAIL\r\nSysop,100,,SYSOP\r\n";

// A drop file with the host directory C:\ (the run's own directory).
std::vector<std::string> dropFile(const std::string& speed, int level, bool ansi, const std::string& logon = "36000") {
    return {"0", "ANN SMITH", "", "ANN", speed, "1", "", "", "C:\\", ansi ? "TRUE" : "FALSE",
            std::to_string(level), "", "", "20", logon, "0"};
}

bool has(const SimResult& r, const std::string& text) { return r.screenText().find(text) != std::string::npos; }

TEST(MenuScreen, ChosenByLevelAndVersion) {
    struct Case {
        int level;
        bool ansi;
        std::vector<std::string> present;
        const char* shown;  // null: the built-in list
    } cases[] = {
        {10, true, {"DREXT10.CLR", "DREXT10.BBS"}, "DREXT10.CLR"},
        {10, false, {"DREXT10.CLR", "DREXT10.BBS"}, "DREXT10.BBS"},
        {10, false, {"DREXT10.CLR"}, nullptr},
        {10, true, {"DREXT10.BBS"}, "DREXT10.BBS"},
        {-5, false, {"DREXT-5.BBS", "DREXT10.BBS", "DREXT5.BBS"}, "DREXT-5.BBS"},
        {100, false, {"DREXT10.BBS", "DREXT1.BBS"}, nullptr},
    };
    for (const Case& c : cases) {
        SimScenario s;
        s.driveC().dropFile(dropFile("0", c.level, c.ansi)).file("MGDOREXT.MNU", menuFile).key(5, 'q');
        for (const std::string& name : c.present) s.file(name, "\x1b[1;33m" + name + " screen\x1b[0m\r\n");
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, 0);
        std::string text = r.screenText();
        size_t title = text.find(">>>>>>>> MOSSGATE Door Extension <<<<<<<<\n");
        ASSERT_NE(title, std::string::npos) << text;
        std::string after = text.substr(title + 42);
        if (c.shown) {
            EXPECT_EQ(after.substr(0, after.find('\n')), std::string(c.shown) + " screen") << text;
            EXPECT_EQ(after.find("<Q>"), std::string::npos) << text;
        } else {
            EXPECT_EQ(after.substr(0, 3), "<A>") << text;
        }
    }
}

TEST(MenuScreen, TheColourScreensSequencesReachTheLocalScreen) {
    SimScenario s;
    s.driveC().dropFile(dropFile("0", 10, true)).file("MGDOREXT.MNU", menuFile).key(5, 'q');
    s.file("DREXT10.CLR", "\x1b[1;33mYellow \x1b[0;36mcyan\x1b[0m\r\n");
    SimResult r = s.run();
    ASSERT_EQ(r.row(6), ">>>>>>>> MOSSGATE Door Extension <<<<<<<<");  // after the banner and an empty line
    ASSERT_EQ(r.row(7), "Yellow cyan");
    EXPECT_EQ(r.attrAt(1, 7), 0x0E);
    EXPECT_EQ(r.attrAt(8, 7), 0x03);
}

TEST(MenuScreen, AScreenThatSwitchesPagingOnCanBeStoppedAndThePromptFollows) {
    std::string rows;
    for (int i = 1; i <= 30; i++) rows += "row " + std::to_string(i) + "\r\n";
    struct Case {
        std::string codes;
        bool paged;
    } cases[] = {{"\x05", true}, {"\x05\x02", false}, {"", false}};
    for (const Case& c : cases) {
        SimScenario s;
        s.file("MGDOREXT.MNU", menuFile).file("DREXT10.BBS", c.codes + "\r\n" + rows).key(5, 's').key(6, 'q');
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(has(r, "row 30"), !c.paged) << r.screenText();
        EXPECT_TRUE(has(r, "ENTER COMMAND - [A B Q]? Q")) << r.screenText();
    }
}

// What the caller receives: the data of the codes at the moment the scan
// meets them, ahead of the line they stand in, which the local screen
// shows without them.
TEST(MenuScreen, ControlCodesSendTheirDataToTheCallerAheadOfTheLine) {
    SimScenario s;
    s.driveC().modem();
    s.dropFile(dropFile("2400", 10, false)).file("MGDOREXT.MNU", menuFile).key(5, 'q');
    s.file("DREXT10.BBS", "Hello \x04, welcome\r\n\tTab\x06\x0f\r\n\x17 \x18\r\n\x0b\x19\x08\r\n");
    s.startAt(1999, 12, 31, 23, 58, 0);
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    std::string received = r.sent();
    EXPECT_NE(received.find(">>>>>>>> MOSSGATE Door Extension <<<<<<<<\r\n"
                            "ANNHello , welcome\r\n"
                            "0Tab\r\n"
                            "23:5812-31-99 \r\n"
                            "000\r\n"
                            "\r\nYou have been on"),
              std::string::npos)
        << received;
    EXPECT_NE(r.screenText().find("<<<<<<<<\nHello , welcome\nTab\n\n\n\nYou have been on"), std::string::npos)
        << r.screenText();
}

// A screen full of date and time codes reads the clock once for each, with
// nothing else the machine sees between: that is work, not a wait, so it
// costs no machine time at the console (the key comes at 0.5 s) nor in the
// sysop's check.
void checkEntry(int argc, char** argv) { halt(runCheckOnThisMachine(argc - 1, argv + 1)); }

TEST(MenuScreen, ClockCodesTakeNoTimeAtTheConsoleNorInTheCheck) {
    std::string codes;
    for (int i = 0; i < 80; i++) codes += "\x18\x17";
    std::string screen = "Top\r\n";
    for (int i = 0; i < 6; i++) screen += codes + "\r\n";
    for (bool inCheck : {false, true}) {
        SimScenario s;
        s.driveC().dropFile(dropFile("0", 10, false)).file("MGDOREXT.MNU", menuFile).file("DREXT10.BBS", screen);
        s.startAt(2026, 12, 25, 10, 0, 30).key(0.5, 'q');  // half a minute after the drop file's logon
        SimResult r;
        if (inCheck) {
            s.args({"--level", "10"}).beforeEntry([] { (void)!freopen("/dev/null", "w", stdout); });
            r = s.run(checkEntry);
        } else {
            r = s.run();
            EXPECT_TRUE(has(r, "ENTER COMMAND - [A B Q]? Q")) << r.screenText();
        }
        EXPECT_EQ(r.exitCode, 0) << inCheck;
        EXPECT_LE(r.seconds, 0.5) << inCheck;
    }
}

TEST(MenuScreen, ARipCallerGetsTheRipScreenAndTheResetAfterTheCommandLetter) {
    for (bool rip : {true, false}) {
        SimScenario s;
        std::vector<std::string> drop = dropFile("2400", 10, false);
        drop.resize(34);
        drop[33] = rip ? "true" : "";
        s.driveC().modem();
        s.dropFile(drop).file("MGDOREXT.MNU", menuFile).key(5, 'q');
        s.file("DREXT10.RIP", "!|c0F\r\n!|e\r\n").file("DREXT10.BBS", "plain\r\n");
        SimResult r = s.run();
        std::string received = r.sent();
        EXPECT_NE(r.screenText().find("<<<<<<<<\nplain\n"), std::string::npos) << r.screenText();
        EXPECT_EQ(received.find("!|c0F!|e") != std::string::npos, rip) << received;
        EXPECT_EQ(received.find("plain") == std::string::npos, rip) << received;
        std::string end = rip ? "Q\r\n\r!|1K|*|#|#|#\r[" : "Q\r\n";
        ASSERT_GE(received.size(), end.size());
        EXPECT_EQ(received.substr(received.size() - end.size()), end);
    }
}

TEST(EndScreens, GoodbyeAndTimeUpComeFromTheDisplayDirectory) {
    NodeRecordFields f;
    f.displayPath = "C:\\TEXT";
    f.skipGoodbyePause = 1;
    std::string node = nodeRecordBytes(f);
    {
        SimScenario s;
        s.driveC().dropFile(dropFile("2400", 10, false)).file("MGDOREXT.MNU", menuFile).file("MGNODE.DAT", node);
        s.file("TEXT/GOODBYE.BBS", "So long, \x04!\r\n").file("GOODBYE.BBS", "wrong directory\r\n");
        s.key(5, 'g').key(6, 'y');
        SimResult r = s.run();
        EXPECT_TRUE(has(r, "Yes\n\nSo long, !\nThank you for calling, ANN.")) << r.screenText();
    }
    {
        SimScenario s;  // logged on at 09:00 with 20 minutes
        s.driveC().dropFile(dropFile("0", 10, false, "32400")).file("MGDOREXT.MNU", menuFile).file("MGNODE.DAT", node);
        s.file("TEXT/MGTIMEUP.BBS", "Your time is up.\r\n");
        SimResult r = s.run();
        EXPECT_TRUE(has(r, "remaining.\nENTER COMMAND - [A B Q]?\nYour time is up.")) << r.screenText();
    }
    {
        SimScenario s;  // no node file: the current directory
        s.dropFile({"0", "ANN", "", "ANN", "0", "1", "", "", "", "", "10", "", "", "20", "32400", "0"});
        s.file("MGDOREXT.MNU", menuFile).file("MGTIMEUP.BBS", "Out of time here.\r\n");
        SimResult r = s.run();
        EXPECT_TRUE(has(r, "]?\nOut of time here.")) << r.screenText();
    }
}

// The bundled example: its menu screens offer exactly the letters its menu
// admits at level 10, in both versions, and its node file counts.
TEST(ExampleNode, ItsMenuScreensOfferTheLettersOfItsMenu) {
    for (bool ansi : {false, true}) {
        SimScenario s;
        for (const auto& [name, contents] : exampleNodeFiles()) s.file(name, contents);
        s.driveC().dropFile(dropFile("0", 10, ansi)).key(5, 'q');
        SimResult r = s.run();
        std::string text = r.screenText();
        std::string offered;
        for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1))
            if (at + 2 < text.size() && text[at + 2] == ']') offered += text[at + 1];
        std::sort(offered.begin(), offered.end());
        EXPECT_EQ(offered, "ABDFQ") << text;
        EXPECT_NE(text.find("ENTER COMMAND - [A B D F Q]? Q"), std::string::npos) << text;
        EXPECT_EQ(text.find("<A>"), std::string::npos) << text;  // not the built-in list
        EXPECT_EQ(text.find('\xc9') != std::string::npos, ansi) << text;  // the colour screen's box
        EXPECT_EQ(r.file("CALLERS.TMP").substr(0, 18), "        Returned t");
    }
}

}  // namespace
