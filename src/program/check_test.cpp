// The check of a node, through the built program: the example node as it
// is, and the example with one trap set at a time, each with the line of
// the report that names it and the exit code; a report that reads no
// file changes nothing in the node.
#include "program/check.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/node_record.h"
#include "testing/example_node.h"
#include "testing/loopback.h"
#include "testing/program_run.h"
#include "testing/temp_directory.h"

namespace {

namespace fs = std::filesystem;

// The example node in a directory of its own.
struct NodeCopy : TempDirectory {
    NodeCopy() : TempDirectory("roridavo-check") {
        chmod(path.c_str(), 0755);
        for (const auto& [name, contents] : exampleNodeFiles()) write(name, contents);
    }
    // Every entry with its size and modification time.
    std::map<std::string, std::string> listing() const {
        std::map<std::string, std::string> entries;
        for (const auto& e : fs::recursive_directory_iterator(path)) {
            struct stat st;
            stat(e.path().c_str(), &st);
            entries[e.path().string()] = std::to_string(st.st_size) + "/" + std::to_string(st.st_mtim.tv_nsec) +
                                         "/" + std::to_string(st.st_mtim.tv_sec);
        }
        return entries;
    }
};

// A drop file for a caller at the speed given (0: at the console) on COM1
// with ANSI, level 10, 20 minutes from half a minute ago (so the time line
// reads 0 minutes on and 20 left for half a minute), host directory ".\".
std::string dropFile(const std::string& speed, const std::string& port = "1", const std::string& minutes = "20") {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    int logon = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + 86400 - 30) % 86400;
    std::vector<std::string> lines = {"1",  "ANN SMITH", "", "Ann", speed, port, "", "", ".\\", "TRUE", "10", "", "",
                                      minutes, std::to_string(logon), "0", "", "", "TRUE", speed};
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// DOOR32.SYS of a telnet caller on descriptor 3, as a Linux BBS writes it
// (LF line ends), with one line changed.
std::string door32(int line = 0, const std::string& text = "") {
    std::vector<std::string> lines = {"2", "3", "38400", "Test BBS", "4", "Ann Smith", "annie", "10", "30", "1", "1"};
    if (line) lines[line - 1] = text;
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

std::string withLfAlone(std::string text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

// A loopback TCP port the system picks: listened on by this process when
// keep is set, else free for the program to listen on.
int loopbackPort(bool keep) {
    uint16_t port;
    if (!keep) return reservedLoopbackPort();
    loopbackListener(&port);
    return port;
}

// A port this process keeps listening on, for a line that finds it taken.
int takenPort() {
    static int port = loopbackPort(true);
    return port;
}

ProgramRun check(const NodeCopy& node, std::vector<std::pair<std::string, std::string>> env = {},
                 std::vector<std::string> more = {}, bool asNobody = false) {
    std::vector<std::string> args = {"--check", "--node", node.path.string()};
    args.insert(args.end(), more.begin(), more.end());
    return runProgram(args, "/", env, RORIDAVO_BINARY, 30, asNobody);
}

// Takes write (or read) access to a file away from the user the check
// runs as: root's checks run as nobody, so a root-owned 0644 file is
// one they may only read; other users get a file without the bit.
void withoutAccess(const NodeCopy& n, const std::string& name, bool read) {
    fs::path path = n.path / name;
    if (getuid() == 0) chmod(path.c_str(), read ? 0600 : 0644);
    else chmod(path.c_str(), read ? 0200 : 0444);
}

// A trap of access rights: the files belong to the test's user, the check
// runs as another one when the test runs as root.
TEST(Check, FilesThisUserMayNotUseAreTraps) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    struct Case {
        const char* file;
        bool read;
        const char* reported;
    } cases[] = {
        {"CALLERS.TMP", false, "the caller log's lines are lost: "},
        {"MGDOREXT.MNU", true, "the menu file cannot be opened (access denied)"},
        {"DREXT10.BBS", true, "DREXT10.BBS is there but cannot be opened (access denied)"},
    };
    // The node's directory open to all, so that only the file decides.
    NodeCopy probe;
    chmod(probe.path.c_str(), 0777);
    ProgramRun probed = check(probe, {}, {}, true);
    if (probed.exitCode != 0)
        GTEST_SKIP() << "the program does not run as nobody here (exit code " << probed.exitCode
                     << ": 125 no change of user allowed, -1 no copy of the program under /tmp)\n"
                     << probed.err;
    for (const Case& c : cases) {
        NodeCopy node;
        chmod(node.path.c_str(), 0777);
        node.write("CALLERS.TMP", "");
        withoutAccess(node, c.file, c.read);
        ProgramRun r = check(node, {}, {}, true);
        EXPECT_EQ(r.exitCode, 1) << c.file << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.reported), std::string::npos) << c.file << "\n" << r.out;
    }
}

// The check run with the node's directory a read-only mount, in a mount
// namespace of the run's own. False when this system allows no such mount
// (no root, or a container that forbids it).
bool checkOnReadOnlyMount(const NodeCopy& node, std::vector<std::pair<std::string, std::string>> env,
                          ProgramRun* run) {
    int result[2];
    if (pipe(result) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
        close(result[0]);
        const char* dir = node.path.c_str();
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(dir, dir, nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, dir, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            _exit(99);
        ProgramRun r = check(node, env);
        std::string said = std::to_string(r.exitCode) + "\n" + r.out;
        for (size_t done = 0; done < said.size();) {
            ssize_t n = write(result[1], said.data() + done, said.size() - done);
            if (n <= 0) break;
            done += n;
        }
        _exit(0);
    }
    close(result[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    close(result[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    run->exitCode = std::stoi(said);
    run->out = said.substr(said.find('\n') + 1);
    return true;
}

// A node on a read-only file system (a ro bind mount, systemd's
// ReadOnlyPaths=): the files the call only reads are read as on any node,
// and the check names each file the call must write there and cannot, with
// the mend that fits a read-only file system.
TEST(Check, ANodeOnAReadOnlyFileSystemIsReadAndItsLogsAreNamed) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    NodeCopy node;
    node.write("MGDOORS.DAT", dropFile("38400"));
    node.write("HEYSYSOP.LOG", "");
    ProgramRun r;
    if (!checkOnReadOnlyMount(node, {{"RORIDAVO_COM1", "fd:0"}, {"RORIDAVO_CONSOLE", "none"}}, &r))
        GTEST_SKIP() << "no read-only bind mount allowed here";
    EXPECT_EQ(r.exitCode, 1) << r.out;
    for (const char* shown : {"Caller:      ANN SMITH", "loaded: sysop log in .\\", "6 entries",
                              "level 10     A B D F Q G                  DREXT10.CLR / DREXT10.BBS   <- this caller"})
        EXPECT_NE(r.out.find(shown), std::string::npos) << shown << " in\n" << r.out;
    EXPECT_EQ(r.out.find("cannot be opened"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("cannot be read"), std::string::npos) << r.out;
    const std::string dir = node.path.string();
    for (const std::string& trap :
         {"TRAP: the caller log's lines are lost: user root may not create CALLERS.TMP in " + dir +
              ": Read-only file system; mount its file system read-write, or keep the file elsewhere",
          "TRAP: the sysop log's lines are lost: user root may not write to " + dir +
              "/HEYSYSOP.LOG: Read-only file system; mount its file system read-write, or keep the file elsewhere"})
        EXPECT_NE(r.out.find(trap), std::string::npos) << trap << " in\n" << r.out;
    EXPECT_NE(r.out.find("2 traps"), std::string::npos) << r.out;
}

// The example as it is, and with a remote caller whose line would open:
// the report, exit code 0, and nothing written or waited for.
TEST(Check, TheExampleNodeWouldWork) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    struct Case {
        std::string dropFile;
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> shown;
        std::string dropName = "MGDOORS.DAT";
    } cases[] = {
        {"",
         {},
         {"MOSSGATE Door Extension", "no drop file here", "Local Usage", "security level 10",
          "loaded: sysop log in .\\ = /tmp/roridavo-check.", "goodbye and time-up screens in .\\ = /tmp/",
          "IRQs of ports 1-7: 4 3 4 3 0 0 0", "Line:        none (a local login)",
          "6 entries", "E  Sysop Utilities            level 100 exactly",
          "level 10     A B D F Q                    DREXT10.CLR / DREXT10.BBS   <- this caller",
          "level 20     A B C D F Q                  the built-in list / the built-in list",
          "Goodbye:     .\\GOODBYE.BBS / .\\GOODBYE.BBS"}},
        {dropFile("38400"),
         {{"RORIDAVO_COM1", "listen:" + std::to_string(loopbackPort(false)) + ",irq=4"}},
         {"ANN SMITH (first name \"Ann\")", "a caller at 38400 bps on COM1; the port is opened at 38400 bps",
          "ANSI colour yes", "Caller log:  .\\CALLERS.TMP = ",
          ",irq=4, a 16550 on IRQ 4; the driver listens on IRQ 4",
          "level 10     A B D F Q G"}},
        {dropFile("38400"),
         {{"RORIDAVO_COM1", "listen:" + std::to_string(loopbackPort(false)) + ",utf8"}},
         {"utf8: the PC's characters go to the caller in UTF-8, and come back as CP437"}},
        {door32(),
         {{"RORIDAVO_COM1", "utf8"}},
         {"with the options of RORIDAVO_COM1=utf8", "utf8: the PC's characters go to the caller in UTF-8"},
         "door32.sys"},
        {dropFile("115200"),
         {{"RORIDAVO_COM1", "listen:" + std::to_string(loopbackPort(false))}},
         {"note: MGDOORS.DAT line 5, the speed, is \"115200\", too large for its field: taken as 49664, so the card "
          "runs at 115200 bps"}},
        // The handed-over descriptor is not open in a check by hand: no trap.
        {door32(),
         {{"RORIDAVO_COM1", "paced"}},
         {"Drop file:   C:", "door32.sys = /tmp/roridavo-check.", "a door-menu call from DOOR32.SYS",
          "Ann Smith (first name \"Ann\"), caller number 4, security level 10", "30 minutes allowed",
          "COM1: descriptor 3, the caller's socket, telnet negotiated by the BBS, handed over by door32.sys",
          "with the options of RORIDAVO_COM1=paced", "level 10     A B D F Q G"},
         "door32.sys"},
    };
    for (const Case& c : cases) {
        NodeCopy node;
        if (!c.dropFile.empty()) node.write(c.dropName, c.dropFile);
        auto before = node.listing();
        ProgramRun r = check(node, c.env);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        for (const std::string& shown : c.shown)
            EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
        EXPECT_NE(r.out.find("No traps: a call would work."), std::string::npos) << r.out;
        EXPECT_EQ(node.listing(), before);  // nothing written, not even a log
    }
}

// A drop file named with -d is the one read, by a path relative to where
// the check starts, and not the node's own.
TEST(Check, ReadsTheDropFileNamedOnItsCommandLine) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    NodeCopy node;
    node.write("MGDOORS.DAT", dropFile("0"));
    TempDirectory bbs("rdv-check-bbs");
    bbs.write("DOOR32.SYS", door32());
    std::string named = (bbs.path / "DOOR32.SYS").string().substr(1);
    // After --check, or before it as for a call ("roridavo -d PATH --check").
    ProgramRun after = check(node, {{"RORIDAVO_COM1", "paced"}}, {"-d", named});
    ProgramRun before = runProgram({"-d", named, "--check", "--node", node.path.string()}, "/",
                                   {{"RORIDAVO_COM1", "paced"}}, RORIDAVO_BINARY);
    for (const ProgramRun& r : {after, before}) {
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        for (const std::string& shown :
             std::vector<std::string>{"MOSSGATE Door Extension (its drop file is named on the command line)",
                                      "DOOR32.SYS = " + (bbs.path / "DOOR32.SYS").string(),
                                      "Ann Smith (first name \"Ann\"), caller number 4"})
            EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
        EXPECT_EQ(r.out.find("ANN SMITH"), std::string::npos) << r.out;
    }
}

// The menu file as the door reads it: an entry whose level is no number,
// or whose line has no ",,", is offered to nobody, and the check says what
// the line holds.
TEST(Check, SaysWhatTheDoorMakesOfAMenuLineWithoutALevel) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    NodeCopy node;
    node.write("MGDOREXT.MNU", "Games,10,,GAMES\r\nSysop,ten,,true\r\nMail,10\r\nBig,40000,,big\r\n");
    ProgramRun r = check(node);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* shown :
         {"  B  Sysop                      nobody (level \"ten\" is no number)",
          "note: entry B is offered to nobody: line 2 (\"Sysop,ten,,true\") has \"ten\" where its level goes, which is "
          "no number",
          "  C  Mail                       nobody (no \",,\" after the level)",
          "note: entry C is offered to nobody: line 3 (\"Mail,10\") has no \",,\" after its level",
          "  D  Big                        nobody (level \"40000\" is taken as 40000, above 32767)"})
        EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
}

// --level N: the menu as that caller gets it, the display file with its
// control codes taken out, or the built-in list.
TEST(Check, PrintsTheMenuOfALevel) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    struct Case {
        const char* level;
        bool ansi;
        std::vector<std::string> shown;
    } cases[] = {
        {"20", false,
         {"The menu for a caller of level 20 (the built-in list):\n\n>>>>>>>> MOSSGATE Door Extension <<<<<<<<\n",
          "<A>.......... Trade Wars 2002         <B>. Legend of the Red Dragon\n",
          "<F>............... Daily News         <Q> .................... Quit\n",
          "\nYou have been on 0 minutes with 20 remaining.\nENTER COMMAND - [A B C D F Q \b]? \n"}},
        {"10", true,
         {"(DREXT10.CLR)", "\u2554\u2550", "Node 1 Door Games", "ENTER COMMAND - [A B D F Q \b]? \x1b[0m\n"}},
        {"$a", false, {"(DREXT10.BBS)", "ENTER COMMAND - [A B D F Q \b]?"}},
    };
    for (const Case& c : cases) {
        NodeCopy node;
        std::string drop = dropFile("0");
        if (!c.ansi) drop.replace(drop.find("TRUE"), 4, "FALSE");
        node.write("MGDOORS.DAT", drop);
        ProgramRun r = check(node, {}, {"--level", c.level});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        for (const std::string& shown : c.shown)
            EXPECT_NE(r.out.find(shown), std::string::npos) << c.level << ": " << shown << "\n" << r.out;
    }
    NodeCopy node;
    struct Wrong {
        std::vector<std::string> words;
        const char* said;
    } wrongs[] = {
        {{"--level", "x"}, "--level wants a number from -32768 to 32767, not x"},
        {{"--level", "40000"}, "--level wants a number from -32768 to 32767, not 40000"},
        {{"--level"}, "--level wants a value after it"},
        {{"--node"}, "--node wants a value after it"},
        {{"--lvel", "20"}, "unknown word --lvel"},
        {{"-d"}, "-d wants a value after it"},
        {{"--drop-file", "/rdv-none/door32.sys"},
         "the drop file named by --drop-file: /rdv-none/door32.sys is not there (No such file or directory)"},
    };
    for (const Wrong& w : wrongs) {
        ProgramRun r = check(node, {}, w.words);
        EXPECT_EQ(r.exitCode, 1) << w.said;
        EXPECT_EQ(r.out, "") << w.said;
        EXPECT_NE(r.err.find(w.said), std::string::npos) << r.err;
    }
}

// A menu screen of six lines of 80 date and 80 time codes: each code reads
// the clock, which is work and no wait, so the check prints it at once.
// A screen line that fills all 80 columns of the local screen wraps there
// before its line end; the check notes the first, as the door sends it,
// and makes no trap of it.
TEST(Check, AScreenLineThatFillsTheWholeWidthIsNoted) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    struct Case {
        const char* what;
        std::string line;  // the screen's second line
        bool noted;
    } cases[] = {
        {"80 characters", std::string(80, 'x'), true},
        {"79 characters", std::string(79, 'x'), false},
        {"79 shown, in colour", "\x1b[1;31m" + std::string(40, 'x') + "\x1b[0;33;40m" + std::string(39, 'x'), false},
        {"a tab to the last column", std::string(72, 'x') + "\t" + std::string(8, 'x'), true},
        {"written over after a carriage return", std::string(60, 'x') + "\r" + std::string(60, 'y'), false},
        {"codes take no column", std::string(40, 'x') + "\x05\x02\x04\x18\x17" + std::string(39, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeCopy node;
        node.write("MGDOORS.DAT", dropFile("0"));
        std::string screen = "Top\r\n" + c.line + "\r\nEnd\r\n";
        for (const char* name : {"DREXT10.CLR", "DREXT10.BBS"}) node.write(name, screen);
        ProgramRun r = check(node);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("line 2 fills all 80 columns") != std::string::npos, c.noted) << r.out;
    }
}

TEST(Check, AScreenOfClockCodesIsPrintedWithoutWaiting) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    std::string screen = "Top\r\n";
    for (int line = 0; line < 6; line++) {
        for (int i = 0; i < 80; i++) screen += "\x18\x17";
        screen += "\r\n";
    }
    NodeCopy node;
    node.write("MGDOORS.DAT", dropFile("0"));
    for (const char* name : {"DREXT10.CLR", "DREXT10.BBS"}) node.write(name, screen);
    ProgramRun r = runProgram({"--check", "--node", node.path.string(), "--level", "10"}, "/", {}, RORIDAVO_BINARY,
                              20);  // a second's wait for each 16 codes took a minute
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Top\n"), std::string::npos) << r.out;
}

// A display file that is a directory: the trap, and the report shows what
// the door shows in its place; the goodbye pause is a missing screen's.
TEST(Check, AScreenThatCannotBeOpenedIsNotReportedAsShown) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    struct Case {
        const char* screen;
        std::string drop;
        std::vector<std::string> reported;
    } cases[] = {
        {"DREXT10.CLR", "",
         {"TRAP: DREXT10.CLR is there but cannot be opened (it is a directory): the built-in list is shown instead",
          "level 10     A B D F Q                    the built-in list / DREXT10.BBS   <- this caller"}},
        {"GOODBYE.BBS", dropFile("38400"),
         {"TRAP: .\\GOODBYE.BBS is there but cannot be opened (it is a directory): the caller gets no screen there",
          "Goodbye:     none / none",
          "after the goodbye screen the caller waits 6.0 s before the hang-up (the figure for a missing GOODBYE.BBS)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        NodeCopy node;
        fs::remove(node.path / c.screen);
        fs::create_directory(node.path / c.screen);
        if (!c.drop.empty()) node.write("MGDOORS.DAT", c.drop);
        std::vector<std::pair<std::string, std::string>> env;
        if (!c.drop.empty()) env.push_back({"RORIDAVO_COM1", "listen:" + std::to_string(loopbackPort(false))});
        ProgramRun r = check(node, env);
        EXPECT_NE(r.out.find("\n1 trap: a call would not work"), std::string::npos) << r.out;
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        for (const std::string& line : c.reported) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}

// What a drop file's host wrote reaches the report as text, and a file the
// call cannot be run from is that trap alone, not a local call's.
TEST(Check, TheReportShowsTheDropFileAsTextAndOnlyItsOwnTraps) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    struct Case {
        const char* what;
        const char* file;
        std::string contents;
        const char* reported;
        const char* notReported;
    } cases[] = {
        {"a name with an escape sequence", "door.sys", "COM0:\n0\n\n\n\n\n\n\n\nJohn \x1b]0;PWNED\x07 Doe\n",
         "Caller:      John \\x1b]0;PWNED\\x07 Doe (first name \"John\")", "\x1b]"},
        {"a door32.sys the call cannot use", "door32.sys", door32(9, "99999999999"), "door32.sys line 9",
         "a local call"},
        {"a name with a NUL byte", "door.sys", std::string("COM0:\n0\n\n\n\n\n\n\n\nJohn\0Doe\n", 23),
         "Caller:      John\\x00Doe (first name \"John\\x00Doe\")", "Caller:      John (first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeCopy node;
        node.write(c.file, c.contents);
        ProgramRun r = check(node, {{"RORIDAVO_CONSOLE", "none"}});
        EXPECT_NE(r.out.find(c.reported), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(c.notReported), std::string::npos) << r.out;
    }
}

// Each trap alone, on the example node: what is changed, the settings, the
// words that name it in the report.
TEST(Check, EachTrapIsNamedAndMakesTheExitCodeOne) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    struct Case {
        const char* what;
        std::function<void(NodeCopy&)> change;
        std::vector<std::pair<std::string, std::string>> env;
        const char* reported;
    } cases[] = {
        {"menu file with LF alone", [](NodeCopy& n) { n.write("MGDOREXT.MNU", withLfAlone(n.read("MGDOREXT.MNU"))); },
         {}, "the menu file MGDOREXT.MNU has 16 line(s) ending in LF alone"},
        {"drop file with LF alone", [](NodeCopy& n) { n.write("MGDOORS.DAT", withLfAlone(dropFile("0"))); }, {},
         "the drop file C:"},
        {"no menu file", [](NodeCopy& n) { fs::remove(n.path / "MGDOREXT.MNU"); }, {},
         "the menu file cannot be opened (not found): the call ends at once with exit code 0, with a line in "
         "HEYSYSOP.LOG"},
        {"menu file a directory",
         [](NodeCopy& n) {
             fs::remove(n.path / "MGDOREXT.MNU");
             fs::create_directory(n.path / "MGDOREXT.MNU");
         },
         {}, "the menu file cannot be opened"},
        {"menu without entries", [](NodeCopy& n) { n.write("MGDOREXT.MNU", "; nothing yet\r\n"); }, {},
         "no entry lines"},
        {"screen too long",
         [](NodeCopy& n) {
             std::string screen;
             for (int i = 1; i <= 30; i++) screen += "line " + std::to_string(i) + "\r\n";
             n.write("DREXT10.BBS", screen);
         },
         {}, "DREXT10.BBS has 30 lines, more than the 19 rows it has on a 24-line screen"},
        {"caller log a directory", [](NodeCopy& n) { fs::create_directory(n.path / "CALLERS.TMP"); }, {},
         "/CALLERS.TMP is a directory: remove it, or name a file"},
        {"sysop log directory missing",
         [](NodeCopy& n) {
             NodeRecordFields f{"C:\\NO\\SUCH\\DIR", ".\\"};
             f.irqLines[0] = 4;
             n.write("MGNODE.DAT", nodeRecordBytes(f));
         },
         {{"RORIDAVO_DRIVES", "C=/"}}, "the sysop log's lines are lost: /NO/SUCH/DIR is not there (No such file or directory): create it "
         "(mkdir -p /NO/SUCH/DIR), or mend the path that names it"},
        {"node file too short", [](NodeCopy& n) { n.write("MGNODE.DAT", std::string(255, '\0')); }, {},
         "255 bytes, less than one 256-byte record"},
        {"remote caller, no line", [](NodeCopy& n) { n.write("MGDOORS.DAT", dropFile("38400")); }, {},
         "RORIDAVO_COM1 is not set"},
        {"remote caller, a wrong line", [](NodeCopy& n) { n.write("MGDOORS.DAT", dropFile("38400")); },
         {{"RORIDAVO_COM1", "lisen:2323"}}, "RORIDAVO_COM1=\"lisen:2323\""},
        {"remote caller, IRQs apart", [](NodeCopy& n) { n.write("MGDOORS.DAT", dropFile("38400")); },
         {{"RORIDAVO_COM1", "listen:" + std::to_string(loopbackPort(false)) + ",irq=5"}},
         "the node file gives COM1 IRQ 4 but its card is on IRQ 5: the driver would never hear the caller"},
        {"remote caller, host directory not there",
         [](NodeCopy& n) {
             std::string drop = dropFile("38400");
             n.write("MGDOORS.DAT", drop.replace(drop.find(".\\\r\n"), 2, "C:\\RDV-NO\\NODE1"));
         },
         {{"RORIDAVO_COM1", "listen:" + std::to_string(loopbackPort(false))}},
         "TRAP: the host directory of the drop file's line 9 is not there: C:\\RDV-NO\\NODE1\\ = /RDV-NO/NODE1, so "
         "the host installation counts as absent: no caller log, no sysop log"},
        {"speed no number, a line set",
         [](NodeCopy& n) { n.write("MGDOORS.DAT", dropFile("abc")); },
         {{"RORIDAVO_COM1", "listen:" + std::to_string(loopbackPort(false))}},
         "TRAP: a local call (speed \"abc\" in MGDOORS.DAT) while RORIDAVO_COM1 is set: its line is not used, and a "
         "caller on it gets nothing"},
        {"speed no number, no console", [](NodeCopy& n) { n.write("MGDOORS.DAT", dropFile("9600x")); },
         {{"RORIDAVO_CONSOLE", "none"}},
         "TRAP: no local console (RORIDAVO_CONSOLE=none) for a local login (speed \"9600x\" in MGDOORS.DAT): no one "
         "could answer the menu, and the call would end after three minutes without a key; give the drop file a "
         "caller on a line, or run it at a terminal (a call would end before it starts)"},
        {"level too large",
         [](NodeCopy& n) {
             std::string drop = dropFile("0");
             n.write("MGDOORS.DAT", drop.replace(drop.find("\r\n10\r\n"), 6, "\r\n99999\r\n"));
         },
         {}, "TRAP: MGDOORS.DAT line 11, the security level, is \"99999\", too large for its field: taken as -31073"},
        {"speed too large", [](NodeCopy& n) { n.write("MGDOORS.DAT", dropFile("65836")); },
         {{"RORIDAVO_COM1", "listen:" + std::to_string(loopbackPort(false))}},
         "TRAP: MGDOORS.DAT line 5, the speed, is \"65836\", too large for its field: taken as 300, so the card runs "
         "at 300 bps"},
        {"remote caller on COM0", [](NodeCopy& n) { n.write("MGDOORS.DAT", dropFile("38400", "0")); }, {},
         "COM0 has no UART address"},
        {"a wrong setting", [](NodeCopy&) {}, {{"RORIDAVO_DRIVES", "C:/srv"}},
         "RORIDAVO_DRIVES=\"C:/srv\""},
        {"a terminal that cannot draw the screen", [](NodeCopy&) {}, {{"TERM", "dumb"}},
         "TRAP: TERM=dumb: this terminal cannot place its cursor"},
        {"a misspelt setting", [](NodeCopy&) {}, {{"RORIDAVO_LOGFILE", "door.log"}},
         "TRAP: RORIDAVO_LOGFILE=\"door.log\": not a setting of this program; did you mean RORIDAVO_LOG? (a call "
         "would end before it starts)"},
        {"listening port taken", [](NodeCopy& n) { n.write("MGDOORS.DAT", dropFile("38400")); },
         {{"RORIDAVO_COM1", "listen:127.0.0.1:" + std::to_string(takenPort())}}, "the line cannot listen"},
        {"own log not writable", [](NodeCopy& n) { fs::create_directory(n.path / "door.log"); },
         {{"RORIDAVO_LOG", "door.log"}}, "RORIDAVO_LOG=\"door.log\": door.log is a directory: remove it, or name a file"},
        {"no time left", [](NodeCopy& n) { n.write("MGDOORS.DAT", dropFile("0", "1", "-5")); }, {},
         "no time left"},
        {"DOOR32.SYS level no number", [](NodeCopy& n) { n.write("DOOR32.SYS", door32(8, "ten")); }, {},
         "DOOR32.SYS line 8: \"ten\" is not a security level (a number from 0 to 32767): a call ends before it"},
        {"DOOR32.SYS and a line of its own", [](NodeCopy& n) { n.write("door32.sys", door32()); },
         {{"RORIDAVO_COM1", "listen:2323"}}, "RORIDAVO_COM1=\"listen:2323\" names a line of its own"},
        {"DOOR32.SYS no time left", [](NodeCopy& n) { n.write("door32.sys", door32(9, "0")); }, {},
         "no time left (drop file line 9)"},
        {"options alone for a MOSSGATE call", [](NodeCopy& n) { n.write("MGDOORS.DAT", dropFile("38400")); },
         {{"RORIDAVO_COM1", "paced"}},
         "RORIDAVO_COM1=\"paced\" gives options alone, but no drop file hands over a line on COM1"},
        {"DOOR32.SYS speed too large", [](NodeCopy& n) { n.write("door32.sys", door32(3, "65836")); }, {},
         "TRAP: door32.sys line 3, the speed, is \"65836\", too large for its field: taken as 300, so the card runs at "
         "300 bps"},
        {"DOOR32.SYS local call, no console", [](NodeCopy& n) { n.write("door32.sys", door32(1, "0")); },
         {{"RORIDAVO_CONSOLE", "none"}},
         "TRAP: no local console (RORIDAVO_CONSOLE=none) for a local login (comm type 0 in door32.sys)"},
        {"no drop file, no console", [](NodeCopy&) {}, {{"RORIDAVO_CONSOLE", "none"}},
         "TRAP: no local console (RORIDAVO_CONSOLE=none) for a local login (no MGDOORS.DAT)"},
        {"a host's drop file before the BBS's",
         [](NodeCopy& n) {
             n.write("MGDOORS.DAT", dropFile("0"));
             n.write("door32.sys", door32());
         },
         {}, ") is read, not the door32.sys beside it (written 20"},
        {"DOOR32.SYS and no options in its line's setting", [](NodeCopy& n) { n.write("door32.sys", door32()); },
         {{"RORIDAVO_COM1", "utf-8"}},
         "TRAP: RORIDAVO_COM1=\"utf-8\": door32.sys hands over this port's line, so options alone are wanted here: "
         "unknown option ("},
        {"DOOR32.SYS level with a NUL byte", [](NodeCopy& n) { n.write("DOOR32.SYS", door32(8, std::string("1\0" "2", 3))); },
         {}, "DOOR32.SYS line 8: \"1\\x002\" is not a security level (a number from 0 to 32767)"},
        {"display directory not there",
         [](NodeCopy& n) {
             NodeRecordFields f{".\\", "C:\\RDV-NO\\GEN\\"};
             f.irqLines[0] = 4;
             n.write("MGNODE.DAT", nodeRecordBytes(f));
         },
         {{"RORIDAVO_DRIVES", "C=/"}},
         "TRAP: the node file's display directory C:\\RDV-NO\\GEN\\ = /RDV-NO/GEN/ is not there: the goodbye and "
         "time-up screens are never shown"},
        {"entries past the 24th",
         [](NodeCopy& n) {
             std::string menu;
             for (int i = 1; i <= 26; i++) menu += "Entry " + std::to_string(i) + ",10,,echo " + std::to_string(i) + "\r\n";
             n.write("MGDOREXT.MNU", "; the node's menu\r\n" + menu);
         },
         {}, "TRAP: MGDOREXT.MNU has 26 entry lines, and the door reads the first 24: line 26 (Entry 25), line 27 "
             "(Entry 26) are never offered"},
        {"DOOR.SYS local call, a line set", [](NodeCopy& n) { n.write("door.sys", "COM0:\n38400\n"); },
         {{"RORIDAVO_COM2", "listen:" + std::to_string(loopbackPort(false))}},
         "TRAP: a local call (COM0: in door.sys) while RORIDAVO_COM2 is set: its line is not used"},
        {"DOOR.SYS caller without a line", [](NodeCopy& n) { n.write("door.sys", "COM1:\n38400\n"); }, {},
         "RORIDAVO_COM1 is not set"},
    };
    for (Case& c : cases) {
        NodeCopy node;
        c.change(node);
        ProgramRun r = check(node, c.env);
        EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.reported), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find("a call would not work"), std::string::npos) << c.what;
    }
}

}  // namespace
