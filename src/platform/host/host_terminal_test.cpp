// The built program on a real pseudo-terminal: it draws its screen there
// and puts the terminal back exactly as it found it, whether it ends by
// itself or by SIGTERM; run detached it needs no terminal at all.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

bool binaryBuilt() { return fs::exists(RORIDAVO_BINARY); }

// An empty directory of its own for each run, removed afterwards.
struct EmptyDirectory {
    fs::path path;
    EmptyDirectory() {
        char pattern[] = "/tmp/roridavo-host-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~EmptyDirectory() { fs::remove_all(path); }
    void file(const char* name, const std::string& contents) const {
        FILE* f = fopen((path / name).c_str(), "wb");
        fwrite(contents.data(), 1, contents.size(), f);
        fclose(f);
    }
    void menu(const std::string& lines) const { file("MGDOREXT.MNU", lines); }
};

[[noreturn]] void execProgram(const fs::path& directory) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    unsetenv("RORIDAVO_CONSOLE");
    execl(RORIDAVO_BINARY, RORIDAVO_BINARY, static_cast<char*>(nullptr));
    _exit(127);
}

// The program under a pty. The test keeps the slave side open too, so the
// terminal's settings can be read after the program has closed it.
struct PtyRun {
    pid_t pid = -1;
    int master = -1, slave = -1;
    termios before{};
    std::string output;
    int status = 0;
    bool ended = false;

    // The program starts only once the settings before it are taken; the
    // child runs it, or what it is given in its place.
    explicit PtyRun(const fs::path& directory, const std::function<void()>& child = {}) {
        int go[2];
        if (pipe(go) != 0) return;
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            char byte;
            close(go[1]);
            if (read(go[0], &byte, 1) != 1) _exit(126);
            close(go[0]);
            if (child) child();
            execProgram(directory);
        }
        close(go[0]);
        if (pid > 0) {
            slave = open(ptsname(master), O_RDWR | O_NOCTTY);
            tcgetattr(slave, &before);
            if (write(go[1], "", 1) != 1) kill(pid, SIGKILL);
        }
        close(go[1]);
    }

    ~PtyRun() {
        if (!ended && pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }

    // Takes in what the program wrote, waiting up to waitMs for the first
    // of it.
    void readOutput(int waitMs) {
        pollfd out{master, POLLIN, 0};
        while (poll(&out, 1, waitMs) > 0 && (out.revents & POLLIN)) {
            char buffer[4096];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            output.append(buffer, static_cast<size_t>(n));
            waitMs = 0;
        }
    }

    // Reads the program's output until it ends or the time is up.
    bool waitForEnd(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ended) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (!ended && left.count() <= 0) return false;
            readOutput(ended ? 0 : static_cast<int>(std::min<int64_t>(left.count(), 20)));
        }
        return true;
    }

    // Reads the program's output until the text has come: the program is
    // then where the text says (its prompt: waiting for a key, the
    // terminal raw). False when it ended or the time ran out first.
    bool waitForText(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (output.find(text) == std::string::npos) {
            if (ended || std::chrono::steady_clock::now() > deadline) return false;
            ended = waitpid(pid, &status, WNOHANG) == pid;
            readOutput(ended ? 0 : 20);
        }
        return true;
    }

    void type(const std::string& keys) const {
        if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) ADD_FAILURE();
    }

    termios now() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
};

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// The text of the output without its escape sequences.
std::string withoutControls(const std::string& s) {
    std::string text;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\x1b') {
            text += s[i];
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '[') {
            i += 2;
            while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) i++;
        } else {
            i++;
        }
    }
    return text;
}

TEST(HostTerminal, DrawsAndPutsTheTerminalBack) {
    if (!binaryBuilt()) GTEST_SKIP() << "the program is not built";
    EmptyDirectory directory;
    PtyRun run(directory.path);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(run.waitForEnd(std::chrono::seconds(30))) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_NE(withoutControls(run.output).find("MGDOREXT.MNU not found! - Aborting!"), std::string::npos)
        << withoutControls(run.output);
    EXPECT_TRUE(sameSettings(run.now(), run.before));
    // The terminal gets its colours, margins and cursor back at the end.
    EXPECT_NE(run.output.rfind("\x1b[0m\x1b[?7h\x1b[?25h"), std::string::npos);
}

TEST(HostTerminal, RunsDetachedWithoutATerminal) {
    if (!binaryBuilt()) GTEST_SKIP() << "the program is not built";
    EmptyDirectory directory;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execProgram(directory.path);
    }
    close(out[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << "terminal control sent to a pipe";
}

TEST(HostTerminal, ALetterTypedInEitherCaseEndsWithItsEntrysCode) {
    if (!binaryBuilt()) GTEST_SKIP() << "the program is not built";
    EmptyDirectory directory;
    directory.menu("Games,10,,GAMES\r\nMail,10,,MAIL\r\n");
    PtyRun run(directory.path);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(run.waitForText("ENTER COMMAND")) << "no prompt:\n" << withoutControls(run.output);
    run.type("b");
    ASSERT_TRUE(run.waitForEnd(std::chrono::seconds(30)));
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 4);
    std::string text = withoutControls(run.output);
    EXPECT_NE(text.find("MOSSGATE Door Extension"), std::string::npos) << text;
    EXPECT_NE(text.find("Mail"), std::string::npos) << text;
    EXPECT_TRUE(sameSettings(run.now(), run.before));
}

// Each date or time code of a screen reads the clock; at the console no
// output comes between them (they go to a caller alone), and still that
// is work, not a wait: the prompt comes at once, not a second for every
// 16 codes.
TEST(HostTerminal, AScreenOfClockCodesShowsItsPromptAtOnce) {
    if (!binaryBuilt()) GTEST_SKIP() << "the program is not built";
    EmptyDirectory directory;
    directory.menu("Games,10,,GAMES\r\n");
    std::string screen = "Top\r\n";
    for (int line = 0; line < 6; line++) {
        for (int i = 0; i < 80; i++) screen += "\x18\x17";
        screen += "\r\n";
    }
    directory.file("DREXT10.BBS", screen);
    PtyRun run(directory.path);
    ASSERT_GT(run.pid, 0);
    // A second's wait for each 16 codes took a minute; a busy machine may
    // take some seconds to start the program.
    EXPECT_TRUE(run.waitForText("ENTER COMMAND", std::chrono::seconds(20))) << withoutControls(run.output);
}

TEST(HostTerminal, SigtermWhileWaitingPutsTheTerminalBack) {
    if (!binaryBuilt()) GTEST_SKIP() << "the program is not built";
    EmptyDirectory directory;
    directory.menu("Games,10,,GAMES\r\n");
    PtyRun run(directory.path);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(run.waitForText("ENTER COMMAND")) << "the program did not wait for a key";
    termios during = run.now();
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG)) << "the terminal is not in raw mode";
    kill(run.pid, SIGTERM);
    ASSERT_TRUE(run.waitForEnd(std::chrono::seconds(30))) << "SIGTERM did not end the program";
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGTERM);
    EXPECT_TRUE(sameSettings(run.now(), run.before));
}

// Q at the prompt after a stop: the key acts at once and the program ends
// with exit code 0.
void quitAtThePrompt(PtyRun& run) {
    run.type("q");
    ASSERT_TRUE(run.waitForEnd(std::chrono::seconds(30))) << "the key did not reach the program";
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

// A stop and a continue (kill -STOP, or a shell's job stopped and brought
// back with fg) leave the terminal as the shell set it in between, line
// by line with echo: the program takes it raw again and draws it all, so
// a key still acts at once.
TEST(HostTerminal, TakesTheTerminalAgainAfterAStop) {
    if (!binaryBuilt()) GTEST_SKIP() << "the program is not built";
    EmptyDirectory directory;
    directory.menu("Games,10,,GAMES\r\n");
    PtyRun run(directory.path);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(run.waitForText("ENTER COMMAND")) << "the program did not wait for a key";
    kill(run.pid, SIGSTOP);
    int stopped = 0;
    ASSERT_EQ(waitpid(run.pid, &stopped, WUNTRACED), run.pid);
    ASSERT_TRUE(WIFSTOPPED(stopped));
    tcsetattr(run.slave, TCSANOW, &run.before);  // what the shell does while its job is stopped
    size_t drawn = run.output.size();
    kill(run.pid, SIGCONT);
    ASSERT_NO_FATAL_FAILURE(quitAtThePrompt(run));
    EXPECT_NE(run.output.find("\x1b[2J", drawn), std::string::npos) << "not drawn again after the stop";
    EXPECT_TRUE(sameSettings(run.now(), run.before));
}

// The program as a shell's job: the shell (the session's leader on the
// pty) puts it in a process group of its own in the foreground, tells its
// pid and each stop on the pipe, and ends with its exit code.
pid_t runAsJob(const fs::path& directory, int report) {
    signal(SIGTTOU, SIG_IGN);
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_DFL);
        execProgram(directory);
    }
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    if (write(report, &job, sizeof job) != sizeof job) _exit(126);
    for (int status;;) {
        if (waitpid(job, &status, WUNTRACED) != job) _exit(126);
        if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
        if (!WIFSTOPPED(status)) _exit(125);
        char stopped = 's';
        if (write(report, &stopped, 1) != 1) _exit(126);
    }
}

// Stopped by kill -TSTP as a shell's job, the program gives the terminal
// back as it found it, so that the shell (one that does not put back its
// own settings, as dash) is not left raw; continued, it takes it again.
TEST(HostTerminal, GivesTheTerminalBackWhileStoppedAsAJob) {
    if (!binaryBuilt()) GTEST_SKIP() << "the program is not built";
    EmptyDirectory directory;
    directory.menu("Games,10,,GAMES\r\n");
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    PtyRun run(directory.path, [&] {
        close(report[0]);
        runAsJob(directory.path, report[1]);
    });
    close(report[1]);
    ASSERT_GT(run.pid, 0);
    pid_t job = -1;
    ASSERT_EQ(read(report[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));
    ASSERT_TRUE(run.waitForText("ENTER COMMAND")) << "the program did not wait for a key";
    kill(job, SIGTSTP);
    pollfd stop{report[0], POLLIN, 0};
    ASSERT_EQ(poll(&stop, 1, 30000), 1) << "the program did not stop";
    char stopped = 0;
    ASSERT_EQ(read(report[0], &stopped, 1), 1);
    EXPECT_TRUE(sameSettings(run.now(), run.before)) << "the terminal was left raw while stopped";
    kill(job, SIGCONT);
    ASSERT_NO_FATAL_FAILURE(quitAtThePrompt(run));
    close(report[0]);
}

}  // namespace
