// Test support: the built program run as a command, the way a sysop types
// it: arguments, a working directory, settings in the environment, stdin
// from /dev/null, and what it printed on stdout and stderr with its exit
// code. Header-only; the test binary knows where the program was built.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
    int exitCode = -1;  // -N when the program died of signal N, -100 when it had to be killed
    std::string out, err;
};

inline bool programBuilt() { return std::filesystem::exists(RORIDAVO_BINARY); }

// Seconds since local midnight now, for a drop file whose caller has just
// logged on.
inline int secondsToday() {
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// The user nobody, for a run as a user who may not write what root owns.
constexpr uid_t nobodyId = 65534;

// The built program where nobody can run it: a copy in a directory of its
// own under /tmp, made once per test process. The build may sit in a home
// directory of mode 0700 (root's, or any Debian user's), which nobody
// cannot pass through. Empty when no copy could be made.
inline const std::string& programForNobody() {
    struct Copy {
        std::filesystem::path dir;
        std::string program;
        Copy() {
            std::string pattern = "/tmp/rdv-program.XXXXXX";
            if (!mkdtemp(pattern.data())) return;
            dir = pattern;
            std::filesystem::path to = dir / "roridavo";
            std::error_code failed;
            std::filesystem::copy_file(RORIDAVO_BINARY, to, failed);
            if (failed || chmod(dir.c_str(), 0755) != 0 || chmod(to.c_str(), 0755) != 0) return;
            program = to.string();
        }
        ~Copy() {
            std::error_code ignored;
            if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
        }
    };
    static Copy copy;
    return copy.program;
}

// Takes every RORIDAVO_ variable out of this process's environment, so
// that a run has only the settings its test gives; and points the cache of
// lookups' answers at a directory that cannot be made, so that no run
// writes in the user's own (a test that wants one gives CACHE_DIRECTORY).
inline void clearProgramSettings() {
    std::vector<std::string> names;
    for (char** e = environ; e && *e; e++)
        if (std::strncmp(*e, "RORIDAVO_", 9) == 0) names.emplace_back(*e, std::strcspn(*e, "="));
    for (const std::string& name : names) unsetenv(name.c_str());
    unsetenv("CACHE_DIRECTORY");
    setenv("XDG_CACHE_HOME", "/dev/null/no-cache-in-tests", 1);
}

// Runs the program (or another command, when program is given) in dir
// with the extra settings; RORIDAVO_* settings of the test's own
// environment are cleared first, and TERM is xterm unless given. Killed after timeoutSeconds. With
// asNobody, a run started by root runs as nobody (the program from
// programForNobody()).
inline ProgramRun runProgram(const std::vector<std::string>& args, const std::string& dir = ".",
                             const std::vector<std::pair<std::string, std::string>>& env = {},
                             const std::string& program = RORIDAVO_BINARY, int timeoutSeconds = 30,
                             bool asNobody = false) {
    int outPipe[2], errPipe[2];
    ProgramRun run;
    std::string path = asNobody && getuid() == 0 && program == RORIDAVO_BINARY ? programForNobody() : program;
    if (path.empty() || pipe(outPipe) != 0 || pipe(errPipe) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], null}) close(fd);
        if (asNobody && getuid() == 0 && (setgid(nobodyId) != 0 || setuid(nobodyId) != 0)) _exit(125);
        if (chdir(dir.c_str()) != 0) _exit(126);
        clearProgramSettings();
        setenv("TERM", "xterm", 1);  // the same terminal wherever the tests run
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool killed = false;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        if (std::chrono::steady_clock::now() > deadline && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (poll(fds, 2, 200) <= 0) continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open--;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (killed) run.exitCode = -100;
    else run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return run;
}
