// The whole program on the simulated PC with a DOS call failing on each
// file it touches (a refused open, a drive error on a read, write, seek,
// lock or close, a full disk): the call still ends with the exit code its
// keys ask for, and each log keeps its old lines and gains the new one
// whole or not at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/node_record.h"
#include "platform/pc.h"
#include "testing/sim_runner.h"

namespace {

const std::string oldCallers = "        Returned to MOSSGATE from RORIDAVO at 12-21-26 09:00\r\n";
const std::string oldSysop = "    RORIDAVO unable to find MGDOREXT.MNU at 12-20-26 08:00\r\n";
const std::string entryLine = "        EXTENSION B executed by RORIDAVO at 12-22-26 10:00\r\n";
const std::string returnLine = "        Returned to MOSSGATE from RORIDAVO at 12-22-26 10:00\r\n";
const std::string outOfTimeLine = "        Out Of Time Log Off Using RORIDAVO at 12-22-26 10:00\r\n";
const std::string sysopLine = "    RORIDAVO unable to find MGDOREXT.MNU at 12-22-26 10:00\r\n";
const char* const installedNotice = "MOSSGATE Menu Extension is not properly installed!";
// A host installation with a caller at the local console: drop file, node
// file, menu and its display file, and both logs with a line in them. The
// caller types b (entry B, exit code 4), then q.
void installedNode(SimScenario& s, bool withMenu) {
    NodeRecordFields node;
    node.logPath = node.displayPath = dosDir(s.dir());
    s.dropFile({"-1", "ANN SMITH", "", "ANN", "0", "1", "", "", dosDir(s.dir()), "", "10", "", "", "20", "35940", "0"})
        .file("MGNODE.DAT", nodeRecordBytes(node))
        .file("DREXT10.BBS", "Pick one of the doors\r\n")
        .file("CALLERS.TMP", oldCallers)
        .file("HEYSYSOP.LOG", oldSysop)
        .keys(3, "b")
        .keys(6, "q")
        .beforeEntry([] { setenv("RORIDAVO_LOG", "door.log", 1); });
    if (withMenu) s.file("MGDOREXT.MNU", "Games,10,,GAMES\r\nMail,10,,MAIL\r\n");
}

constexpr uint16_t fullDisk = 0;  // in place of an error: the disk has no room

// Whether the program log says that a line of the log was lost: a write
// that failed or was cut short after the log was open (the append is
// taken back), which the sysop would otherwise never hear of.
bool lineLostSaid(const SimResult& r, const std::string& log) {
    return r.file("door.log").find(log + " line lost") != std::string::npos;
}

TEST(FileFaults, EveryFileTheProgramTouchesMayFail) {
    struct Case {
        const char* file;
        uint8_t function;
        uint16_t error;
        int exitCode;
        std::string callers, sysop;
        const char* shown;  // on the screen at the end, or null
        bool lost = false;  // the program log says the caller log's line was lost
    };
    const Case cases[] = {
        // The caller log: refused, locked against us, a drive error at each
        // step, a full disk. The entry still ends with its code.
        {"CALLERS.TMP", 0x3D, dosErrAccessDenied, 4, oldCallers, oldSysop, "Pick one"},
        {"CALLERS.TMP", 0x5C, dosErrAccessDenied, 4, oldCallers, oldSysop, nullptr},
        {"CALLERS.TMP", 0x42, dosErrGeneralFailure, 4, oldCallers, oldSysop, nullptr},
        {"CALLERS.TMP", 0x3F, dosErrGeneralFailure, 4, oldCallers + entryLine, oldSysop, nullptr},
        {"CALLERS.TMP", 0x40, dosErrGeneralFailure, 4, oldCallers, oldSysop, nullptr, true},
        {"CALLERS.TMP", 0x40, fullDisk, 4, oldCallers, oldSysop, nullptr, true},
        {"CALLERS.TMP", 0x3E, dosErrGeneralFailure, 4, oldCallers + entryLine, oldSysop, nullptr},
        // The menu's display file: the built-in list instead, or what was read.
        {"DREXT10.BBS", 0x4E, dosErrGeneralFailure, 4, oldCallers + entryLine, oldSysop, "Mail"},
        {"DREXT10.BBS", 0x3D, dosErrSharingViolation, 4, oldCallers + entryLine, oldSysop, "Mail"},
        {"DREXT10.BBS", 0x3F, dosErrGeneralFailure, 4, oldCallers + entryLine, oldSysop, "ENTER COMMAND"},
        // The drop file: refused is a local login, which logs in the current
        // directory, the same one here; unreadable reads as an empty drop
        // file, whose time allowance is nil.
        {"MGDOORS.DAT", 0x3D, dosErrAccessDenied, 4, oldCallers + entryLine, oldSysop, "Pick one"},
        {"MGDOORS.DAT", 0x3F, dosErrGeneralFailure, 0, oldCallers + outOfTimeLine, oldSysop, nullptr},
        // The node file: no host installation, so no log is written.
        {"MGNODE.DAT", 0x3D, dosErrAccessDenied, 4, oldCallers, oldSysop, "Pick one"},
        {"MGNODE.DAT", 0x3F, dosErrGeneralFailure, 4, oldCallers, oldSysop, nullptr},
        // The menu file: refused is the missing-menu ending; unreadable is
        // an empty menu, where b is no choice and q goes back.
        {"MGDOREXT.MNU", 0x3D, dosErrAccessDenied, 0, oldCallers, oldSysop + sysopLine, installedNotice},
        {"MGDOREXT.MNU", 0x3F, dosErrGeneralFailure, 0, oldCallers + returnLine, oldSysop, "[Q]? Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " call " + std::to_string(c.function) + " error " + std::to_string(c.error));
        SimScenario s;
        installedNode(s, true);
        if (c.error == fullDisk) s.diskFull(c.file, 20);  // a line cut short, were it kept
        else s.failDos(c.function, c.file, c.error);
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.file("CALLERS.TMP"), c.callers);
        EXPECT_EQ(r.file("HEYSYSOP.LOG"), c.sysop);
        if (c.shown) {
            EXPECT_NE(r.screenText().find(c.shown), std::string::npos) << r.screenText();
        }
        EXPECT_EQ(r.row(25), "");  // the ending ran: the status line is gone
        EXPECT_EQ(lineLostSaid(r, "CALLERS.TMP"), c.lost) << r.file("door.log");
    }
}

// The menu file missing: the sysop log gets its line, or with the log
// failing keeps its old lines, and the ending is exit code 0 either way.
// The caller is told only once the log is open.
TEST(FileFaults, ASysopLogThatFailsKeepsItsOldLines) {
    struct Case {
        uint8_t function;
        uint16_t error;
        std::string sysop;
        bool told;
        bool lost;  // the program log says the sysop log's line was lost
    };
    const Case cases[] = {
        {0, 0, oldSysop + sysopLine, true, false},
        {0x3D, dosErrAccessDenied, oldSysop, false, false},
        {0x5C, dosErrGeneralFailure, oldSysop, false, false},
        {0x40, dosErrGeneralFailure, oldSysop, true, true},
        {0x40, fullDisk, oldSysop, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.function) + " error " + std::to_string(c.error));
        SimScenario s;
        installedNode(s, false);
        if (c.function && c.error == fullDisk) s.diskFull("HEYSYSOP.LOG", 20);
        else if (c.function) s.failDos(c.function, "HEYSYSOP.LOG", c.error);
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.file("HEYSYSOP.LOG"), c.sysop);
        EXPECT_EQ(r.file("CALLERS.TMP"), oldCallers);
        EXPECT_EQ(r.screenText().find(installedNotice) != std::string::npos, c.told) << r.screenText();
        EXPECT_EQ(lineLostSaid(r, "HEYSYSOP.LOG"), c.lost) << r.file("door.log");
    }
}

// A log that is not there yet and cannot be made: no file, same ending.
TEST(FileFaults, ALogThatCannotBeMadeIsLeftOut) {
    for (uint16_t error : {dosErrDiskFull, dosErrAccessDenied}) {
        SCOPED_TRACE(error);
        SimScenario s;
        installedNode(s, true);
        s.failDos(0x5B, "CALLERS.TMP", error);
        std::remove((s.dir() + "/CALLERS.TMP").c_str());
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_FALSE(r.exists("CALLERS.TMP"));
    }
}

// A shared log on a mount that keeps no record locks (NFS without its lock
// manager: the lock is refused at once), or whose lock another program
// keeps: the line is written all the same, and the program's own log says
// it went in unlocked. The program's own log on such a mount says so of
// itself, once.
TEST(FileFaults, ALockRefusedOrKeptElsewhereStillWritesTheLineAndIsLogged) {
    const char* const refused = "CALLERS.TMP appended without a lock: the file system refuses record locks";
    struct Case {
        uint16_t error;
        bool logRefused;  // the program's own log's lock refused too
        std::vector<std::string> logged;
    } cases[] = {
        {dosErrSharingBufferExceeded, false, {refused}},
        {dosErrLockViolation, false, {"CALLERS.TMP appended without its lock: another program held it 5 seconds"}},
        {dosErrSharingBufferExceeded, true,
         {refused, " (this log appended without a lock: the file system refuses record locks)\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.error) + (c.logRefused ? ", the log's too" : ""));
        SimScenario s;
        installedNode(s, true);
        std::string log = s.dir() + "/door.log";
        s.beforeEntry([log] { setenv("RORIDAVO_LOG", log.c_str(), 1); });
        s.failDos(0x5C, "CALLERS.TMP", c.error);
        if (c.logRefused) s.failDos(0x5C, "door.log", c.error);
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_EQ(r.file("CALLERS.TMP"), oldCallers + entryLine);
        std::string written = r.file("door.log");
        for (const std::string& line : c.logged) {
            EXPECT_NE(written.find(line), std::string::npos) << written;
            EXPECT_EQ(written.find(line), written.rfind(line)) << "told more than once: " << written;
        }
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back(), '\n');
    }
}

}  // namespace
