// The built program with a caller on a real line: a raw TCP connection it
// dials, a telnet client it answers, and a socket it inherits from the host
// and leaves open at a normal ending.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/scripted_terminal.h"
#include "testing/node_record.h"
#include "testing/loopback.h"
#include "testing/program_run.h"
#include "testing/temp_directory.h"

namespace {

namespace fs = std::filesystem;
std::string crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}


// A node directory with a remote caller's drop file on COM1.
struct NodeDirectory : TempDirectory {
    NodeDirectory() : TempDirectory("rdv-line") {
        writeNodeFile("");
        writeDropFile(false);
        write("MGDOREXT.MNU", "Games,10,,GAMES\r\nMail,10,,MAIL\r\n");
    }
    // The node file; the display files other than the menu's are looked
    // for in displayPath.
    void writeNodeFile(const std::string& displayPath) {
        NodeRecordFields node;
        node.directVideo = 1;
        node.skipGoodbyePause = 1;
        node.displayPath = displayPath;
        uint8_t irqs[] = {4, 3, 4, 3, 0, 0, 0};
        for (int i = 0; i < 7; i++) node.irqLines[i] = irqs[i];
        write("MGNODE.DAT", nodeRecordBytes(node));
    }
    // Line 34 says whether the caller's terminal draws RIPscrip.
    void writeDropFile(bool rip) {
        std::vector<std::string> lines = {"1", "ANN SMITH", "", "ANN", "38400", "1", "", "", dosDir(path.string()), "",
                                          "10", "", "", "30", std::to_string(secondsToday()), "0", "", "", "TRUE", "38400"};
        if (rip) lines.resize(33), lines.push_back("TRUE");
        write("MGDOORS.DAT", crlf(lines));
    }
};

// How the program stands among the test's processes: in the test's own
// process group; in a group of its own, as a shell's job, which a stop
// really stops; or the leader of a session of its own whose controlling
// terminal is the inherited one (descriptor 3), as under sshd.
enum class Standing { inTestsGroup, job, sessionLeader };

// The program, detached from any terminal, with the line setting given.
pid_t startProgram(const NodeDirectory& dir, const std::string& line, int inherit = -1,
                   Standing standing = Standing::inTestsGroup) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        if (inherit >= 0 && inherit != 3) {
            dup2(inherit, 3);
            close(inherit);
        }
        if (inherit == 3) fcntl(3, F_SETFD, 0);
        if (standing == Standing::job && setpgid(0, 0) != 0) _exit(125);
        if (standing == Standing::sessionLeader && (setsid() < 0 || ioctl(3, TIOCSCTTY, 0) != 0)) _exit(125);
        setenv("RORIDAVO_COM1", line.c_str(), 1);
        setenv("RORIDAVO_CONSOLE", "none", 1);
        execl(RORIDAVO_BINARY, RORIDAVO_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int waitExit(pid_t pid, int seconds = 30) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(5000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

void sendText(int fd, const std::string& s) { ASSERT_EQ(send(fd, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size()); }

int acceptWithin(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
}

bool peerClosed(int fd, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char b[256];
        ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0 && errno != EAGAIN) return true;
    }
    return false;
}

// A telnet caller of the program on a listen: line: the caller's socket.
int callOnListenLine(const NodeDirectory& dir, pid_t* pid) {
    uint16_t port = reservedLoopbackPort();
    *pid = startProgram(dir, "listen:127.0.0.1:" + std::to_string(port));
    return connectWithRetries(port);
}

// A telnet caller whose menu screen is a display file of that many lines
// with paging on.
int callWithPagedScreen(NodeDirectory& dir, int lines, pid_t* pid) {
    std::string paged = "\x05";  // paging on
    for (int i = 1; i <= lines; i++) paged += "Line " + std::to_string(i) + "\r\n";
    dir.write("DREXT10.BBS", paged);
    return callOnListenLine(dir, pid);
}

class CallerLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(RORIDAVO_BINARY)) GTEST_SKIP() << "the program is not built";
    }
};

TEST_F(CallerLine, ARawSocketCallerDialledOutPicksAnEntry) {
    NodeDirectory dir;
    uint16_t port;
    int l = loopbackListener(&port);
    pid_t pid = startProgram(dir, "connect:127.0.0.1:" + std::to_string(port) + ",raw");
    int caller = acceptWithin(l, callerPatienceMs);
    ASSERT_GE(caller, 0);
    std::string got;
    ASSERT_TRUE(readUntil(caller, "]? ", &got)) << got;
    EXPECT_NE(got.find(">>>>>>>> MOSSGATE Door Extension <<<<<<<<\r\n"), std::string::npos);
    EXPECT_EQ(got.find('\xFF'), std::string::npos);  // no telnet on a raw line
    sendText(caller, "b");
    EXPECT_TRUE(readUntil(caller, "B\r\n", &got));
    EXPECT_EQ(waitExit(pid), 4);
    EXPECT_NE(dir.read("CALLERS.TMP").find("        EXTENSION B executed by RORIDAVO at "), std::string::npos);
    close(caller);
    close(l);
}

TEST_F(CallerLine, ATelnetClientLogsOffAndIsHungUp) {
    NodeDirectory dir;
    pid_t pid;
    int caller = callOnListenLine(dir, &pid);
    ASSERT_GE(caller, 0);
    std::string got;
    ASSERT_TRUE(readUntil(caller, "]? ", &got)) << got;
    // The server's offers: it echoes and suppresses go-ahead.
    EXPECT_NE(got.find("\xFF\xFB\x01"), std::string::npos);  // IAC WILL ECHO
    EXPECT_NE(got.find("\xFF\xFB\x03"), std::string::npos);  // IAC WILL SGA
    sendText(caller, std::string("\xFF\xFD\x01\xFF\xFD\x03", 6));  // DO ECHO, DO SGA
    sendText(caller, "g");
    ASSERT_TRUE(readUntil(caller, "[Y/n]? ", &got)) << got;
    sendText(caller, std::string("\r\0", 2));  // a telnet client's Enter: the default, yes
    EXPECT_TRUE(readUntil(caller, "Thank you for calling, ANN.", &got)) << got;
    EXPECT_TRUE(peerClosed(caller, callerPatienceMs)) << "the hang-up did not end the connection";
    EXPECT_EQ(waitExit(pid), 0);
    EXPECT_NE(dir.read("CALLERS.TMP").find("Logged off using RORIDAVO"), std::string::npos);
    close(caller);
}

// A telnet caller's cursor and function keys, some split across TCP
// segments, at the More prompt, at the menu prompt and at the Goodbye
// question: none of them picks anything (F4 is Esc O S, Down Esc [ B).
TEST_F(CallerLine, ATelnetCallersCursorKeysPickNothing) {
    NodeDirectory dir;
    pid_t pid;
    int caller = callWithPagedScreen(dir, 30, &pid);
    ASSERT_GE(caller, 0);
    auto pressKeys = [&] {
        sendText(caller, "\x1b[B\x1bOS\x1b[1;5A");
        sendText(caller, "\x1b");
        usleep(30000);
        sendText(caller, "[F\x1bO");
        usleep(30000);
        sendText(caller, "Q");
    };
    std::string got;
    ASSERT_TRUE(readUntil(caller, "More - ", &got)) << got;
    pressKeys();
    sendText(caller, "\r");
    ASSERT_TRUE(readUntil(caller, "]? ", &got)) << got;
    EXPECT_NE(got.find("Line 30\r\n"), std::string::npos);
    pressKeys();
    sendText(caller, "g");
    ASSERT_TRUE(readUntil(caller, "[Y/n]? ", &got)) << got;
    pressKeys();
    sendText(caller, "n");
    got.clear();
    ASSERT_TRUE(readUntil(caller, "More - ", &got)) << got;
    EXPECT_EQ(got.rfind("No\r\n", 0), 0u) << got;
    sendText(caller, "n");
    ASSERT_TRUE(readUntil(caller, "]? ", &got)) << got;
    sendText(caller, "q");
    EXPECT_EQ(waitExit(pid), 0);
    EXPECT_EQ(dir.read("CALLERS.TMP").find("EXTENSION"), std::string::npos);
    close(caller);
}

// A telnet caller who presses Esc and then a key 50 ms later: the Esc is a
// key no prompt takes, and the key after it is read as typed, at the More
// prompt (space, S), at the menu prompt, at the Goodbye question and in the
// stop check (Esc and a space typed ahead stop the screen).
TEST_F(CallerLine, AKeyTypedJustAfterEscIsReadAsTyped) {
    NodeDirectory dir;
    pid_t pid;
    int caller = callWithPagedScreen(dir, 50, &pid);
    ASSERT_GE(caller, 0);
    auto afterEsc = [&](const std::string& keys) {
        sendText(caller, "\x1b");
        usleep(50000);
        sendText(caller, keys);
    };
    std::string got;
    ASSERT_TRUE(readUntil(caller, "More - ", &got)) << got;
    got.clear();
    afterEsc(" ");
    ASSERT_TRUE(readUntil(caller, "More - ", &got)) << got;
    EXPECT_NE(got.find("Line 43\r\n"), std::string::npos) << got;
    got.clear();
    afterEsc("s");
    ASSERT_TRUE(readUntil(caller, "]? ", &got)) << got;
    EXPECT_EQ(got.find("Line 44"), std::string::npos) << got;
    afterEsc("g");
    ASSERT_TRUE(readUntil(caller, "[Y/n]? ", &got)) << got;
    got.clear();
    afterEsc("n\x1b ");  // No, and the Esc and space typed ahead of the new screen
    ASSERT_TRUE(readUntil(caller, "]? ", &got)) << got;
    EXPECT_EQ(got.rfind("No\r\n", 0), 0u) << got;
    EXPECT_EQ(got.find("Line 2\r\n"), std::string::npos) << got;
    afterEsc("a");
    EXPECT_TRUE(readUntil(caller, "A\r\n", &got)) << got;
    EXPECT_EQ(waitExit(pid), 2);
    EXPECT_NE(dir.read("CALLERS.TMP").find("EXTENSION A executed"), std::string::npos);
    close(caller);
}

// A node that changes while the caller sits at the menu. Its time stands
// in the future, so the start reads it under a watch, and each change then
// reaches the program as a signal while it waits. The call goes on as if
// nothing came, and the goodbye screen the sysop wrote meanwhile, in small
// letters, is found and shown.
TEST_F(CallerLine, ANodeThatChangesDuringTheCallIsFollowedAndTheCallGoesOn) {
    NodeDirectory dir;
    dir.writeNodeFile(dosDir(dir.path.string()));
    timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.path.c_str(), times, 0), 0);
    pid_t pid;
    int caller = callOnListenLine(dir, &pid);
    ASSERT_GE(caller, 0);
    std::string got;
    ASSERT_TRUE(readUntil(caller, "]? ", &got)) << got;
    for (int i = 0; i < 300; i++) {
        std::string name = "upload" + std::to_string(i);
        dir.write(name, "x");
        fs::rename(dir.path / name, dir.path / (name + ".zip"));
        if (i % 2) fs::remove(dir.path / (name + ".zip"));
    }
    dir.write("goodbye.bbs", "See you soon\r\n");
    sendText(caller, "g");
    ASSERT_TRUE(readUntil(caller, "[Y/n]? ", &got)) << got;
    got.clear();
    sendText(caller, "y");
    EXPECT_TRUE(readUntil(caller, "Thank you for calling, ANN.", &got)) << got;
    EXPECT_NE(got.find("See you soon\r\n"), std::string::npos) << got;
    EXPECT_EQ(waitExit(pid), 0);
    close(caller);
}

// A menu screen drawn in CP437 reaches a caller on a utf8 line in UTF-8,
// whether the line is answered or handed over by DOOR32.SYS (a socket, a
// serial device, the option alone in RORIDAVO_COM1); a caller whose
// terminal draws RIP gets its RIP screen as it is.
TEST_F(CallerLine, AUtf8CallerSeesTheBoxesTheSysopDrew) {
    const char* boxes = "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\r\n\xE2\x95\x91\xE2\x98\xBA\xC3\xA9\xE2\x95\x91\r\n";
    enum How { answered, door32Socket, door32Serial };
    const struct {
        How how;
        bool rip;
        const char* shown;
    } cases[] = {
        {answered, false, boxes},  // ╔═╗ ║☺é║
        {answered, true, "!|c0F\xC9\xCD\xBB\x01\x82"},
        {door32Socket, false, boxes},
        {door32Serial, false, boxes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "how " << c.how << ", rip " << c.rip);
        NodeDirectory dir;
        dir.writeDropFile(c.rip);
        dir.write("DREXT10.BBS", "\xC9\xCD\xBB\r\n\xBA\x01\x82\xBA\r\n");
        dir.write("DREXT10.RIP", "!|c0F\xC9\xCD\xBB\x01\x82\r\n");
        int caller = -1, host = -1;
        pid_t pid;
        if (c.how == answered) {
            uint16_t port = reservedLoopbackPort();
            pid = startProgram(dir, "listen:127.0.0.1:" + std::to_string(port) + ",utf8");
            caller = connectWithRetries(port);
        } else {
            fs::remove(dir.path / "MGDOORS.DAT");
            dir.write("door32.sys", std::string(c.how == door32Serial ? "1" : "2") +
                                        "\n3\n38400\nTest BBS\n4\nAnn Smith\nannie\n10\n30\n1\n1\n");
            int pair[2];
            if (c.how == door32Serial) ASSERT_EQ(openpty(&pair[0], &pair[1], nullptr, nullptr, nullptr), 0);
            else ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
            caller = pair[0];
            host = pair[1];
            pid = startProgram(dir, "utf8", host);
        }
        ASSERT_GE(caller, 0);
        std::string got;
        ASSERT_TRUE(readUntil(caller, "]? ", &got)) << got;
        EXPECT_NE(got.find(c.shown), std::string::npos) << got;
        EXPECT_EQ(got.find(c.rip ? "\xE2\x95" : "\xC9"), std::string::npos) << got;
        ASSERT_EQ(write(caller, "b", 1), 1);
        EXPECT_EQ(waitExit(pid), 4);
        close(caller);
        if (host >= 0) close(host);
    }
}

// Reads until the probe's question has come whole: its three cursor
// position requests.
bool readProbeQuestion(int fd, std::string* got) {
    auto requests = [&] {
        int n = 0;
        for (size_t at = got->find("\x1b[6n"); at != std::string::npos; at = got->find("\x1b[6n", at + 1)) n++;
        return n;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(callerPatienceMs);
    while (requests() < 3) {
        pollfd p{fd, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        got->append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// utf8=auto asks the telnet client which characters it reads (CHARSET):
// one that accepts UTF-8 gets the boxes in UTF-8. Where CHARSET tells
// nothing (refused, or no answer for a second) the terminal is asked for
// its cursor reports: a UTF-8 one gets UTF-8, one of bytes or one that
// does not answer gets CP437.
TEST_F(CallerLine, Utf8AutoFollowsWhatTheTelnetClientSays) {
    const std::string charsetWill = "\xFF\xFB\x2A";
    const struct {
        const char* client;
        std::string answer;
        Drawing terminal;
        const char* shown;
    } cases[] = {
        {"accepts UTF-8", "\xFF\xFD\x2A\xFF\xFA\x2A\x02UTF-8\xFF\xF0", Drawing::silent,
         "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
        {"refuses CHARSET, a UTF-8 terminal", "\xFF\xFE\x2A", Drawing::utf8, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
        {"refuses CHARSET, a terminal of bytes", "\xFF\xFE\x2A", Drawing::bytes, "\xC9\xCD\xBB"},
        {"says nothing", "", Drawing::silent, "\xC9\xCD\xBB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        NodeDirectory dir;
        dir.write("DREXT10.BBS", "\xC9\xCD\xBB\r\n");
        uint16_t port = reservedLoopbackPort();
        pid_t pid = startProgram(dir, "listen:127.0.0.1:" + std::to_string(port) + ",utf8=auto");
        int caller = connectWithRetries(port);
        ASSERT_GE(caller, 0);
        std::string got;
        ASSERT_TRUE(readUntil(caller, charsetWill, &got)) << got;
        if (!c.answer.empty()) sendText(caller, c.answer);
        if (c.terminal != Drawing::silent) {
            ASSERT_TRUE(readProbeQuestion(caller, &got)) << got;
            sendText(caller, cursorReports(c.terminal, got));
        }
        ASSERT_TRUE(readUntil(caller, "]? ", &got)) << got;
        EXPECT_NE(got.find(c.shown), std::string::npos) << got;
        sendText(caller, "b");
        EXPECT_EQ(waitExit(pid), 4);
        close(caller);
    }
}

TEST_F(CallerLine, AnInheritedSocketStaysOpenForTheHost) {
    NodeDirectory dir;
    uint16_t port;
    int l = loopbackListener(&port);
    int caller = connectWithRetries(port);
    int host = acceptWithin(l, 1000);
    ASSERT_GE(host, 0);
    pid_t pid = startProgram(dir, "fd:3,raw", host);
    std::string got;
    ASSERT_TRUE(readUntil(caller, "]? ", &got)) << got;
    sendText(caller, "a");
    EXPECT_EQ(waitExit(pid), 2);
    // The host still has its caller: nothing was shut down.
    EXPECT_FALSE(peerClosed(caller, 200));
    sendText(caller, "still here");
    std::string atHost;
    EXPECT_TRUE(readUntil(host, "still here", &atHost));
    close(caller);
    close(host);
    close(l);
}

// ---------------------------------------------------------------------------
// A caller who stops reading: the program's clock sped up twenty times
// (libfaketime, on the dynamically linked copy), so that its three minutes
// take nine seconds.

constexpr int clockSpeed = 20;
// Preloaded directly rather than through the faketime command, which
// would run the program as a child of its own (one process to wait for).
// Found at configure time; empty when missing.
const char* const fakeTimeLibrary = RORIDAVO_FAKETIME_LIBRARY;

// A remote caller at level 10 whose menu screen is big enough (16 MB) to
// fill every buffer between the program and a caller who reads nothing.
struct BigScreenNode : NodeDirectory {
    BigScreenNode() {
        writeNodeFile(dosDir(path.string()));
        std::string line(78, 's');
        line += "\r\n";
        std::string screen;
        for (int i = 0; i < 200000; i++) screen += line;
        write("DREXT10.BBS", screen);
    }
};

// Dials out to the test's listener (a raw line), with the program's clock
// sped up; its log is door.log in the node.
pid_t startSpedUp(const NodeDirectory& dir, uint16_t port) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        setenv("RORIDAVO_COM1", ("connect:127.0.0.1:" + std::to_string(port) + ",raw").c_str(), 1);
        setenv("RORIDAVO_CONSOLE", "none", 1);
        setenv("RORIDAVO_LOG", "door.log", 1);
        // A sanitizer build's runtime wants to come first among the
        // libraries; libfaketime is loaded before it here, which is harmless.
        std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
        setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
        setenv("LD_PRELOAD", fakeTimeLibrary, 1);
        setenv("FAKETIME", ("+0 x" + std::to_string(clockSpeed)).c_str(), 1);
        execl(RORIDAVO_DYNAMIC_BINARY, RORIDAVO_DYNAMIC_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// A listener whose callers take a small receive window, so that a caller
// who stops reading holds the program back at once.
int smallWindowListener(uint16_t* port) {
    int l = loopbackListener(port);
    int window = 4096;
    setsockopt(l, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    return l;
}

// Reads what has arrived up to count bytes, waiting at most ms for some.
size_t readSome(int fd, size_t count, int ms) {
    size_t got = 0;
    char buffer[65536];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got < count && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = recv(fd, buffer, std::min(sizeof buffer, count - got), MSG_DONTWAIT);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// The program log's events (stamps cut), and the run's length in the
// program's own seconds from its end line.
std::vector<std::string> logEvents(const std::string& log) {
    std::vector<std::string> events;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        size_t text = line.find("]: ");
        if (text != std::string::npos) events.push_back(line.substr(text + 3));
    }
    return events;
}

double secondsRun(const std::vector<std::string>& events) {
    if (events.empty()) return -1;
    size_t after = events.back().rfind(" after ");
    return after == std::string::npos ? -1 : std::atof(events.back().c_str() + after + 7);
}

class StoppedCaller : public CallerLine {
protected:
    void SetUp() override {
        CallerLine::SetUp();
        if (!*fakeTimeLibrary || !fs::exists(fakeTimeLibrary)) GTEST_SKIP() << "libfaketime is not installed (tools/ensure-deps.sh)";
    }
    // The call ended by the three-minute rule, as a key wait's is: the line
    // hung up, then the carrier found gone.
    void expectCutOff(const BigScreenNode& dir, int exitCode) {
        EXPECT_EQ(exitCode, 0);
        std::vector<std::string> events = logEvents(dir.read("door.log"));
        ASSERT_GE(events.size(), 3u) << dir.read("door.log");
        EXPECT_EQ(events[events.size() - 3], "no key for three minutes: the caller is cut off");
        EXPECT_EQ(events[events.size() - 2], "carrier lost: the caller hung up or the line dropped");
        EXPECT_EQ(events.back().rfind("end: exit code 0 (back to the host)", 0), 0u) << events.back();
        // Not before three minutes; how long after depends on the machine's
        // load, scaled twenty times.
        EXPECT_GE(secondsRun(events), 180);
    }
};

TEST_F(StoppedCaller, OneWhoStopsReadingMidScreenIsCutOffAfterThreeMinutes) {
    BigScreenNode dir;
    uint16_t port;
    int l = smallWindowListener(&port);
    pid_t pid = startSpedUp(dir, port);
    int caller = acceptWithin(l, callerPatienceMs);
    ASSERT_GE(caller, 0);
    EXPECT_EQ(readSome(caller, 100000, callerPatienceMs), 100000u);  // then nothing more
    expectCutOff(dir, waitExit(pid, 60));
    close(caller);
    close(l);
}

// A key during the wait gives flow control up: the byte then waits for the
// transmitter, which the full connection keeps busy, and that wait has the
// same end.
TEST_F(StoppedCaller, OneWhoStopsReadingAndTypesAKeyIsCutOffAfterThreeMinutes) {
    BigScreenNode dir;
    uint16_t port;
    int l = smallWindowListener(&port);
    pid_t pid = startSpedUp(dir, port);
    int caller = acceptWithin(l, callerPatienceMs);
    ASSERT_GE(caller, 0);
    EXPECT_EQ(readSome(caller, 100000, callerPatienceMs), 100000u);
    usleep(1000000);  // 20 s of the program's: its first CTS waits are over
    sendText(caller, "x");
    expectCutOff(dir, waitExit(pid, 60));
    close(caller);
    close(l);
}

// Bursts of reading with pauses of 15 of the program's seconds, for longer
// than three minutes in all: never cut off; then the caller picks B.
TEST_F(StoppedCaller, OneWhoReadsSlowlyIsNeverCutOff) {
    BigScreenNode dir;
    uint16_t port;
    int l = smallWindowListener(&port);
    pid_t pid = startSpedUp(dir, port);
    int caller = acceptWithin(l, callerPatienceMs);
    ASSERT_GE(caller, 0);
    size_t got = 0;
    for (int burst = 0; burst < 14; burst++) {
        got += readSome(caller, 256 * 1024, callerPatienceMs);
        usleep(750000);
    }
    std::string rest;
    ASSERT_TRUE(readUntil(caller, "]? ", &rest, 60000)) << rest.size();
    // Most of the screen still had to come: the program waited through
    // every pause.
    EXPECT_GT(rest.size(), 8000000u) << got;
    sendText(caller, "b");
    EXPECT_EQ(waitExit(pid, 60), 4);
    std::vector<std::string> events = logEvents(dir.read("door.log"));
    EXPECT_GT(secondsRun(events), 180) << dir.read("door.log");
    for (const std::string& e : events) EXPECT_EQ(e.find("no key"), std::string::npos) << e;
    close(caller);
    close(l);
}

// A Linux BBS writes door32.sys (LF line ends, no MOSSGATE drop file) and
// hands its caller's line over as descriptor 3: a socket it has negotiated
// telnet on (comm type 2) or a serial device (1, here a pseudo-terminal).
// No RORIDAVO_COM1 is needed, no telnet offers are sent, the caller picks
// an entry, and a socket stays open for the BBS.
TEST_F(CallerLine, ADoor32SysCallerOnTheHandedOverLinePicksAnEntry) {
    for (bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "serial device" : "socket");
        NodeDirectory dir;
        fs::remove(dir.path / "MGDOORS.DAT");
        dir.write("door32.sys", std::string(serial ? "1" : "2") +
                                    "\n3\n38400\nTest BBS\n4\nAnn Smith\nannie\n10\n30\n1\n1\n");
        int caller, host;
        if (serial) {
            ASSERT_EQ(openpty(&caller, &host, nullptr, nullptr, nullptr), 0);
        } else {
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
            caller = pair[0];
            host = pair[1];
        }
        pid_t pid = startProgram(dir, "", host);
        std::string got;
        ASSERT_TRUE(readUntil(caller, "]? ", &got)) << got;
        EXPECT_NE(got.find(">>>>>>>> MOSSGATE Door Extension <<<<<<<<\r\n"), std::string::npos) << got;
        EXPECT_NE(got.find("<A>"), std::string::npos) << got;
        EXPECT_EQ(got.find('\xFF'), std::string::npos) << "telnet offers on a negotiated line";
        ASSERT_EQ(write(caller, "b", 1), 1);
        EXPECT_TRUE(readUntil(caller, "B\r\n", &got));
        EXPECT_EQ(waitExit(pid), 4);
        EXPECT_NE(dir.read("CALLERS.TMP").find("        EXTENSION B executed by RORIDAVO at "), std::string::npos);
        if (!serial) {
            EXPECT_FALSE(peerClosed(caller, 200));
            sendText(caller, "still here");
            EXPECT_TRUE(readUntil(host, "still here", &got));
        }
        close(caller);
        close(host);
    }
}

// ---------------------------------------------------------------------------
// A caller's terminal handed over as fd:N, as sshd hands over its pty: run
// raw for the call, its settings back however the call ends.

// The test holds the caller's end of a pty pair (the master) and a copy of
// the program's end, to read the terminal's settings. The program gets
// only its end: a master it inherited would keep the session open.
struct CallerPty {
    int master = -1, slave = -1;
    termios before{};
    CallerPty() {
        openpty(&master, &slave, nullptr, nullptr, nullptr);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        tcgetattr(slave, &before);
    }
    ~CallerPty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    termios now() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    void type(const std::string& keys) const {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
};

// What a caller's line needs: keys one by one, unechoed, no signals from
// them, no flow control or CR translation, 8 bits, output as it is.
bool callerRaw(const termios& t) {
    return !(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) && !(t.c_oflag & OPOST) &&
           !(t.c_iflag & (IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT)) && (t.c_cflag & CSIZE) == CS8 &&
           !(t.c_cflag & PARENB) && t.c_cc[VMIN] == 1 && t.c_cc[VTIME] == 0;
}

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Each way a call ends gives the terminal back as it was: an entry picked,
// Goodbye (the door hangs up, closing its descriptor), SIGTERM.
TEST_F(CallerLine, AHandedOverTerminalIsRawForTheCallAndGetsItsSettingsBack) {
    struct Case {
        const char* ending;
        std::function<void(const CallerPty&, pid_t)> end;
        int exitCode;
    } cases[] = {
        {"an entry picked", [](const CallerPty& pty, pid_t) { pty.type("b"); }, 4},
        {"Goodbye",
         [](const CallerPty& pty, pid_t) {
             pty.type("g");
             std::string got;
             ASSERT_TRUE(readUntil(pty.master, "[Y/n]? ", &got)) << got;
             pty.type("y");
         },
         0},
        {"SIGTERM", [](const CallerPty&, pid_t pid) { kill(pid, SIGTERM); }, -SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        NodeDirectory dir;
        CallerPty pty;
        pid_t pid = startProgram(dir, "fd:3", dup(pty.slave));
        std::string got;
        ASSERT_TRUE(readUntil(pty.master, "]? ", &got)) << got;
        EXPECT_TRUE(callerRaw(pty.now()));
        EXPECT_NE(got.find(">>>>>>>> MOSSGATE Door Extension <<<<<<<<\r\n"), std::string::npos) << got;
        c.end(pty, pid);
        EXPECT_EQ(waitExit(pid), c.exitCode);
        EXPECT_TRUE(sameSettings(pty.now(), pty.before));
    }
}

// Stopped as a shell's job (kill -TSTP), the program gives the caller's
// terminal back for the while; continued, it takes it raw again.
TEST_F(CallerLine, AHandedOverTerminalIsGivenBackWhileTheProgramIsStopped) {
    NodeDirectory dir;
    CallerPty pty;
    pid_t pid = startProgram(dir, "fd:3", dup(pty.slave), Standing::job);
    std::string got;
    ASSERT_TRUE(readUntil(pty.master, "]? ", &got)) << got;
    kill(pid, SIGTSTP);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_TRUE(sameSettings(pty.now(), pty.before)) << "the caller's terminal was left raw while stopped";
    kill(pid, SIGCONT);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!callerRaw(pty.now()) && std::chrono::steady_clock::now() < deadline) usleep(5000);
    EXPECT_TRUE(callerRaw(pty.now())) << "not taken raw again when continued";
    pty.type("b");
    EXPECT_EQ(waitExit(pid), 4);
    EXPECT_TRUE(sameSettings(pty.now(), pty.before));
}

// The session closing (the client killed: sshd closes the pty's master)
// is a lost carrier, and the call ends at once rather than after three
// minutes without a key; also where the terminal is the program's own
// controlling one, whose hang-up sends it SIGHUP.
TEST_F(CallerLine, AClosedTerminalSessionIsALostCarrier) {
    for (bool sessionLeader : {false, true}) {
        SCOPED_TRACE(sessionLeader ? "the session's leader" : "no controlling terminal");
        NodeDirectory dir;
        CallerPty pty;
        setenv("RORIDAVO_LOG", "door.log", 1);
        pid_t pid = startProgram(dir, "fd:3", dup(pty.slave),
                                 sessionLeader ? Standing::sessionLeader : Standing::inTestsGroup);
        unsetenv("RORIDAVO_LOG");
        std::string got;
        ASSERT_TRUE(readUntil(pty.master, "]? ", &got)) << got;
        close(pty.master);
        pty.master = -1;
        EXPECT_EQ(waitExit(pid, 10), 0);
        std::vector<std::string> events = logEvents(dir.read("door.log"));
        ASSERT_GE(events.size(), 2u) << dir.read("door.log");
        EXPECT_EQ(events[events.size() - 2], "carrier lost: the caller hung up or the line dropped");
    }
}

// A descriptor with no terminal behind it (ssh given a command without -t
// hands over pipes): one line on stderr, which such a caller reads, the
// same in the log, and the call ends before anything is sent.
TEST_F(CallerLine, APipeInPlaceOfTheCallersTerminalEndsTheCallWithOneLine) {
    NodeDirectory dir;
    std::string shell = std::string("echo b | exec ") + RORIDAVO_BINARY;
    ProgramRun run = runProgram({"-c", shell}, dir.path.string(),
                                {{"RORIDAVO_COM1", "fd:0"}, {"RORIDAVO_CONSOLE", "none"}, {"RORIDAVO_LOG", "door.log"}},
                                "/bin/sh");
    EXPECT_EQ(run.exitCode, 0);
    const char* line =
        "RORIDAVO_COM1=\"fd:0\": descriptor 0 is a pipe, not the caller's terminal or socket: no caller can be reached "
        "on it (over SSH, connect with ssh -t for a terminal)";
    EXPECT_EQ(run.err, std::string("roridavo: ") + line + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_NE(dir.read("door.log").find(line), std::string::npos) << dir.read("door.log");
}

// utf8=auto on a terminal handed over: the session's locale where sshd
// passed one on, else the terminal's cursor reports, which may come late
// within the second. The question is erased before the call's first byte,
// and the boxes come as the terminal draws them: UTF-8, CP437 bytes, or
// ASCII where box characters are two columns wide.
TEST_F(CallerLine, Utf8AutoFindsOutWhatAHandedOverTerminalReads) {
    const std::string question = "\r\x1b[6n\xC3\xA9\x1b[6n\xE2\x94\x80\x1b[6n";
    const struct {
        const char* terminal;
        const char* lang;
        Drawing drawing;
        int answerAfterMs;
        std::string erase;  // empty: no question asked
        const char* shown;
        const char* logged;
    } cases[] = {
        {"UTF-8", nullptr, Drawing::utf8, 0, "\r\x1b[K", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x96\x88",
         "COM1: the caller's terminal takes UTF-8 (its cursor reports)"},
        {"UTF-8, slow to answer", nullptr, Drawing::utf8, 400, "\r\x1b[K",
         "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x96\x88", "takes UTF-8 (its cursor reports)"},
        {"bytes", nullptr, Drawing::bytes, 0, "\r\x1b[K", "\xC9\xCD\xBB\xDB", "reads bytes: CP437 (its cursor reports)"},
        {"boxes two columns wide", nullptr, Drawing::wideBoxes, 0, "\r\x1b[K", "+=+#",
         "takes UTF-8 but draws box characters two columns wide: boxes in ASCII (its cursor reports)"},
        {"no answer", nullptr, Drawing::silent, 0, "\r" + std::string(18, ' ') + "\r", "\xC9\xCD\xBB\xDB",
         "did not say which characters it reads: CP437 (no cursor report within a second)"},
        {"a UTF-8 locale", "en_GB.UTF-8", Drawing::silent, 0, "", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97",
         "COM1: the caller's terminal takes UTF-8 (the session's locale, LANG=en_GB.UTF-8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal);
        NodeDirectory dir;
        dir.write("DREXT10.BBS", "\xC9\xCD\xBB\xDB\r\n");
        CallerPty pty;
        setenv("RORIDAVO_LOG", "door.log", 1);
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
        if (c.lang) setenv("LANG", c.lang, 1);
        pid_t pid = startProgram(dir, "fd:3,utf8=auto", dup(pty.slave));
        unsetenv("RORIDAVO_LOG");
        unsetenv("LANG");
        std::string got;
        if (!c.erase.empty()) {
            ASSERT_TRUE(readProbeQuestion(pty.master, &got)) << got;
            usleep(c.answerAfterMs * 1000);
            pty.type(cursorReports(c.drawing, got));
        }
        ASSERT_TRUE(readUntil(pty.master, "]? ", &got)) << got;
        // The question, then its erasing, before anything of the call.
        EXPECT_EQ(got.rfind(c.erase.empty() ? "" : question + c.erase, 0), 0u) << got;
        if (c.erase.empty()) {
            EXPECT_EQ(got.find("\x1b[6n"), std::string::npos) << got;
        }
        EXPECT_NE(got.find(c.shown), std::string::npos) << got;
        pty.type("b");
        EXPECT_EQ(waitExit(pid), 4);
        EXPECT_NE(dir.read("door.log").find(c.logged), std::string::npos) << dir.read("door.log");
    }
}

}  // namespace
