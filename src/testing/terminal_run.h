// Test support: the built program on a pseudo-terminal, as the sysop
// runs it at the console: keys typed when the screen shows a text, the
// terminal resized, what reached the terminal and stderr, the exit code.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "testing/program_run.h"
#include "testing/temp_directory.h"

using Environment = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
    int exitCode = -1;   // -1: did not end in time; -N: signal N
    std::string screen;  // what reached the terminal
    std::string errors;  // stderr
};

// Keys typed once the screen shows a text (since the step before), and
// the terminal resized to columns x rows first when they are given; then
// the action, when there is one (a caller told it may dial).
struct Step {
    std::string once;
    std::string keys;
    int columns = 0, rows = 0;
    std::function<void()> then;
};
struct Typing {
    std::vector<Step> steps;
    int columns = 80, rows = 25;  // the terminal's size at the start
    Typing() = default;
    Typing(std::string once, std::string keys) : steps{{std::move(once), std::move(keys)}} {}
};

// Runs the program in the directory on a pseudo-terminal, its stderr on a
// pipe, with only the settings given; as another user (uid 65534,
// "nobody") when asked, from the copy of the program that user can reach. Killed when it has not ended within the seconds
// given: a deadline for a program that hangs, long enough for a loaded
// machine and a sanitizer build (every run here ends by itself sooner).
// The program's arguments are the last.
inline Outcome runOnTerminal(const TempDirectory& dir, const Environment& settings, Typing typing = {}, bool asNobody = false,
                   int seconds = 30, const std::vector<std::string>& args = {}) {
    const std::string program = asNobody ? programForNobody() : RORIDAVO_BINARY;
    int err[2];
    if (program.empty() || pipe(err) != 0) return {};
    winsize size{};
    size.ws_row = static_cast<unsigned short>(typing.rows);
    size.ws_col = static_cast<unsigned short>(typing.columns);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        dup2(err[1], STDERR_FILENO);
        if (chdir(dir.path.c_str()) != 0) _exit(126);
        clearProgramSettings();
        setenv("TERM", "xterm", 1);
        for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
        if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(err[1]);
    Outcome o;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    bool ended = false;
    size_t step = 0, from = 0;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        pollfd fds[2] = {{master, POLLIN, 0}, {err[0], POLLIN, 0}};
        poll(fds, 2, ended ? 0 : 20);
        char buffer[4096];
        ssize_t n;
        if ((fds[0].revents & POLLIN) && (n = read(master, buffer, sizeof buffer)) > 0) o.screen.append(buffer, n);
        if ((fds[1].revents & POLLIN) && (n = read(err[0], buffer, sizeof buffer)) > 0) o.errors.append(buffer, n);
        if (step < typing.steps.size() && o.screen.find(typing.steps[step].once, from) != std::string::npos) {
            const Step& s = typing.steps[step++];
            if (s.columns) {
                winsize now{};
                now.ws_row = static_cast<unsigned short>(s.rows);
                now.ws_col = static_cast<unsigned short>(s.columns);
                ioctl(master, TIOCSWINSZ, &now);  // the program's terminal gets SIGWINCH
            }
            from = o.screen.size();
            if (!s.keys.empty() && write(master, s.keys.data(), s.keys.size()) < 0) break;
            if (s.then) s.then();
        }
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else {
        o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    // What the program wrote before it ended and was not read yet (the
    // terminal's master side gives it until EIO, once the program is gone).
    char buffer[4096];
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) o.screen.append(buffer, n);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) o.errors.append(buffer, n);
    close(err[0]);
    close(master);
    return o;
}
