// Start-up and shutdown through the whole program on the simulated PC:
// the kind chosen by the drop file present, the command line, the missing
// menu file, and the screen the shutdown leaves behind.
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "callcontrol/extension.h"
#include "testing/sim_runner.h"

namespace {

// The scenario is empty, with no node file either, so reportMissingMenu takes its local branch and
// the message lands on the screen instead of in the sysop log.
TEST(Startup, MissingMenuFileIsReportedLocallyAndEndsWithZero) {
    SimScenario s;
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.screenText().find("MGDOREXT.MNU not found! - Aborting!"), std::string::npos) << r.screenText();
}

// No case supplies a menu file, so every run ends in the missing-menu message. The file name in
// that message shows which kind was chosen.
TEST(Startup, TheDropFilePresentChoosesTheKind) {
    struct Case {
        std::vector<std::string> present;
        bool directory;
        const char* menuFile;
    } cases[] = {
        {{}, false, "MGDOREXT.MNU"},
        {{"MGMAIN.DAT", "MGFILE.DAT"}, false, "MGMNEXT.MNU"},  // search order
        {{"MGFILE.DAT"}, false, "MGILEEXT.MNU"},
        {{"MGMESS.DAT"}, true, "MGMESEXT.MNU"},  // a directory of that name counts
        {{"mgmain.dat"}, false, "MGMNEXT.MNU"},  // names match in either case
    };
    for (const Case& c : cases) {
        SimScenario s;
        for (const std::string& name : c.present) {
            if (c.directory) s.directory(name);
            else s.dropFile({"0", "ANN"}, name);
        }
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, 0);
        std::string expected = std::string(c.menuFile) + " not found! - Aborting!";
        EXPECT_NE(r.screenText().find(expected), std::string::npos) << c.menuFile << "\n" << r.screenText();
    }
}

TEST(Startup, TheFirstArgumentWithholdsGoodbye) {
    struct Case {
        std::vector<const char*> args;
        bool allowed;
    } cases[] = {
        {{}, true},         {{"/NG"}, false},  {{"/ng"}, false}, {{"/Ng"}, false}, {{"/NGX"}, false},
        {{"-NG"}, true},    {{"x/NG"}, true},  {{"X", "/NG"}, true}, {{"/N"}, true},
    };
    for (const Case& c : cases) {
        // The program name fills argv[0], so a case without arguments gives a count of 1 and the
        // listed ones start at argv[1], the only one examined: "X" followed by "/NG" still allows
        // Goodbye.
        std::vector<char*> argv = {const_cast<char*>("roridavo")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(goodbyeAllowedBy(static_cast<int>(argv.size()), argv.data()), c.allowed)
            << (c.args.empty() ? "(none)" : c.args[0]);
    }
}

TEST(Startup, InADriveRootTheDropFileHasNoDoubledBackslash) {
    SimScenario s;
    std::string root = s.dir();
    // Mapping C: to the scenario's own directory makes the current directory the drive root, whose
    // name already ends in a backslash.
    s.beforeEntry([root] { setenv("RORIDAVO_DRIVES", ("C=" + root).c_str(), 1); });
    SimResult r = s.run();
    std::vector<SimDosCall> finds = r.calls(0x4E);
    // Stops the test here if no search was made, since the next lines index the first one.
    ASSERT_FALSE(finds.empty());
    EXPECT_STREQ(finds[0].path, "C:\\MGDOORS.DAT");
    EXPECT_EQ(finds[0].al, 0x3F);
}

// With no menu file the run ends soon after the status line is drawn, so a blank row 25 shows that
// shutdownRoutine cleared it.
TEST(Startup, ShutdownLeavesRow25BlankAndTheCursorOnRow24InLightGrey) {
    SimScenario s;
    s.dropFile({"0", "JOHN SMITH", "", "JOHN", "2400", "1"});
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.row(25), "");
    EXPECT_EQ(r.cursorColumn(), 1);
    EXPECT_EQ(r.cursorRow(), 24);
    // The low four bits are the text colour, 7 for light grey, and the high ones the background, 0
    // for black.
    EXPECT_EQ(r.state.screen.textAttr, 0x07);
    // The window bounds are held counting from 0, so rows 1 to 25 read as 0 to 24, while the
    // cursor position above counts from 1.
    EXPECT_EQ(r.state.screen.winTop, 0);
    EXPECT_EQ(r.state.screen.winBottom, 24);
}

}  // namespace
