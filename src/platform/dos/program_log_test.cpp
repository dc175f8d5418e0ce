// The program's own log: one event is one line whatever its text holds,
// and a line the disk cuts short is taken back whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/dos/program_log.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "platform/testing/dos_tree.h"
#include "testing/sim_runner.h"

namespace {

class ProgramLog : public ::testing::Test {
protected:
    SimWorkDirectory dir;
    SimState* state = nullptr;
    void SetUp() override {
        state = &simFreshState();
        setenv("RORIDAVO_LOG", "door.log", 1);
    }
    void TearDown() override { unsetenv("RORIDAVO_LOG"); }
    std::string log() const { return readFile(dir.path() + "/door.log"); }
    static std::string readFile(const std::string& path) {
        std::string text;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char b[4096];
            for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) text.append(b, n);
            std::fclose(f);
        }
        return text;
    }
};

// A caller's name can hold a line feed (a forged second line) or a
// terminal's control sequence (run in the terminal of a sysop who tails
// the log): each byte that is not printable ASCII is written as \xNN.
TEST_F(ProgramLog, EachEventIsOneLineWithItsUnprintableBytesEscaped) {
    struct Case {
        std::string text, written;
    } cases[] = {
        {"start: ANN SMITH at 2400", "start: ANN SMITH at 2400"},
        {"ANN\x1b]0;owned\x07 at 2400", "ANN\\x1b]0;owned\\x07 at 2400"},
        {"EVE\n2026-12-25 05:00:00 roridavo[1]: end", "EVE\\x0a2026-12-25 05:00:00 roridavo[1]: end"},
        {"CR\r, DEL\x7f, CP437 \x82t\xe9", "CR\\x0d, DEL\\x7f, CP437 \\x82t\\xe9"},
        {"C:\\BBS\\NODE1\\MGNODE.DAT not loaded", "C:\\BBS\\NODE1\\MGNODE.DAT not loaded"},
    };
    std::string expected;
    for (const Case& c : cases) {
        programLog(c.text.c_str());
        expected += c.written + "\n";
    }
    std::string events, text = log();
    int lines = 0;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1, lines++)
        events += text.substr(text.find("]: ", at) + 3, end - text.find("]: ", at) - 3) + "\n";
    EXPECT_EQ(lines, 5) << text;
    EXPECT_EQ(events, expected);
}

TEST_F(ProgramLog, ALongEventIsStillOneWholeLine) {
    programLog(std::string(5000, '\x01').c_str());
    std::string text = log();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1);
    // Cut at a whole escape.
    std::string event = text.substr(text.find("]: ") + 3);
    event.pop_back();
    std::string whole;
    while (whole.size() < event.size()) whole += "\\x01";
    EXPECT_EQ(event, whole);
    EXPECT_GT(event.size(), 1000u);
}

// The disk full after 30 more bytes: the line that does not fit is taken
// back whole, the lines before it stay, and a warning is kept for the end.
TEST_F(ProgramLog, ALineCutShortIsTakenBackAndAWarningKept) {
    programLog("first event");
    std::string before = log();
    simAddDiskFull(state, "door.log", 30);
    int warnings = programWarningCount();
    programWarn("C:\\BBS\\CALLERS.TMP line lost: DOS error 39 (disk full)");
    EXPECT_EQ(log(), before);
    ASSERT_EQ(programWarningCount(), std::min(warnings + 1, 4));
    EXPECT_STREQ(programWarning(programWarningCount() - 1), "C:\\BBS\\CALLERS.TMP line lost: DOS error 39 (disk full)");
}

// The program's own log: a text too long for one line is cut, but the line
// still ends, so the next event is a line of its own.
TEST_F(DosFiles, TheProgramLogCutsATextTooLongButKeepsItsLinesApart) {
    ASSERT_TRUE(passesInChild([&] {
        setenv("RORIDAVO_LOG", at("door.log").c_str(), 1);
        programLog(std::string(2000, 'x').c_str());
        programLog("the next event");
        std::string log = contents("door.log");
        size_t first = log.find('\n');
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_NE(log.find("xxxx\n"), std::string::npos);
        EXPECT_NE(log.find(": the next event\n", first), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    }));
}

}  // namespace
