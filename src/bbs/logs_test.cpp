// The caller log and the sysop log: each line as the program writes it,
// with the simulated clock's date and time (across the year 2000), the
// endings of the command loop that leave it, the silence without a host
// installation, and many nodes appending to one log at once.
#include "bbs/logs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/callinfo.h"
#include "doorio/output.h"
#include "testing/node_record.h"
#include "bbs/nodefile.h"
#include "platform/sim/sim.h"
#include "platform/testing/node_race.h"
#include "testing/door_test.h"
#include "testing/remote_caller.h"
#include "testing/program_run.h"
#include "testing/sim_runner.h"
#include "testing/temp_directory.h"

namespace {

// The indent that callerLogLine puts before each text.
const std::string eight(8, ' ');

// Read as binary, so that CR LF and Ctrl-Z are compared as they stand. A file that cannot be
// opened reads as an empty text.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A caller-log line of each kind, on the simulated PC in-process.
class LogLines : public DoorTest {
protected:
    SimWorkDirectory dir;

    void SetUp() override {
        DoorTest::SetUp();
        callInfo.hostPath = "";  // the current directory
        // Both log writers return at once unless this is set; here it stands in for a node file
        // that was read.
        nodeFile.loaded = true;
    }
    // The 30 seconds must not show, as the stamp ends at the minute.
    void at(int y, int mo, int d, int h, int mi) { state.nowMs = simTimeMs(y, mo, d, h, mi, 30); }
    std::string callersFile() { return contents(dir.path() + "/CALLERS.TMP"); }
};

TEST_F(LogLines, EachKindAppendsItsLineAndOtherKindsNothing) {
    at(1999, 12, 31, 23, 59);
    dir.write("CALLERS.TMP", "earlier line\r\n\x1A");  // the new lines go over the end mark
    // Slot letters leave out G and Q, so the kinds on both sides of each gap are tried: 6 is F and
    // 7 is H, 15 is P and 16 is R. Kinds 0, 28 and 255 still open and close the log, but their
    // line is empty and is not written.
    for (int kind : {7, 1, 6, 15, 16, 24, 0, 25, 26, 27, 28, 255}) writeCallerLog(static_cast<uint8_t>(kind));
    const std::string stamp = " at 12-31-99 23:59\r\n";
    EXPECT_EQ(callersFile(), "earlier line\r\n" +
                                 eight + "EXTENSION H executed by RORIDAVO" + stamp +
                                 eight + "EXTENSION A executed by RORIDAVO" + stamp +
                                 eight + "EXTENSION F executed by RORIDAVO" + stamp +
                                 eight + "EXTENSION P executed by RORIDAVO" + stamp +
                                 eight + "EXTENSION R executed by RORIDAVO" + stamp +
                                 eight + "EXTENSION Z executed by RORIDAVO" + stamp +
                                 eight + "Returned to MOSSGATE from RORIDAVO" + stamp +
                                 eight + "Logged off using RORIDAVO" + stamp +
                                 eight + "Out Of Time Log Off Using RORIDAVO" + stamp);
}

TEST_F(LogLines, WithoutAHostInstallationNothingIsOpenedOrSaid) {
    nodeFile.loaded = false;
    // Cleared after the set-up, so that the count covers just the two writers.
    state.callCount = 0;
    writeCallerLog(1);
    writeSysopLog();
    EXPECT_EQ(state.callCount, 0);  // not even a DOS call
    // writeSysopLog also speaks to the caller; its check for the node file comes before that, so
    // those three lines must be missing too.
    EXPECT_EQ(doorOutput.lineCount, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/CALLERS.TMP"));
}

// A log is appended to only as a regular file, and through a symbolic
// link only when the link and its target are the program's user's: one
// that someone else planted is a log that cannot be opened (said in the
// program log), and the file it points at is left as it was, a binary
// one with a Ctrl-Z near its end too.
TEST_F(LogLines, PlantedLinksAndFilesThatAreNoFilesAreNotAppendedTo) {
    // Handing files and links to another user with chown and lchown takes root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    TempDirectory outside("rdv-outside");
    const std::string text = "a file outside the node\n";
    const std::string binary = std::string(300, 'B') + "\x1A" + std::string(20, 'b');
    const uid_t me = geteuid(), stranger = nobodyId;
    struct Case {
        const char* name;
        const char* log;         // CALLERS.TMP or HEYSYSOP.LOG
        const char* kind;        // "link", "fifo"
        uid_t linkOwner, targetOwner;
        const std::string* target;
        bool appended;
    } cases[] = {
        {"a stranger's link to a text file", "CALLERS.TMP", "link", stranger, me, &text, false},
        {"a stranger's link to a binary file", "CALLERS.TMP", "link", stranger, me, &binary, false},
        {"a stranger's link as the sysop log", "HEYSYSOP.LOG", "link", stranger, me, &text, false},
        {"the user's link to a stranger's file", "CALLERS.TMP", "link", me, stranger, &text, false},
        {"the user's link to the user's file", "CALLERS.TMP", "link", me, me, &text, true},
        {"a FIFO", "CALLERS.TMP", "fifo", me, me, &text, false},
    };
    std::string programLogPath = (outside.path / "door.log").string();
    setenv("RORIDAVO_LOG", programLogPath.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string here = dir.path() + "/" + c.log, there = (outside.path / "target").string();
        // Removes the link or FIFO itself, not what a link points at, so the next case can put its
        // own under the same name.
        std::filesystem::remove(here);
        // Starts the program log afresh, so that the text searched below comes from this case
        // alone.
        std::filesystem::remove(programLogPath);
        outside.write("target", *c.target);
        ASSERT_EQ(chown(there.c_str(), c.targetOwner, c.targetOwner), 0);
        if (std::string(c.kind) == "link") {
            ASSERT_EQ(symlink(there.c_str(), here.c_str()), 0);
            // lchown changes the owner of the link. chown would follow it and change the target
            // instead, mixing up the two owners that the cases keep apart.
            ASSERT_EQ(lchown(here.c_str(), c.linkOwner, c.linkOwner), 0);
        } else {
            ASSERT_EQ(mkfifo(here.c_str(), 0666), 0);
        }
        if (std::string(c.log) == "CALLERS.TMP") writeCallerLog(1);
        else writeSysopLog();
        std::string after = outside.read("target");
        // The target must change in exactly the cases that allow the append. For the FIFO nothing
        // points at the target, so the message below is what tells.
        EXPECT_EQ(after != *c.target, c.appended) << testing::PrintToString(after);
        if (c.appended) {
            // rfind with position 0 matches at the very start only, so this checks that the old
            // text is still in front.
            EXPECT_EQ(after.rfind(*c.target, 0), 0u);  // after what was there
        }
        std::string said = outside.read("door.log");
        // logFileProblem puts the path, which ends in the log's name, directly before "not
        // written". The message must appear when the append is refused and be absent when it is
        // made.
        EXPECT_EQ(said.find(std::string(c.log) + " not written") != std::string::npos, !c.appended) << said;
        if (!c.appended) {
            // The reason depends on what stands at the log's path, not on who owns it: the user's
            // own link to a stranger's file is also reported as a symbolic link.
            const char* why = std::string(c.kind) == "link" ? "is a symbolic link" : "is no regular file";
            EXPECT_NE(said.find(why), std::string::npos) << said;
        }
    }
    // The environment belongs to the whole process; left set, it would send the program log of
    // later tests to this test's file.
    unsetenv("RORIDAVO_LOG");
}

// Many nodes ending their calls at once: each process appends its lines
// one call at a time, every line made unique by its letter and minute.
TEST(CallerLogStress, ManyProcessesAppendingLoseAndTearNoLine) {
    SimWorkDirectory dir;
    const int processes = 20, lines = 40;
    // In slot order without G and Q, so letters[p] belongs to kind p + 1, which process p writes.
    // With 24 letters there is room for the 20 processes.
    const char letters[] = "ABCDEFHIJKLMNOPRSTUVWXYZ";
    // The line expected from process p in round i; i stays below 40, so it fits the minutes of one
    // hour.
    auto lineOf = [&](int p, int i) {
        return eight + "EXTENSION " + letters[p] + " executed by RORIDAVO at 12-22-26 10:" +
               (i < 10 ? "0" : "") + std::to_string(i);
    };
    EXPECT_TRUE(raceInProcesses(processes, [&](int p, RealClockMachine& node) {
        resetDoor();
        // Assigning to the Text copies the characters, so the temporary string may go at the end
        // of the statement. This and the flag below come after resetDoor, so that it cannot undo
        // them.
        callInfo.hostPath = (dir.path() + "/").c_str();
        nodeFile.loaded = true;
        for (int i = 0; i < lines; i++) {
            // The clock is set again before each line, so that round i is stamped 10:i as lineOf
            // expects.
            node.baseMs = simTimeMs(2026, 12, 22, 10, i, 0);
            node.startMs = RealClockMachine::monotonic();
            writeCallerLog(static_cast<uint8_t>(p + 1));
        }
    }));
    // The processes may append in any order, so the lines are compared without order. A multiset
    // rather than a set, so that a line written twice shows as well: 20 times 40 makes 800 lines.
    std::multiset<std::string> wanted;
    for (int p = 0; p < processes; p++)
        for (int i = 0; i < lines; i++) wanted.insert(lineOf(p, i));
    std::string all = contents(dir.path() + "/CALLERS.TMP");
    // On a shorter file the subtraction below would wrap around and substr would throw, so the
    // test stops here.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.substr(all.size() - 2), "\r\n");
    std::multiset<std::string> found = dosTextLines(all);
    // On failure this shows how many lines were lost or gained; the next check tells only that the
    // contents differ.
    EXPECT_EQ(found.size(), wanted.size());
    EXPECT_TRUE(found == wanted);
}

// ---------------------------------------------------------------------------
// Through the whole program.

const char* menuFile =
    "Games,10,,GAMES\r\nMail,10,,MAIL\r\nChat,10,,CHAT\r\nNews,10,,NEWS\r\n"
    "Files,10,,FILES\r\nBulletins,10,,BULL\r\nHangman,10,,HANGMAN\r\n";

// A drop file whose host directory is C:\, the run's own directory.
std::vector<std::string> dropFile(const std::string& speed, const std::string& logon) {
    return {"0", "ANN SMITH", "", "ANN", speed, "1", "", "", "C:\\", "", "10", "", "", "20", logon, "0"};
}

std::string nodeFileWith(const std::string& logPath) {
    NodeRecordFields f;
    f.logPath = logPath;
    return nodeRecordBytes(f);
}

// Hangman is the seventh entry, and so has the letter H and exit code 2 * 7 = 14. In the goodbye
// case the logon of 36000 seconds is 10:00, the moment the run starts, so none of the 20 minutes
// is used up before the keys arrive.
TEST(CallerLog, EveryEndingOfTheCommandLoopLeavesItsLineWithTheClock) {
    struct Case {
        const char* what;
        std::vector<std::string> drop;  // none: a local login without a drop file
        int year, month, day, hour, minute;
        std::vector<std::pair<double, char>> keys;
        int exitCode;
        std::string line;
    } cases[] = {
        {"entry", {}, 1999, 12, 31, 23, 59, {{5, 'h'}}, 14,
         eight + "EXTENSION H executed by RORIDAVO at 12-31-99 23:59"},
        {"quit", {}, 2000, 1, 5, 0, 7, {{5, 'q'}}, 0,
         eight + "Returned to MOSSGATE from RORIDAVO at 01-05-00 00:07"},
        {"goodbye", dropFile("2400", "36000"), 2026, 12, 22, 10, 0, {{5, 'g'}, {6, 'y'}}, 0,
         eight + "Logged off using RORIDAVO at 12-22-26 10:00"},
        // Logged on at 09:00 with 20 minutes: over at the first prompt.
        {"time up", dropFile("0", "32400"), 2026, 12, 22, 10, 0, {}, 0,
         eight + "Out Of Time Log Off Using RORIDAVO at 12-22-26 10:00"},
    };
    for (const Case& c : cases) {
        SimScenario s;
        // The menu and node files are there in every case. Without a drop file the host path is
        // empty and the log goes to the current directory; with one it goes to C:\, which is the
        // same directory here, so one name finds it either way.
        s.driveC().file("MGDOREXT.MNU", menuFile).file("MGNODE.DAT", nodeFileWith("C:\\"));
        if (!c.drop.empty()) s.dropFile(c.drop);
        s.startAt(c.year, c.month, c.day, c.hour, c.minute, 0);
        for (auto& [t, k] : c.keys) s.key(t, k);
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
        // The whole file is compared, so a second line from the same ending would fail too.
        EXPECT_EQ(r.file("CALLERS.TMP"), c.line + "\r\n") << c.what << "\n" << r.screenText();
    }
}

TEST(CallerLog, NoLogWithoutACompleteReadableNodeFile) {
    enum Kind { missing, shortFile, readOnly };
    for (Kind kind : {missing, shortFile, readOnly}) {
        SimScenario s;
        // Q would leave a return line if the node file counted as loaded, so a missing CALLERS.TMP
        // shows that it did not.
        s.file("MGDOREXT.MNU", menuFile).key(5, 'q');
        std::string record = nodeFileWith("");
        // Cut to its first 255 bytes, the record is incomplete and must be refused as a whole.
        if (kind == shortFile) s.file("MGNODE.DAT", record.substr(0, 255));
        if (kind == readOnly) {
            s.file("MGNODE.DAT", record);
            // Comes after file(), as chmod needs the file to exist. The record is complete here,
            // and its mode alone must keep it from being loaded.
            chmod((s.dir() + "/MGNODE.DAT").c_str(), 0444);
        }
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, 0) << kind;
        EXPECT_FALSE(r.exists("CALLERS.TMP")) << kind;
    }
}

TEST(SysopLog, AMissingMenuFileIsLoggedAndTheCallerToldInThreeLines) {
    SimScenario s;
    // No menu file is made. With the drop file named MGMAIN.DAT, the one looked for is
    // MGMNEXT.MNU, as the logged line says. The log path has no closing backslash, while
    // sysopLogPath puts the file name directly after it, so the line reaches LOGS only if one is
    // added when the record is loaded.
    s.driveC().directory("LOGS").file("MGNODE.DAT", nodeFileWith("C:\\LOGS")).dropFile(dropFile("0", "36000"), "MGMAIN.DAT");
    s.file("LOGS/HEYSYSOP.LOG", "earlier\r\n");
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.file("LOGS/HEYSYSOP.LOG"), "earlier\r\n    RORIDAVO unable to find MGMNEXT.MNU at 12-22-26 10:00\r\n");
    std::string text = r.screenText();
    EXPECT_NE(text.find("MOSSGATE Menu Extension is not properly installed!\n"
                        "Your Sysop has been notified!\n"
                        "Thank you for your understanding!"),
              std::string::npos)
        << text;
    // The three lines take the place of the abort message, which must not appear as well.
    EXPECT_EQ(text.find("not found! - Aborting!"), std::string::npos);
}

// When the log cannot be opened, writeSysopLog returns before it speaks to the caller, so nobody
// is told that the sysop was notified.
TEST(SysopLog, ALogDirectoryThatIsNotThereSilencesIt) {
    SimScenario s;
    s.driveC().file("MGNODE.DAT", nodeFileWith("C:\\NOWHERE"));
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    // Opening for appending makes a missing file but must not make a missing directory.
    EXPECT_FALSE(r.exists("NOWHERE"));
    EXPECT_EQ(r.screenText().find("properly installed"), std::string::npos) << r.screenText();
    EXPECT_EQ(r.screenText().find("not found! - Aborting!"), std::string::npos);
}

}  // namespace
