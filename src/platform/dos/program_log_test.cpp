// The program's own log: one event is one line whatever its text holds,
// and a line the disk cuts short is taken back whole.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/dos/program_log.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "platform/testing/dos_files_test.h"
#include "testing/program_run.h"
#include "testing/sim_runner.h"
#include "testing/temp_directory.h"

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

// Where the file system refuses locks, the line is written without one,
// and a line the disk cut short is not taken back: another node's line may
// already stand behind it, and the cut would take that too. The note on
// the missing lock is in the first line.
TEST_F(ProgramLog, WithoutALockALineCutShortIsLeftAsItIs) {
    programLog("first event");
    std::string before = log();
    simAddDosFault(state, 0x5C, "door.log", dosErrSharingBufferExceeded);
    simAddDiskFull(state, "door.log", 30);
    programLog("second event, cut short by the disk");
    std::string after = log();
    ASSERT_EQ(after.size(), before.size() + 30) << after;
    EXPECT_EQ(after.rfind(before, 0), 0u);
}

// The log is opened again for each line, and each time a symbolic link in
// its place is followed only when it and its target are the user's own:
// a link another user put there at the start, or swapped in for the log
// during the call, takes no line, and the file it points at stays as it
// was. The user's own link still works.
TEST_F(ProgramLog, NoLineGoesThroughALinkAnotherUserCouldHavePutThere) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    TempDirectory outside("rdv-victim");
    const std::string victim = "a file of root's\n";
    const uid_t me = geteuid(), stranger = nobodyId;
    struct Case {
        const char* name;
        uid_t linkOwner, targetOwner;
        bool appended;
    } cases[] = {
        {"a stranger's link", stranger, me, false},
        {"the user's link to a stranger's file", me, stranger, false},
        {"the user's own link to the user's own file", me, me, true},
    };
    std::string here = dir.path() + "/door.log", there = (outside.path / "target").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool swapped : {false, true}) {
            SCOPED_TRACE(swapped ? "swapped in during the call" : "there at the start");
            std::filesystem::remove(here);
            outside.write("target", victim);
            ASSERT_EQ(chown(there.c_str(), c.targetOwner, c.targetOwner), 0);
            if (swapped) {
                programLog("start: ANN SMITH at 2400");
                ASSERT_NE(log(), "");
                std::filesystem::remove(here);
            }
            ASSERT_EQ(symlink(there.c_str(), here.c_str()), 0);
            ASSERT_EQ(lchown(here.c_str(), c.linkOwner, c.linkOwner), 0);
            programLog("Q: the caller quit");
            std::string after = outside.read("target");
            if (c.appended) EXPECT_NE(after.find(victim + "20"), std::string::npos) << after;
            else EXPECT_EQ(after, victim);
        }
    }
}

// RORIDAVO_LOG=/dev/stderr (as a systemd service sets up, its standard
// error the journal's socket) writes each line to the program's standard
// error, a pipe or a socket that cannot be opened by name.
TEST_F(ProgramLog, TheStandardErrorTakesTheLogWhateverItIs) {
    for (bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "a socket" : "a pipe");
        int ends[2];
        ASSERT_EQ(socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : pipe(ends), 0);
        int saved = dup(2);
        dup2(ends[1], 2);
        setenv("RORIDAVO_LOG", "/dev/stderr", 1);
        programLog("start: ANN SMITH at 2400");
        dup2(saved, 2);
        close(saved);
        close(ends[1]);
        std::string got;
        char b[512];
        for (ssize_t n; (n = read(ends[0], b, sizeof b)) > 0;) got.append(b, n);
        close(ends[0]);
        EXPECT_NE(got.find(" roridavo["), std::string::npos) << got;
        EXPECT_EQ(got.substr(got.find("]: ") + 3), "start: ANN SMITH at 2400\n");
    }
}

}  // namespace
