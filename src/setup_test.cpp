// The built program before its call starts. With a set-up mistake: every wrong RORIDAVO_ setting,
// and every line that cannot be opened, ends the run before anything is
// drawn, with one line on stderr that names the setting and the cause, the
// terminal as it was, and exit code 0 (back to the host, never an entry).
// The wait for a listening line's caller is the local screen's, and the
// sysop can end it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dos/kept_names.h"
#include "testing/node_record.h"
#include "testing/loopback.h"
#include "testing/program_run.h"
#include "testing/terminal_run.h"
#include "testing/temp_directory.h"

namespace {

namespace fs = std::filesystem;

struct NodeDirectory : TempDirectory {
    NodeDirectory() : TempDirectory("rdv-setup") { write("MGDOREXT.MNU", "Games,10,,GAMES\r\n"); }
    std::string log() const { return (path / "door.log").string(); }
    // A drop file for a caller at 38400 on COM1, level 10, the minutes given
    // from now, the host directory (MGNODE.DAT) the node's own.
    void remoteCaller(const std::string& minutes = "30") const {
        write("MGDOORS.DAT", "1\r\nANN SMITH\r\n\r\nANN\r\n38400\r\n1\r\n\r\n\r\n.\\\r\n\r\n10\r\n\r\n\r\n" + minutes + "\r\n" +
                                 std::to_string(secondsToday()) + "\r\n");
    }
};

// A loopback TCP port: a listening socket (kept, so the port is in use) or
// one with nobody listening (so a call to it is refused, and the program
// may listen on it).
int boundPort(bool keepListening, int* fd) {
    uint16_t port;
    if (keepListening) {
        *fd = loopbackListener(&port);
        return port;
    }
    *fd = -1;
    return reservedLoopbackPort();
}

// A node directory with nothing in it: the program finds no menu and ends.
struct EmptyNode : TempDirectory {
    EmptyNode() : TempDirectory("rdv-empty") {}
};

class ProgramSetUp : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(RORIDAVO_BINARY)) GTEST_SKIP() << "the program is not built";
    }
    // The run ends at once with exit code 0, nothing drawn, one line on
    // stderr with the message, and the program log says so.
    static void expectSetUpMistake(const NodeDirectory& dir, Environment settings, const std::string& message) {
        bool logged = std::none_of(settings.begin(), settings.end(),
                                   [](const auto& s) { return s.first == "RORIDAVO_LOG"; });
        if (logged) settings.push_back({"RORIDAVO_LOG", dir.log()});
        Outcome o = runOnTerminal(dir, settings);
        EXPECT_EQ(o.exitCode, 0);
        if (logged) {
            std::string log = dir.read("door.log");
            EXPECT_NE(log.find(": start: node "), std::string::npos) << log;
            EXPECT_NE(log.find(message), std::string::npos) << log;
            EXPECT_NE(log.find("end: exit code 0 (back to the host, a set-up mistake)"), std::string::npos) << log;
        }
        EXPECT_EQ(o.screen, "") << "drawn before the program ended";
        EXPECT_NE(o.errors.find("roridavo: "), std::string::npos) << o.errors;
        EXPECT_NE(o.errors.find(message), std::string::npos) << o.errors;
        EXPECT_EQ(o.errors.find('\n'), o.errors.size() - 1) << "not one line: " << o.errors;
    }
};

TEST_F(ProgramSetUp, AWrongSettingOrALineThatWillNotOpenEndsBeforeAnythingIsDrawn) {
    int inUse = -1, unused = -1;
    std::string busyPort = std::to_string(boundPort(true, &inUse));
    std::string refusedPort = std::to_string(boundPort(false, &unused));
    struct Case {
        const char* name;
        std::string value;
        bool remoteCaller;  // a drop file for a caller on COM1
        std::string message;
    };
    const Case cases[] = {
        {"RORIDAVO_COM1", "listen:abc", true, "RORIDAVO_COM1=\"listen:abc\": not a port from 1 to 65535: abc"},
        {"RORIDAVO_COM1", "lisen:2323", true, "RORIDAVO_COM1=\"lisen:2323\": not a line setting"},
        {"RORIDAVO_COM1", "listen:99999", true, "RORIDAVO_COM1=\"listen:99999\": not a port from 1 to 65535"},
        {"RORIDAVO_COM1", "listen:2330 ", true, "RORIDAVO_COM1=\"listen:2330 \": stray space"},
        {"RORIDAVO_COM1", "listen:2323,speed=9", true, "unknown option (raw, telnet, paced, utf8, boxes=, uart=, irq=): speed=9"},
        {"RORIDAVO_COM1", "listen:2323,irq=0", true,
         "RORIDAVO_COM1=\"listen:2323,irq=0\": not an IRQ from 1 to 15 (irq=N): 0"},
        {"RORIDAVO_COM1", "listen:2323,uart=16551", true,
         "RORIDAVO_COM1=\"listen:2323,uart=16551\": not a UART (uart=8250, 16450 or 16550): 16551"},
        {"RORIDAVO_COM2", "fd:99", false, "RORIDAVO_COM2=\"fd:99\": descriptor 99 is not open"},
        {"RORIDAVO_COM1", "fd:0", true, "descriptor 0 is the terminal the local console uses"},
        {"RORIDAVO_COM1", "tty:/dev/rdv-no-such-tty", true, "/dev/rdv-no-such-tty: No such file or directory"},
        {"RORIDAVO_COM1", "connect:127.0.0.1:" + refusedPort, true, "Connection refused"},
        {"RORIDAVO_COM1", "listen:" + busyPort, true, "Address already in use"},
        {"RORIDAVO_DRIVES", "garbage", false, "RORIDAVO_DRIVES=\"garbage\": \"garbage\" is not LETTER=/DIRECTORY"},
        {"RORIDAVO_DRIVES", "C:/path", false, "\"C:/path\" is not LETTER=/DIRECTORY"},
        {"RORIDAVO_DRIVES", "C=/rdv-nonexistent", false, "drive C: /rdv-nonexistent: No such file or directory"},
        {"RORIDAVO_CONSOLE", "garbage", false, "RORIDAVO_CONSOLE=\"garbage\": not tty or none"},
        {"RORIDAVO_COMM1", "listen:2323", false,
         "RORIDAVO_COMM1=\"listen:2323\": not a setting of this program; did you mean RORIDAVO_COM1?"},
        {"roridavo_com1", "listen:2323", false,
         "roridavo_com1=\"listen:2323\": not a setting of this program (its names are in capitals); did you mean "
         "RORIDAVO_COM1?"},
        {"RORIDAVO_LOG", "/rdv-nonexistent/door.log", false,
         "RORIDAVO_LOG=\"/rdv-nonexistent/door.log\": /rdv-nonexistent is not there (No such file or directory): "
         "create it (mkdir -p /rdv-nonexistent), or mend the path that names it"},
        {"RORIDAVO_LOG", "read-only.log", false,
         "RORIDAVO_LOG=\"read-only.log\": read-only.log has no write bit, so it counts as read-only: chmod u+w "
         "read-only.log"},
        {"TERM", "xterm", true, "MGDOORS.DAT names a caller on COM1 at 38400, but RORIDAVO_COM1 is not set"},
        {"TERM", "dumb", false,
         "TERM=dumb: this terminal cannot place its cursor (no cursor addressing in its terminfo entry), so the local "
         "screen cannot be drawn; use one that can (xterm, tmux, linux) or RORIDAVO_CONSOLE=none"},
        {"TERM", "vt52", false, "TERM=vt52: this terminal does not take the ANSI cursor moves the screen is drawn with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ("=" + c.value));
        NodeDirectory dir;
        if (c.remoteCaller) dir.remoteCaller();
        dir.write("read-only.log", "");
        chmod((dir.path / "read-only.log").c_str(), 0444);
        expectSetUpMistake(dir, {{c.name, c.value}}, c.message);
    }
    close(inUse);
}

// DOOR32.SYS and DOOR.SYS files the call cannot be run from, and settings
// that do not fit them, are set-up mistakes like the others.
TEST_F(ProgramSetUp, ABbsDropFileTheCallCannotUseEndsBeforeAnythingIsDrawn) {
    auto door32 = [](const std::string& comm, const std::string& handle, const std::string& level = "10") {
        return comm + "\n" + handle + "\n38400\nTest BBS\n1\nAnn Smith\nannie\n" + level + "\n30\n1\n1\n";
    };
    // Sockets that hold no caller, inherited by the program: a listening
    // one and a UDP one.
    uint16_t port;
    int listening = loopbackListener(&port), datagram = socket(AF_INET, SOCK_DGRAM, 0);
    fcntl(listening, F_SETFD, 0);
    const std::string listener = std::to_string(listening), udp = std::to_string(datagram);
    struct Case {
        const char* file;
        std::string contents;
        Environment settings;
        std::string message;
    } cases[] = {
        {"door32.sys", door32("2", "200"), {}, "door32.sys line 2: descriptor 200 is not open (the caller's line the host hands over)"},
        {"door32.sys", door32("2", listener), {},
         "door32.sys line 2: descriptor " + listener +
             " is a listening socket, not a caller's connection (the caller's line the host hands over)"},
        {"door32.sys", door32("2", udp), {},
         "door32.sys line 2: descriptor " + udp + " is a datagram (UDP) socket, not a caller's connection"},
        {"MGDOORS.DAT", "", {{"RORIDAVO_COM1", "fd:" + listener}},
         "RORIDAVO_COM1=\"fd:" + listener +
             "\": descriptor " + listener + " is a listening socket, not a caller's connection (nowait in "
             "inetd.conf, Accept=yes in a systemd socket unit)"},
        {"door32.sys", door32("1", "2"), {}, "door32.sys line 2: descriptor 2 is not a serial device"},
        {"door32.sys", door32("2", "0"), {}, "door32.sys line 2: descriptor 0 is the terminal the local console uses"},
        {"door32.sys", door32("5", "2"), {}, "door32.sys line 1: \"5\" is not a comm type (0 local, 1 serial, 2 telnet)"},
        {"DOOR32.SYS", door32("2", "2", "ten"), {}, "DOOR32.SYS line 8: \"ten\" is not a security level"},
        {"door32.sys", door32("2", "2"), {{"RORIDAVO_COM1", "utf-8"}},
         "RORIDAVO_COM1=\"utf-8\": door32.sys hands over this port's line, so options alone are wanted here: unknown "
         "option ("},
        {"door32.sys", door32("2", "2"), {{"RORIDAVO_COM1", "connect:127.0.0.1:2323"}},
         "door32.sys line 2 hands over the caller's line (descriptor 2), but "
         "RORIDAVO_COM1=\"connect:127.0.0.1:2323\" names a line of its own"},
        {"MGDOORS.DAT", "", {{"RORIDAVO_COM1", "paced"}},
         "RORIDAVO_COM1=\"paced\": options alone, but no drop file hands over a line on this port"},
        {"door.sys", "COM1:\n38400\n", {}, "door.sys names a caller on COM1 at 38400, but RORIDAVO_COM1 is not set"},
        // Descriptor 2 is the program's stderr here, a pipe: no caller on it.
        {"door32.sys", door32("2", "2"), {}, "door32.sys line 2: descriptor 2 is a pipe, not the caller's terminal or socket"},
        // The file's bytes are quoted as the log writes them, not sent raw
        // to the terminal of the sysop who reads stderr.
        {"door32.sys", door32("2", "2", "1\x1b]0;X\x07"), {},
         "door32.sys line 8: \"1\\x1b]0;X\\x07\" is not a security level"},
        // A NUL byte too, which would otherwise end the line where it stands.
        {"door32.sys", door32("2", "2", std::string("1\0" "2", 3)), {},
         "door32.sys line 8: \"1\\x002\" is not a security level (a number from 0 to 32767)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        NodeDirectory dir;
        if (c.contents.empty()) dir.remoteCaller();
        else dir.write(c.file, c.contents);
        expectSetUpMistake(dir, c.settings, c.message);
        // The log's start line names the file found, not a local login.
        EXPECT_EQ(dir.read("door.log").find("a local login"), std::string::npos) << dir.read("door.log");
    }
    close(listening);
    close(datagram);
}

// A drop file named on the command line, as BBS software on Linux names
// it: each of the three formats read from where it is, whatever the node
// holds, the node still the current directory (its menu file). The option
// and its path are taken out before the rule for the other arguments, so
// a /NG after them withholds Goodbye. A directory outside the drive map
// gets a drive of its own.
TEST_F(ProgramSetUp, ADropFileNamedOnTheCommandLineIsReadFromWhereItIs) {
    TempDirectory bbs("rdv-bbs");
    int line[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);  // the caller's, inherited by the program
    const std::string fd = std::to_string(line[0]);
    const std::string door32 = "2\r\n" + fd + "\r\n38400\r\nTest BBS\r\n7\r\nAnn Smith\r\nann\r\n10\r\n30\r\n1\r\n1\r\n";
    std::string doorSys = "COM0:\r\n0\r\n";
    for (int n = 3; n <= 26; n++)
        doorSys += n == 10 ? "Bob Jones\r\n" : n == 15 ? "10\r\n" : n == 19 ? "30\r\n" : n == 26 ? "5\r\n" : "\r\n";
    const std::string mgMain = "4\r\nCAROL KING\r\n\r\nCAROL\r\n0\r\n1\r\n\r\n\r\n\r\n\r\n10\r\n\r\n\r\n30\r\n" +
                               std::to_string(secondsToday()) + "\r\n";
    struct Case {
        const char* file;
        std::string contents;
        std::vector<std::string> words;  // "PATH" stands for the drop file's path
        bool ownDrive;                   // the drive map holds the node alone
        const char* shown;               // the caller's name, on the status line
        const char* prompt;
    } cases[] = {
        {"door32.sys", door32, {"-d", "PATH"}, false, "Ann Smith", "ENTER COMMAND - [A Q G]?"},
        {"door32.sys", door32, {"-d", "PATH", "/NG"}, false, "Ann Smith", "ENTER COMMAND - [A Q]?"},
        {"DOOR.SYS", doorSys, {"--drop-file", "PATH"}, true, "Bob Jones", "ENTER COMMAND - [A Q]?"},
        {"mgmain.dat", mgMain, {"--drop-file=PATH"}, true, "CAROL KING", "MOSSGATE Main Menu Extension"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.words[0]);
        NodeDirectory dir;
        dir.write("MGMNEXT.MNU", "Games,10,,GAMES\r\n");
        dir.write("MGDOORS.DAT", "1\r\nDECOY\r\n\r\nDECOY\r\n0\r\n1\r\n");  // the node's own is not read
        bbs.write(c.file, c.contents);
        const std::string path = (bbs.path / c.file).string();
        std::vector<std::string> args;
        for (const std::string& w : c.words) args.push_back(w == "PATH" ? path : w.rfind("=PATH") != std::string::npos
                                                                               ? w.substr(0, w.size() - 4) + path
                                                                               : w);
        Environment settings{{"RORIDAVO_LOG", dir.log()}};
        if (c.ownDrive) settings.push_back({"RORIDAVO_DRIVES", "C=" + dir.path.string()});
        Outcome o = runOnTerminal(dir, settings, {"ENTER COMMAND", "q"}, false, 30, args);
        EXPECT_EQ(o.exitCode, 0) << o.errors;
        EXPECT_EQ(o.errors, "");
        EXPECT_NE(o.screen.find(c.shown), std::string::npos) << o.screen;
        EXPECT_NE(o.screen.find(c.prompt), std::string::npos) << o.screen;
        EXPECT_EQ(o.screen.find("DECOY"), std::string::npos) << o.screen;
        std::string log = dir.read("door.log");
        EXPECT_NE(log.find(" = " + path + ", "), std::string::npos) << log;
        if (c.ownDrive) {
            EXPECT_NE(log.find("named by --drop-file: Z:\\" + std::string(c.file)), std::string::npos) << log;
        }
        fs::remove(bbs.path / c.file);
    }
    close(line[0]);
    close(line[1]);
    // Without -d a path among the arguments is not read, as ever: the call
    // is the node's (a caller on COM5, which ends at once), and the sysop
    // is told how to name the file.
    NodeDirectory dir;
    dir.write("MGDOORS.DAT", "1\r\nANN SMITH\r\n\r\nANN\r\n38400\r\n5\r\n");
    bbs.write("DOOR32.SYS", door32);
    const std::string path = (bbs.path / "DOOR32.SYS").string();
    Outcome plain = runOnTerminal(dir, {{"RORIDAVO_LOG", dir.log()}}, {}, false, 30, {path, "/NG"});
    EXPECT_EQ(plain.exitCode, 0);
    const std::string note = "the argument " + path +
                             " is not read (only /NG is), so the drop file is looked for in the node: name it with -d " +
                             path;
    EXPECT_EQ(plain.errors, "roridavo: " + note + "\n");
    EXPECT_NE(dir.read("door.log").find(note), std::string::npos) << dir.read("door.log");
}

// A drop file named on the command line that the call cannot read is a
// set-up mistake, told with what is wrong with it: not there, a
// directory, no drop file's name, not readable by the program's user, or
// no path after the option.
TEST_F(ProgramSetUp, ANamedDropFileTheProgramCannotReadIsASetUpMistake) {
    TempDirectory bbs("rdv-bbs");
    chmod(bbs.path.c_str(), 0755);
    bbs.write("door32.sys", "0\r\n");
    bbs.write("drop.txt", "0\r\n");
    chmod((bbs.path / "door32.sys").c_str(), 0600);
    const std::string here = bbs.path.string();
    struct Case {
        std::vector<std::string> args;
        bool asNobody;
        std::string message;
    } cases[] = {
        {{"-d", here + "/DOOR.SYS"}, false,
         "the drop file named by -d: " + here + "/DOOR.SYS is not there (No such file or directory)"},
        {{"--drop-file", here}, false, "the drop file named by --drop-file: " + here + " is a directory"},
        {{"-d", here + "/drop.txt"}, false,
         "the drop file named by -d: " + here + "/drop.txt is not a drop file's name (DOOR32.SYS, DOOR.SYS"},
        {{"/NG", "-d"}, false, "-d wants the path of the call's drop file after it (-d PATH)"},
        {{"-d", here + "/door32.sys"}, true,
         "the drop file named by -d: user nobody may not read " + here +
             "/door32.sys (owner root, mode -rw-------): Permission denied; give user nobody read access to it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        if (c.asNobody && (geteuid() != 0 || programForNobody().empty())) continue;
        NodeDirectory dir;
        chmod(dir.path.c_str(), 0755);
        Outcome o = runOnTerminal(dir, {}, {}, c.asNobody, 30, c.args);
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.screen, "") << "drawn before the program ended";
        EXPECT_EQ(o.errors.rfind("roridavo: " + c.message, 0), 0u) << o.errors;
        EXPECT_EQ(o.errors.find('\n'), o.errors.size() - 1) << "not one line: " << o.errors;
    }
}

TEST_F(ProgramSetUp, TheWaitForACallerIsOnTheScreenAndEscOrCtrlCEndsIt) {
    for (const char* key : {"\x1b", "\x03"}) {
        SCOPED_TRACE(key[0] == 3 ? "Ctrl-C" : "Esc");
        NodeDirectory dir;
        dir.remoteCaller();
        int listening = -1;
        std::string port = std::to_string(boundPort(false, &listening));
        Outcome o = runOnTerminal(dir, {{"RORIDAVO_COM1", "listen:" + port}}, {"ends the wait", key});
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_NE(o.screen.find("COM1: waiting for a caller on 127.0.0.1:" + port), std::string::npos) << o.screen;
        EXPECT_EQ(o.errors, "");
    }
}

// What an 80 x 25 terminal shows after the bytes given, row by row with
// trailing spaces cut: the program's drawing (cursor moves, colours, the
// clears, UTF-8 glyphs, the line feeds that scroll the old screen away).
// The drawing is a diff of frames whose timing depends on the machine's
// load, so what a test judges is where the frames leave the terminal.
std::vector<std::string> terminalRows(const std::string& bytes) {
    constexpr int columns = 80, rows = 25;
    std::vector<std::vector<std::string>> cells(rows, std::vector<std::string>(columns, " "));
    int row = 0, column = 0;
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = i + 2;
            while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) end++;
            if (end == bytes.size()) break;
            std::string parameters = bytes.substr(i + 2, end - i - 2);
            char final = bytes[end];
            i = end + 1;
            if (final == 'H') {
                int r = 1, col = 1;
                std::sscanf(parameters.c_str(), "%d;%d", &r, &col);
                row = std::clamp(r, 1, rows) - 1;
                column = std::clamp(col, 1, columns) - 1;
            } else if (final == 'J' && parameters == "2") {
                for (auto& line : cells) std::fill(line.begin(), line.end(), " ");
            } else if (final == 'K' && parameters == "2") {
                std::fill(cells[row].begin(), cells[row].end(), " ");
            }
            continue;  // colours and modes change no cell
        }
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            if (row == rows - 1) {
                cells.erase(cells.begin());
                cells.emplace_back(columns, " ");
            } else {
                row++;
            }
        } else if (c >= 0x20) {
            size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
            cells[row][column] = bytes.substr(i, length);
            i += length;
            if (column < columns - 1) column++;  // automatic margins are off
            continue;
        }
        i++;
    }
    std::vector<std::string> shown;
    for (const auto& line : cells) {
        std::string text;
        for (const std::string& cell : line) text += cell;
        shown.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    }
    return shown;
}

// The lines of the program log in order, one line each.
void expectLogLines(const std::string& log, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        at = log.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << " in\n" << log;
        if (at == std::string::npos) return;
    }
    EXPECT_EQ(static_cast<size_t>(std::count(log.begin(), log.end(), '\n')), lines.size()) << log;
}

// A MOSSGATE drop file left in a node whose BBS writes DOOR32.SYS takes the
// call over: the start says so first, naming both files and when each was
// written, on stderr before the set-up mistake it leads to and in the log.
TEST_F(ProgramSetUp, AHostsDropFileThatKeepsDoor32SysFromBeingReadIsToldAtTheStart) {
    NodeDirectory dir;
    dir.write("MGDOORS.DAT", "1\r\nSYSOP\r\n\r\nSYSOP\r\n0\r\n1\r\n");
    dir.write("door32.sys", "2\n5\n38400\nTest BBS\n7\nAnn Smith\nann\n10\n30\n1\n1\n");
    struct timespec times[2] = {{1798794000, 0}, {1798794000, 0}};  // 2027-01-01 09:00 UTC
    utimensat(AT_FDCWD, (dir.path / "door32.sys").c_str(), times, 0);
    char written[40];
    struct tm local;
    time_t at = 1798794000;
    std::strftime(written, sizeof written, "%Y-%m-%d %H:%M", localtime_r(&at, &local));
    ProgramRun run = runProgram({}, dir.path.string(), {{"RORIDAVO_CONSOLE", "none"}, {"RORIDAVO_LOG", dir.log()}});
    EXPECT_EQ(run.exitCode, 0);
    const std::string told = ") is read, not the door32.sys beside it (written " + std::string(written) +
                             "): the host's drop file comes first; remove MGDOORS.DAT if the BBS writes door32.sys for "
                             "its calls";
    EXPECT_EQ(run.err.rfind("roridavo: MGDOORS.DAT (written 20", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(told + "\nroridavo: no local console (RORIDAVO_CONSOLE=none) for a local login"),
              std::string::npos) << run.err;
    expectLogLines(dir.read("door.log"), {"start: node ", told, "no local console", "end: exit code 0"});
}

// A caller who dials in: the wait is on the model's first row (and the
// connection below it, for as long as it is drawn), and the call's screen
// then starts from the top: the UART line over the wait on row 1, the
// banner below it. The log has the wait, the connection and how the call
// ended, whichever way the caller leaves.
TEST_F(ProgramSetUp, ACallerWhoDialsInGetsTheCallsScreenAndTheLogSaysHowTheCallEnded) {
    struct Reply {
        const char* once;  // what the caller waits for
        const char* keys;  // nullptr: hangs up
    };
    struct Case {
        const char* what;
        std::vector<Reply> replies;
        const char* ending;  // the log line before the end
        const char* minutes = "30";
    } cases[] = {
        {"Q", {{"ENTER COMMAND", "q"}}, "the caller goes back to the host (Q)"},
        {"Goodbye", {{"ENTER COMMAND", "g"}, {"log off", "y"}}, "the caller logs off (Goodbye)"},
        {"hang-up", {{"ENTER COMMAND", nullptr}}, "carrier lost: the caller hung up or the line dropped"},
        {"time up", {{"ENTER COMMAND", ""}}, "time up: the caller's time for this call is used", "-5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeDirectory dir;
        dir.remoteCaller(c.minutes);
        NodeRecordFields node{".\\", ".\\"};
        node.skipGoodbyePause = 1;
        node.irqLines[0] = 4;
        dir.write("MGNODE.DAT", nodeRecordBytes(node));
        int unused = -1;
        uint16_t port = static_cast<uint16_t>(boundPort(false, &unused));
        std::string received;
        // The caller dials once the wait is on the screen (true), or not at
        // all (false): one already queued when the program starts to listen
        // is taken before the wait is ever drawn.
        std::promise<bool> dial;
        bool dialled = false;
        std::thread caller([&, go = dial.get_future()]() mutable {
            if (!go.get()) return;
            int line = connectWithRetries(port);
            if (line < 0) return;
            for (const Reply& r : c.replies) {
                if (!readUntil(line, r.once, &received) || !r.keys) break;
                send(line, r.keys, std::strlen(r.keys), MSG_NOSIGNAL);
            }
            if (c.replies.back().keys) readUntil(line, "never sent", &received);  // until the hang-up
            close(line);
        });
        Typing typing;
        typing.steps = {{"waiting for a caller", "", 0, 0, [&] { dial.set_value(dialled = true); }}};
        Outcome o = runOnTerminal(dir, {{"RORIDAVO_COM1", "listen:" + std::to_string(port)}, {"RORIDAVO_LOG", dir.log()}},
                                  typing);
        if (!dialled) dial.set_value(false);
        caller.join();
        EXPECT_EQ(o.exitCode, 0) << o.errors;
        EXPECT_EQ(o.errors, "");
        EXPECT_NE(received.find("ENTER COMMAND"), std::string::npos) << received;
        std::string wait = "COM1: waiting for a caller on 127.0.0.1:" + std::to_string(port);
        size_t waiting = o.screen.find(wait);
        ASSERT_NE(waiting, std::string::npos) << o.screen;
        EXPECT_EQ(terminalRows(o.screen.substr(0, waiting + wait.size()))[0].rfind(wait, 0), 0u) << o.screen;
        // Row 1 once the banner is on row 2: the UART line, and nothing of
        // the wait left beside it.
        const std::string bannerText = "RORIDAVO Menu Extension";
        size_t banner = o.screen.find(bannerText, waiting);
        ASSERT_NE(banner, std::string::npos) << o.screen;
        std::vector<std::string> rows = terminalRows(o.screen.substr(0, banner + bannerText.size()));
        EXPECT_EQ(rows[0], "\u25a0 16550 UART detected.") << o.screen;
        EXPECT_EQ(rows[1].rfind(bannerText, 0), 0u) << rows[1];
        expectLogLines(dir.read("door.log"),
                       {"start: node ", "COM1: waiting for a caller on 127.0.0.1:", "COM1: caller connected from 127.0.0.1:",
                        c.ending, "end: exit code 0"});
    }
}

TEST_F(ProgramSetUp, ALineForACallerWithALocalDropFileIsNotUsedAndTheScreenSaysSo) {
    NodeDirectory dir;
    dir.write("MGDOORS.DAT", "1\r\nSYSOP\r\n\r\nSYSOP\r\n0\r\n1\r\n");
    int listening = -1;
    std::string port = std::to_string(boundPort(false, &listening));
    Outcome o = runOnTerminal(dir, {{"RORIDAVO_COM1", "listen:" + port}}, {"ENTER COMMAND", "q"});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_NE(o.screen.find("COM1: listen:" + port + " not answered: the drop file names no caller on this port"),
              std::string::npos)
        << o.screen;
    EXPECT_NE(o.screen.find("ENTER COMMAND"), std::string::npos) << o.screen;
}

// A start note longer than a row of the local screen is wrapped at a word,
// within 79 columns: a row of 80 would wrap on the screen and cut the word.
TEST_F(ProgramSetUp, ALongStartNoteIsWrappedAtAWord) {
    NodeDirectory dir;
    dir.write("MGDOORS.DAT", "1\r\nANN SMITH\r\n\r\nANN\r\n0\r\n1\r\n\r\n\r\n.\\\r\n\r\n99999\r\n\r\n\r\n30\r\n" +
                                 std::to_string(secondsToday()) + "\r\n");
    Outcome o = runOnTerminal(dir, {}, {"ENTER COMMAND", "q"});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_NE(o.screen.find("MGDOORS.DAT line 11, the security level, is \"99999\", too large for its field:"),
              std::string::npos)
        << o.screen;
    EXPECT_NE(o.screen.find("taken as -31073"), std::string::npos) << o.screen;  // on the next row, whole
}

// A drop or menu file written with LF line ends (vim, nano) reads as one
// long line: the program points at it, on stderr with the set-up mistake it
// leads to, or on the local screen; and in the log.
TEST_F(ProgramSetUp, ADropOrMenuFileWithLfLineEndsIsPointedOut) {
    struct Case {
        const char* what;
        std::string drop, menu;
        const char* note;
        bool setUpMistake;  // else the menu runs, with Quit alone
    } cases[] = {
        {"drop file", "1\nSYSOP\n\nSYSOP\n0\n1\n", "Games,10,,GAMES\r\n",
         "MGDOORS.DAT: 6 line(s) end in LF alone, not CR LF (see roridavo --check)", true},
        {"menu file", "1\r\nSYSOP\r\n\r\nSYSOP\r\n0\r\n1\r\n\r\n\r\n\r\n\r\n10\r\n\r\n\r\n30\r\n" +
                          std::to_string(secondsToday()) + "\r\n",
         "Games,10,,GAMES\nMail,10,,MAIL\n", "MGDOREXT.MNU: 2 line(s) end in LF alone, not CR LF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeDirectory dir;
        dir.write("MGDOORS.DAT", c.drop);
        dir.write("MGDOREXT.MNU", c.menu);
        Outcome o = runOnTerminal(dir, {{"RORIDAVO_LOG", dir.log()}}, {"ENTER COMMAND", "q"});
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_NE(dir.read("door.log").find(c.note), std::string::npos) << dir.read("door.log");
        // Said again at the end, where the sysop looks after the call.
        std::string log = dir.read("door.log");
        EXPECT_NE(log.find("; " + std::string(c.note), log.find("end: exit code 0")), std::string::npos) << log;
        if (c.setUpMistake) {
            EXPECT_EQ(o.errors.rfind("roridavo: " + std::string(c.note) + "\nroridavo: MGDOORS.DAT names a caller", 0),
                      0u)
                << o.errors;
            EXPECT_EQ(o.screen, "");
        } else {
            // On the screen at the start, and below it at the end.
            EXPECT_EQ(o.errors, "roridavo: " + std::string(c.note) + " (see roridavo --check)\n");
            EXPECT_NE(o.screen.find(c.note), std::string::npos) << o.screen;
        }
    }
}

// The drop file, the node file (opened for reading and writing, as the host
// may hold it) and the menu file all root's, 0644, in a directory the user
// nobody cannot write to; only the logs are open to nobody for appending.
TEST_F(ProgramSetUp, FilesTheProgramOnlyReadsNeedOnlyReadAccess) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    if (programForNobody().empty()) GTEST_SKIP() << "no copy of the program under /tmp for nobody to run";
    NodeDirectory dir;
    chmod(dir.path.c_str(), 0755);
    dir.write("MGDOORS.DAT", "1\r\nANN SMITH\r\n\r\nANN\r\n0\r\n1\r\n\r\n\r\n.\\\r\n\r\n10\r\n\r\n\r\n30\r\n" +
                                 std::to_string(secondsToday()) + "\r\n");
    dir.write("MGNODE.DAT", nodeRecordBytes(NodeRecordFields{".\\", ".\\"}));
    for (const char* file : {"MGDOORS.DAT", "MGNODE.DAT", "MGDOREXT.MNU"}) chmod((dir.path / file).c_str(), 0644);
    for (const char* log : {"door.log", "CALLERS.TMP"}) {
        dir.write(log, "");
        chmod((dir.path / log).c_str(), 0666);
    }
    Outcome o = runOnTerminal(dir, {{"RORIDAVO_LOG", dir.log()}}, {"ENTER COMMAND", "a"}, true);
    EXPECT_EQ(o.exitCode, 2) << o.errors;
    EXPECT_NE(o.screen.find("ANN SMITH"), std::string::npos) << o.screen;  // the drop file read
    EXPECT_NE(o.screen.find("Games"), std::string::npos) << o.screen;
    EXPECT_EQ(o.screen.find("not found"), std::string::npos) << o.screen;
    // No line on the node file: it loaded.
    expectLogLines(dir.read("door.log"), {"MGDOORS.DAT, ANN SMITH at the console", "end: exit code 2 (entry A chosen)"});
    EXPECT_NE(dir.read("CALLERS.TMP").find("EXTENSION A executed by RORIDAVO"), std::string::npos);

    // A caller log the user may not write: the log names the file, the
    // user, the system's error and the fix.
    chmod((dir.path / "CALLERS.TMP").c_str(), 0644);
    dir.write("door.log", "");
    o = runOnTerminal(dir, {{"RORIDAVO_LOG", dir.log()}}, {"ENTER COMMAND", "a"}, true);
    EXPECT_EQ(o.exitCode, 2) << o.errors;
    expectLogLines(dir.read("door.log"),
                   {"MGDOORS.DAT, ANN SMITH at the console",
                    ".\\CALLERS.TMP not written: DOS error 5 (access denied); user nobody may not write to " +
                        dir.path.string() + "/CALLERS.TMP: Permission denied; give user nobody write access to it "
                        "(chown or chmod)",
                    "end: exit code 2 (entry A chosen)"});
}

TEST_F(ProgramSetUp, TheProgramLogHasTheStartEachProblemAndTheEnding) {
    NodeDirectory dir;
    Outcome o = runOnTerminal(dir, {{"RORIDAVO_LOG", dir.log()}}, {"ENTER COMMAND", "a"});
    EXPECT_EQ(o.exitCode, 2);
    std::string log = dir.read("door.log");
    expectLogLines(log, {"]: start: node ", ": MGNODE.DAT not loaded: DOS error 2 (file not found)",
                         "]: end: exit code 2 (entry A chosen) after "});
    EXPECT_NE(log.find(" roridavo["), std::string::npos) << log;  // the process, for a node's lines
    EXPECT_NE(log.find(", no MGDOORS.DAT: a local login\n"), std::string::npos) << log;

    // A host installation whose caller log cannot be written, and one
    // without a menu file.
    std::string dos = dosDir(dir.path.string());
    NodeRecordFields node;
    node.logPath = dos;
    dir.write("MGNODE.DAT", nodeRecordBytes(node));
    dir.write("MGDOORS.DAT", "1\r\nANN SMITH\r\n\r\nANN\r\n0\r\n1\r\n\r\n\r\n" + dos + "\r\n\r\n10\r\n\r\n\r\n30\r\n" +
                                 std::to_string(secondsToday()) + "\r\n");
    fs::create_directory(dir.path / "CALLERS.TMP");
    fs::remove(dir.path / "door.log");
    o = runOnTerminal(dir, {{"RORIDAVO_LOG", dir.log()}}, {"ENTER COMMAND", "a"});
    EXPECT_EQ(o.exitCode, 2);
    expectLogLines(dir.read("door.log"), {"MGDOORS.DAT, ANN SMITH at the console",
                                          "CALLERS.TMP not written: DOS error 5 (access denied); " + dir.path.string() +
                                              "/CALLERS.TMP is a directory: remove it, or name a file",
                                          "end: exit code 2 (entry A chosen)"});


    fs::remove(dir.path / "MGDOREXT.MNU");
    fs::remove(dir.path / "door.log");
    o = runOnTerminal(dir, {{"RORIDAVO_LOG", dir.log()}});
    EXPECT_EQ(o.exitCode, 0);
    expectLogLines(dir.read("door.log"), {"start: node ",
                                          "MGDOREXT.MNU not found (the caller told, HEYSYSOP.LOG written)",
                                          "end: exit code 0 (back to the host)"});

    // A host directory (drop file line 9) that is not there: the node file
    // is not loaded, and the log says where it was looked for.
    dir.write("MGDOORS.DAT", "1\r\nANN SMITH\r\n\r\nANN\r\n0\r\n1\r\n\r\n\r\nC:\\RDV-NO\\NODE1\r\n\r\n10\r\n\r\n\r\n30\r\n" +
                                 std::to_string(secondsToday()) + "\r\n");
    dir.write("MGDOREXT.MNU", "Games,10,,GAMES\r\n");
    fs::remove(dir.path / "door.log");
    o = runOnTerminal(dir, {{"RORIDAVO_LOG", dir.log()}}, {"ENTER COMMAND", "a"});
    EXPECT_EQ(o.exitCode, 2);
    expectLogLines(dir.read("door.log"),
                   {"start: node ",
                    "C:\\RDV-NO\\NODE1\\MGNODE.DAT not loaded: DOS error 3 (path not found); that is "
                    "/RDV-NO/NODE1/MGNODE.DAT, and /RDV-NO/NODE1 is not there",
                    "end: exit code 2 (entry A chosen)"});
}

// What the start tells the sysop in the log about a call that is not what
// the drop file seems to say: a figure not taken as written, a local call
// that no one can answer. (No menu file: each call ends at once.)
TEST_F(ProgramSetUp, TheLogSaysWhatTheCallMakesOfTheDropFile) {
    auto drop = [](const std::string& speed, const std::string& port, const std::string& level) {
        return "1\r\nANN SMITH\r\n\r\nANN\r\n" + speed + "\r\n" + port + "\r\n\r\n\r\n.\\\r\n\r\n" + level +
               "\r\n\r\n\r\n30\r\n" + std::to_string(secondsToday()) + "\r\n\r\n\r\n\r\nTRUE\r\n" + speed + "\r\n";
    };
    struct Case {
        const char* what;
        std::string drop;
        Environment settings;
        std::vector<std::string> logged;
        const char* file = "MGDOORS.DAT";
    } cases[] = {
        {"DOOR.SYS for a local call under inetd",
         "COM0:\r\n38400\r\n",
         {{"RORIDAVO_COM2", "fd:0"}, {"RORIDAVO_CONSOLE", "none"}},
         {"a local call (COM0: in door.sys) while RORIDAVO_COM2 is set: its line is not used, and a caller on it gets "
          "nothing",
          "no local console (RORIDAVO_CONSOLE=none) for a local login (COM0: in door.sys): no one could answer the "
          "menu"},
         "door.sys"},
        {"a speed that is no number under inetd",
         drop("abc", "1", "10"),
         {{"RORIDAVO_COM1", "fd:0"}, {"RORIDAVO_CONSOLE", "none"}},
         {"MGDOORS.DAT line 5, the speed, is \"abc\", no number: taken as 0, a local call",
          "a local call (speed \"abc\" in MGDOORS.DAT) while RORIDAVO_COM1 is set: its line is not used, and a caller "
          "on it gets nothing",
          "no local console (RORIDAVO_CONSOLE=none) for a local login (speed \"abc\" in MGDOORS.DAT): no one could "
          "answer the menu, and the call would end after three minutes without a key"}},
        {"a level too large", drop("0", "1", "99999"), {{"RORIDAVO_CONSOLE", "none"}},
         {"MGDOORS.DAT line 11, the security level, is \"99999\", too large for its field: taken as -31073"}},
        {"a speed too large", drop("115200", "5", "10"), {{"RORIDAVO_CONSOLE", "none"}},
         {"MGDOORS.DAT line 5, the speed, is \"115200\", too large for its field: taken as 49664, so the card runs at "
          "115200 bps"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EmptyNode dir;
        dir.write(c.file, c.drop);
        std::vector<std::pair<std::string, std::string>> env = c.settings;
        env.push_back({"RORIDAVO_LOG", (dir.path / "door.log").string()});
        ProgramRun run = runProgram({}, dir.path.string(), env, RORIDAVO_BINARY, 20);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::string log = dir.read("door.log");
        size_t at = log.find("start: node ");
        for (const std::string& line : c.logged) {
            at = log.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << " in\n" << log;
        }
        EXPECT_NE(log.find("end: exit code 0", at), std::string::npos) << log;
    }
}

// A disk that takes no more (a file size limit stands in for it): the line
// that does not fit is taken back whole, in the caller log and in the
// program log; a lost caller-log line is said in the program log and, as
// the program ends, on stderr below the screen.
TEST_F(ProgramSetUp, ALogLineTheDiskDoesNotTakeIsTakenBackAndTold) {
    constexpr rlim_t limit = 65536;
    struct Case {
        const char* what;
        const char* fullFile;
        bool told;  // the caller log's line lost: said on stderr and in door.log
    } cases[] = {{"caller log", "CALLERS.TMP", true}, {"program log", "door.log", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeDirectory dir;
        NodeRecordFields node{".\\", ".\\"};
        dir.write("MGNODE.DAT", nodeRecordBytes(node));
        dir.write("MGDOORS.DAT", "1\r\nANN SMITH\r\n\r\nANN\r\n0\r\n1\r\n\r\n\r\n.\\\r\n\r\n10\r\n\r\n\r\n30\r\n" +
                                     std::to_string(secondsToday()) + "\r\n");
        const std::string full(limit - 10, 'x');
        dir.write(c.fullFile, full);
        // The limit and SIGXFSZ ignored pass to the program; this process
        // writes no file while they stand.
        rlimit before;
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit small = before;
        small.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &small);
        auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        Outcome o = runOnTerminal(dir, {{"RORIDAVO_LOG", dir.log()}}, {"ENTER COMMAND", "a"});
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_EQ(dir.read(c.fullFile), full) << "a torn line left";
        std::string said = "CALLERS.TMP line lost: DOS error";
        EXPECT_EQ(o.errors.find("roridavo: .\\" + said) != std::string::npos, c.told) << o.errors;
        if (c.told) EXPECT_NE(dir.read("door.log").find(said), std::string::npos) << dir.read("door.log");
        else EXPECT_NE(dir.read("CALLERS.TMP").find("EXTENSION A executed by RORIDAVO"), std::string::npos);
    }
}

// The 80 x 25 screen in any terminal: a larger one has it in its top left
// and nothing drawn below or beside it, a smaller one a view with a note,
// and a change of size draws it all again.
TEST_F(ProgramSetUp, TheScreenIsDrawnInATerminalOfAnySize) {
    NodeDirectory dir;
    dir.write("MGDOORS.DAT", "1\r\nSYSOP\r\n\r\nSYSOP\r\n0\r\n1\r\n\r\n\r\n\r\n\r\n10\r\n\r\n\r\n30\r\n" +
                                 std::to_string(secondsToday()) + "\r\n");  // a status line on row 25
    struct Case {
        int columns, rows;
        const char* shown;
        const char* notShown;
        const char* statusRow;  // where the terminal gets row 25
    } cases[] = {
        {120, 40, "ENTER COMMAND", "80x25 needed", "25"},
        {60, 20, "80x25 needed: rows 1-18, columns 1-60 shown", "\x1b[21;", "20"},
        {40, 15, "80x25 needed: rows 1-13, cols 1-40", "columns 1-40", "15"},  // the note fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        Typing typing("ENTER COMMAND", "q");
        typing.columns = c.columns;
        typing.rows = c.rows;
        Outcome o = runOnTerminal(dir, {}, typing);
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_NE(o.screen.find(c.shown), std::string::npos) << o.screen;
        EXPECT_EQ(o.screen.find(c.notShown), std::string::npos) << o.screen;
        EXPECT_EQ(o.screen.find(";81H"), std::string::npos) << "drawn beside the screen";
        EXPECT_EQ(o.screen.find("\x1b[26;"), std::string::npos) << "drawn below the screen";
        std::regex statusLine("\x1b\\[" + std::string(c.statusRow) + ";1H(\x1b\\[[0-9;]*m)*User: ");
        EXPECT_TRUE(std::regex_search(o.screen, statusLine)) << "no status line on the last row:\n" << o.screen;
    }

    Typing resized;
    resized.steps = {{"ENTER COMMAND", "", 100, 30}, {"ENTER COMMAND", "q"}};
    Outcome o = runOnTerminal(dir, {}, resized);
    EXPECT_EQ(o.exitCode, 0);
    size_t clear = o.screen.find("\x1b[2J");
    ASSERT_NE(clear, std::string::npos) << o.screen;
    EXPECT_NE(o.screen.find("ENTER COMMAND", clear), std::string::npos) << "not drawn again after the resize";
}

// The screen in the terminal TERM names: colours where its terminfo entry
// has them, bold and reverse where it has none.
TEST_F(ProgramSetUp, ColoursAreDrawnOnlyWhereTheTerminalHasThem) {
    NodeDirectory dir;
    dir.write("MGDOORS.DAT", "1\r\nSYSOP\r\n\r\nSYSOP\r\n0\r\n1\r\n\r\n\r\n\r\n\r\n10\r\n\r\n\r\n30\r\n" +
                                 std::to_string(secondsToday()) + "\r\n");  // a status line in black on grey
    const std::regex colour("\x1b\\[(3|9)[0-7];(4|10)[0-7]m");
    for (const char* term : {"xterm", "vt100"}) {
        SCOPED_TRACE(term);
        Outcome o = runOnTerminal(dir, {{"TERM", term}}, {"ENTER COMMAND", "q"});
        EXPECT_EQ(o.exitCode, 0) << o.errors;
        bool coloured = std::string(term) == "xterm";
        EXPECT_EQ(std::regex_search(o.screen, colour), coloured) << o.screen;
        EXPECT_EQ(o.screen.find("\x1b[0;7m") != std::string::npos, !coloured) << o.screen;
    }
}

// A menu screen that cannot be opened (a directory) is not shown: the
// caller gets the built-in list, as without one.
TEST_F(ProgramSetUp, AMenuScreenThatIsADirectoryGivesTheBuiltInList) {
    NodeDirectory dir;
    fs::create_directory(dir.path / "DREXT10.BBS");
    Outcome o = runOnTerminal(dir, {}, {"ENTER COMMAND", "q"});
    EXPECT_EQ(o.exitCode, 0) << o.errors;
    EXPECT_NE(o.screen.find("<A>"), std::string::npos) << o.screen;
    EXPECT_NE(o.screen.find("Games"), std::string::npos) << o.screen;
}

// Without a terminal the program runs headless. With a caller on a line it
// says so once on stderr, unless RORIDAVO_CONSOLE=none says that is meant;
// a local login then has no one to answer its menu, which is a set-up
// mistake, whether RORIDAVO_CONSOLE=none says so or the terminal is
// missing. Standard output sent to a file is the same.
TEST_F(ProgramSetUp, HeadlessIsSaidAndALocalLoginWithNoOneToAnswerIsAMistake) {
    struct Case {
        const char* what;
        const char* console;  // "": unset
        bool remoteCaller;    // on COM5, a port without a UART: the call ends at once
        bool toFile;          // standard output sent to a file
        const char* said;     // the one line on stderr ("": none)
    } cases[] = {
        {"a caller, headless", "", true, false, "running headless (no local screen, no local keys"},
        {"a caller, headless on purpose", "none", true, false, ""},
        {"a local login, headless", "", false, false,
         "roridavo: no local console (standard input and output are not both a terminal) for a local login (no "
         "MGDOORS.DAT): no one could answer the menu"},
        {"a local login, output to a file", "", false, true, "for a local login (speed 0 in MGDOORS.DAT)"},
        {"a local login, headless on purpose", "none", false, false,
         "roridavo: no local console (RORIDAVO_CONSOLE=none) for a local login (no MGDOORS.DAT): no one could answer "
         "the menu, and the call would end after three minutes without a key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EmptyNode dir;  // no menu file: a call that starts ends at once
        if (c.remoteCaller) dir.write("MGDOORS.DAT", "1\r\nANN SMITH\r\n\r\nANN\r\n38400\r\n5\r\n");
        else if (c.toFile) dir.write("MGDOORS.DAT", "1\r\nSYSOP\r\n\r\nSYSOP\r\n0\r\n1\r\n");
        std::vector<std::pair<std::string, std::string>> env;
        if (*c.console) env.push_back({"RORIDAVO_CONSOLE", c.console});
        ProgramRun run = c.toFile ? runProgram({"-c", "exec \"$0\" > out.txt", RORIDAVO_BINARY}, dir.path.string(),
                                               env, "/bin/sh", 10)
                                  : runProgram({}, dir.path.string(), env, RORIDAVO_BINARY, 10);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), *c.said ? 1 : 0) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        if (c.toFile) {
            EXPECT_EQ(fs::file_size(dir.path / "out.txt"), 0u);
        }
    }
}

// A start in a big node takes the answers of its lookups that the last
// start kept (and so writes nothing: it found nothing new), and a file
// made since in another letter case is found all the same.
TEST_F(ProgramSetUp, AStartInABigNodeTakesTheKeptAnswersAndSeesAFileMadeSince) {
    EmptyNode dir;
    for (int i = 0; i < 2500; i++) dir.write("file" + std::to_string(i) + ".txt", "");
    dir.write("door.sys", "COM5:\r\n38400\r\n");  // a caller on COM5, a port without a UART: the call ends at once
    struct statfs where;
    ASSERT_EQ(statfs(dir.path.c_str(), &where), 0);
    if (!keptNamesTrustsFileSystem(static_cast<uint32_t>(where.f_type)))
        GTEST_SKIP() << "the node's file system is not one whose answers are kept";
    struct stat st;
    ASSERT_EQ(stat(dir.path.c_str(), &st), 0);
    ASSERT_GE(st.st_size, keptNamesBigDirectory);
    // The first start's listing is kept only once the last change is older
    // than a tick of the file system's clock (two seconds for whole ones).
    int64_t changedNs = (int64_t{st.st_ctim.tv_sec} + (st.st_ctim.tv_nsec ? 0 : 2)) * 1000000000 + st.st_ctim.tv_nsec;
    for (timespec now{}; clock_gettime(CLOCK_REALTIME_COARSE, &now), int64_t{now.tv_sec} * 1000000000 + now.tv_nsec <= changedNs;)
        usleep(1000);
    TempDirectory cache("rdv-cache"), logs("rdv-logs");
    const fs::path kept = cache.path / "kept";
    int runs = 0;
    // What the log says of the start; headless on purpose, so that the call
    // runs and ends as it does in a host's batch file.
    auto start = [&] {
        std::string log = (logs.path / ("run" + std::to_string(++runs))).string();
        ProgramRun run = runProgram({}, dir.path.string(),
                                    {{"CACHE_DIRECTORY", kept.string()}, {"RORIDAVO_CONSOLE", "none"}, {"RORIDAVO_LOG", log}},
                                    RORIDAVO_BINARY, 10);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.substr(0, text.find('\n'));
    };
    auto keptFile = [&](struct stat* file) {
        std::vector<fs::path> files(fs::directory_iterator(kept), fs::directory_iterator{});
        return files.size() == 1 && stat(files[0].c_str(), file) == 0;
    };

    EXPECT_NE(start().find("door.sys, Local Usage at 38400 on COM5"), std::string::npos);
    struct stat written, after;
    ASSERT_TRUE(keptFile(&written)) << "the first start kept no answers";
    EXPECT_NE(start().find("door.sys, Local Usage at 38400 on COM5"), std::string::npos);
    ASSERT_TRUE(keptFile(&after));
    EXPECT_TRUE(after.st_ino == written.st_ino && after.st_mtim.tv_sec == written.st_mtim.tv_sec &&
                after.st_mtim.tv_nsec == written.st_mtim.tv_nsec)
        << "the second start did not take the kept answers";

    dir.write("mgdoors.dat", "1\r\nANN SMITH\r\n\r\nANN\r\n38400\r\n5\r\n");  // read before door.sys
    std::string third = start();
    EXPECT_NE(third.find("ANN SMITH at 38400 on COM5"), std::string::npos) << third;
}

}  // namespace
