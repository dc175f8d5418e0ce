// The example SSH service end to end: a real OpenSSH server on loopback,
// started by the test with a configuration of its own around the
// example's Match block (for the user running the test: a server that is
// not root can log in no one else), a host key made for it, and the
// example's service script pointed at a pool of nodes; the caller is the
// ssh client with -tt, its keys and screen on pipes.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing/scripted_terminal.h"
#include "testing/loopback.h"
#include "testing/program_run.h"
#include "testing/temp_directory.h"

namespace {

namespace fs = std::filesystem;

const char* const sshd = "/usr/sbin/sshd";

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void replaceAll(std::string* text, const std::string& from, const std::string& to) {
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

std::string userName() {
    passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : "";
}

// A command that must work for the test to go on.
bool run(const std::vector<std::string>& command) {
    ProgramRun r = runProgram(std::vector<std::string>(command.begin() + 1, command.end()), ".", {}, command[0]);
    EXPECT_EQ(r.exitCode, 0) << command[0] << ": " << r.err;
    return r.exitCode == 0;
}

// The example's template as the build fills it in, here with this build's
// programs, the state directory and helper directory given and this user.
std::string filledIn(const std::string& name, const fs::path& state, const fs::path& helpers) {
    std::string text = fileText(RORIDAVO_SOURCE_DIR "/example/" + name + ".in");
    replaceAll(&text, "@RORIDAVO_BINDIR@", RORIDAVO_BUILD_DIR);
    replaceAll(&text, "@RORIDAVO_STATEDIR@", state.string());
    replaceAll(&text, "@RORIDAVO_HELPERDIR@", helpers.string());
    replaceAll(&text, "@RORIDAVO_USER@", userName());
    EXPECT_EQ(text.find('@'), std::string::npos) << "a setting the test does not fill in:\n" << text;
    return text;
}

// The server: its files in a directory of its own, the service script
// and the Match block as the build makes them, and the pool's three nodes
// in the state directory.
struct SshService : TempDirectory {
    uint16_t port = 0;
    pid_t server = -1;
    fs::path state, node;

    SshService() : TempDirectory("rdv-ssh") {
        state = path / "state";
        node = state / "node1";
        for (const char* name : {"node1", "node2", "node3"}) fs::create_directories(state / name);
        chmod(path.c_str(), 0755);
    }
    ~SshService() {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }

    void menu(const std::string& lines, const std::string& screen) const {
        for (const char* name : {"node1", "node2", "node3"}) {
            write("state/" + std::string(name) + "/MGDOREXT.MNU", lines);
            write("state/" + std::string(name) + "/DREXT10.BBS", screen);
        }
    }

    bool start() {
        if (!run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (path / "host_key").string()}) ||
            !run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (path / "caller_key").string()}))
            return false;
        write("authorized_keys", fileText(path / "caller_key.pub"));
        write("roridavo-ssh-service.sh", filledIn("roridavo-ssh-service.sh", state, path));
        chmod((path / "roridavo-ssh-service.sh").c_str(), 0755);
        std::string block = filledIn("sshd-roridavo.conf", state, path);
        port = reservedLoopbackPort();
        // What the server needs of its own; the Match block must come last.
        write("sshd_config", "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " +
                                 (path / "host_key").string() + "\nPidFile " + (path / "sshd.pid").string() +
                                 "\nAuthorizedKeysFile " + (path / "authorized_keys").string() +
                                 "\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                                 "KbdInteractiveAuthentication no\n" + block);
        if (getuid() == 0) mkdir("/run/sshd", 0755);  // a root server's privilege separation needs it
        server = fork();
        if (server == 0) {
            int log = open((path / "sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(log, 2);
            execl(sshd, sshd, "-D", "-e", "-f", (path / "sshd_config").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int probe = connectWithRetries(port);
        if (probe < 0) return false;
        close(probe);
        return true;
    }

    // Why this machine's sshd lets no session in, where the test cannot
    // mend it; empty when it does. Without PAM, sshd lets no one into an
    // account whose password is locked ("!" in /etc/shadow, as useradd
    // leaves it), keys or not. A server not run as root must give the
    // session's pty to group tty, which it can only where new ptys are
    // made in that group (devpts mounted with gid=5).
    std::string refusal() const {
        std::string log = fileText(path / "sshd.log");
        if (log.find("account is locked") != std::string::npos)
            return "sshd refuses the locked account of " + userName();
        if (log.find("chown(/dev/pts") != std::string::npos)
            return "sshd, not run as root, cannot give the session a terminal here (new ptys are not of group tty)";
        return "";
    }

    // Whether the node's lock is free again within the time given.
    bool nodeFreed(int ms) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            int fd = open((node / "roridavo-run.lock").c_str(), O_RDONLY | O_CLOEXEC);
            bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (fd >= 0) close(fd);
            if (free) return true;
            usleep(20000);
        }
        return false;
    }
};

// A caller: ssh -tt (or -T, asking for no terminal), its standard input
// and output a socket pair whose other end the test holds, its standard
// error too.
struct SshCaller {
    pid_t pid = -1;
    int line = -1;
    explicit SshCaller(const SshService& service, const char* terminal = "-tt") {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(pair[1], 0);
            dup2(pair[1], 1);
            dup2(pair[1], 2);
            std::string key = (service.path / "caller_key").string();
            execlp("ssh", "ssh", terminal, "-F", "/dev/null", "-i", key.c_str(), "-p", std::to_string(service.port).c_str(),
                   "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes",
                   "-o", "LogLevel=ERROR", (userName() + "@127.0.0.1").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pair[1]);
        line = pair[0];
    }
    ~SshCaller() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (line >= 0) close(line);
    }
    void type(const std::string& keys) const {
        ASSERT_EQ(write(line, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // The client's exit status, once it has ended.
    int exitStatus() {
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(callerPatienceMs);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            usleep(10000);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
};

// Reads until the door's question to the terminal has come whole.
bool readQuestion(int fd, std::string* got) {
    while (true) {
        int requests = 0;
        for (size_t at = got->find("\x1b[6n"); at != std::string::npos; at = got->find("\x1b[6n", at + 1)) requests++;
        if (requests >= 3) return true;
        std::string more;
        if (!readUntil(fd, "\x1b[6n", &more)) return false;
        *got += more;
    }
}

// What a session that did not get as far as it should ends as: skipped
// where this machine's sshd lets no session in, else failed with what
// came and the server's log.
void refusedOrFailed(const SshService& service, const std::string& got) {
    if (!service.refusal().empty()) GTEST_SKIP() << service.refusal();
    FAIL() << got << fileText(service.path / "sshd.log");
}

class SshServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!programBuilt()) GTEST_SKIP() << "the program is not built";
        if (!fs::exists(sshd) || !fs::exists("/usr/bin/ssh") || !fs::exists("/usr/bin/ssh-keygen"))
            GTEST_SKIP() << "OpenSSH is not installed (tools/ensure-deps.sh installs it)";
    }
};

// A caller's session: the menu on the session's terminal, UTF-8 boxes for
// a terminal that draws them, no telnet bytes; cursor keys pick nothing;
// B runs its entry's command on the same terminal, and the client ends
// with that command's status.
TEST_F(SshServiceTest, ACallerOverSshPicksAnEntryThatRunsOnTheSession) {
    SshService service;
    service.menu("Games,10,,echo the games ran; exit 6\r\nMail,10,,echo the mail ran on a terminal: $(tty); exit 5\r\n",
                 "\xC9\xCD\xBB\r\n");
    ASSERT_TRUE(service.start()) << fileText(service.path / "sshd.log");
    SshCaller caller(service);
    std::string got;
    if (!readQuestion(caller.line, &got)) return refusedOrFailed(service, got);
    caller.type(cursorReports(Drawing::utf8, got));
    ASSERT_TRUE(readUntil(caller.line, "]? ", &got)) << got;
    EXPECT_NE(got.find("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"), std::string::npos) << got;
    EXPECT_EQ(got.find('\xFF'), std::string::npos) << "telnet bytes on an SSH session";
    caller.type("\x1b[B\x1b[A");
    caller.type("b");
    ASSERT_TRUE(readUntil(caller.line, "the mail ran on a terminal: /dev/pts/", &got)) << got;
    EXPECT_EQ(caller.exitStatus(), 5);
    EXPECT_TRUE(service.nodeFreed(callerPatienceMs));
}

// The client killed at the menu: sshd closes the session, the door sees
// the carrier lost, and the node is free for the next caller.
TEST_F(SshServiceTest, AKilledClientEndsTheCallAndFreesTheNode) {
    SshService service;
    service.menu("Games,10,,echo the games ran\r\n", "Menu\r\n");
    ASSERT_TRUE(service.start()) << fileText(service.path / "sshd.log");
    {
        SshCaller caller(service);
        std::string got;
        if (!readUntil(caller.line, "]? ", &got)) return refusedOrFailed(service, got);
        EXPECT_FALSE(service.nodeFreed(0));
        kill(caller.pid, SIGKILL);
    }
    EXPECT_TRUE(service.nodeFreed(callerPatienceMs)) << "the node stayed taken";
    EXPECT_NE(fileText(service.node / "roridavo.log").find("line descriptor 0 handed over (terminal)"), std::string::npos)
        << fileText(service.node / "roridavo.log");
    EXPECT_NE(fileText(service.node / "roridavo.log").find("carrier lost: the caller hung up or the line dropped"),
              std::string::npos)
        << fileText(service.node / "roridavo.log") << fileText(service.path / "sshd.log");
    SshCaller next(service);
    std::string got;
    EXPECT_TRUE(readUntil(next.line, "]? ", &got)) << got;
}

// A caller whose ssh asks for no terminal gets pipes: one line that says
// how to connect, and the session ends.
TEST_F(SshServiceTest, ACallerWithoutATerminalIsToldToAskForOne) {
    SshService service;
    service.menu("Games,10,,echo the games ran\r\n", "Menu\r\n");
    ASSERT_TRUE(service.start()) << fileText(service.path / "sshd.log");
    SshCaller caller(service, "-T");
    std::string got;
    if (!readUntil(caller.line, "connect with ssh -t for a terminal)", &got)) return refusedOrFailed(service, got);
    EXPECT_EQ(got.find("Menu"), std::string::npos) << got;
    EXPECT_EQ(caller.exitStatus(), 0);
}

// The Linux example node over SSH: a shell door runs on the session's
// terminal, and its "press a key" takes one key, unechoed, as on a socket;
// the door brings the caller back to the menu, and Quit ends the session.
TEST_F(SshServiceTest, TheLinuxExampleNodesDoorsRunOnTheSession) {
    SshService service;
    for (const char* name : {"node1", "node2", "node3"}) {
        fs::remove_all(service.state / name);
        fs::copy(RORIDAVO_SOURCE_DIR "/example/linux-node", service.state / name, fs::copy_options::recursive);
    }
    ASSERT_TRUE(service.start()) << fileText(service.path / "sshd.log");
    SshCaller caller(service);
    std::string got;
    if (!readUntil(caller.line, "]? ", &got)) return refusedOrFailed(service, got);
    caller.type("a");
    ASSERT_TRUE(readUntil(caller.line, "Press a key to go on. ", &got)) << got;
    EXPECT_NE(got.find("Hello, GUEST!"), std::string::npos) << got;
    got.clear();
    caller.type("x");
    ASSERT_TRUE(readUntil(caller.line, "]? ", &got)) << "the key waited for Enter: " << got;
    EXPECT_NE(got.substr(0, 1), "x") << "the key was echoed: " << got;
    caller.type("q");
    EXPECT_EQ(caller.exitStatus(), 0);
}

}  // namespace
