// The built program with a caller on a real line: a raw TCP connection it
// dials, a telnet client it answers, and a socket it inherits from the host
// and leaves open at a normal ending.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
        NodeRecordFields node;
        node.directVideo = 1;
        node.skipGoodbyePause = 1;
        uint8_t irqs[] = {4, 3, 4, 3, 0, 0, 0};
        for (int i = 0; i < 7; i++) node.irqLines[i] = irqs[i];
        write("MGNODE.DAT", nodeRecordBytes(node));
        write("MGDOORS.DAT", crlf({"1", "ANN SMITH", "", "ANN", "38400", "1", "", "", dosDir(path.string()), "", "10",
                                   "", "", "30", std::to_string(secondsToday()), "0", "", "", "TRUE", "38400"}));
        write("MGDOREXT.MNU", "Games,10,,GAMES\r\nMail,10,,MAIL\r\n");
    }
};

// The program, detached from any terminal, with the line setting given.
pid_t startProgram(const NodeDirectory& dir, const std::string& line, int inherit = -1) {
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
    uint16_t port;
    int probe = loopbackListener(&port);  // a free port for the program to listen on
    close(probe);
    pid_t pid = startProgram(dir, "listen:127.0.0.1:" + std::to_string(port));
    int caller = connectWithRetries(port);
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
    std::string paged = "\x05";  // paging on
    for (int i = 1; i <= 30; i++) paged += "Line " + std::to_string(i) + "\r\n";
    dir.write("DREXT10.BBS", paged);
    uint16_t port;
    int probe = loopbackListener(&port);
    close(probe);
    pid_t pid = startProgram(dir, "listen:127.0.0.1:" + std::to_string(port));
    int caller = connectWithRetries(port);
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

}  // namespace
