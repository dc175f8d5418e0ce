// Many nodes at once: the forked processes and their lines.
#include "platform/testing/node_race.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/dos/runtime.h"
#include "platform/dos/screen.h"

// Forked children run a test body, and the helpers build the lines they should leave in a shared
// file. A child's memory is its own, so its checks reach the parent only as an exit status.
// Expected and found lines are multisets: the order of writing doesn't matter, but a lost or
// doubled line shows.
bool raceInProcesses(int processes, const std::function<void(int process, RealClockMachine& node)>& body) {
    std::vector<pid_t> children;
    for (int p = 0; p < processes; p++) {
        pid_t pid = fork();
        if (pid == 0) {
            static RealClockMachine node;
            static ScreenModel screen;
            machineInstall(&node);
            dosInstall(&screen);
            body(p, node);
            // _exit ends the child here, so it neither returns into the caller's test nor runs the
            // exit handlers inherited from the parent.
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        children.push_back(pid);
    }
    bool passed = true;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal, as by abort, counts as failed.
        passed = passed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return passed;
}

std::multiset<std::string> dosTextLines(const std::string& text) {
    std::multiset<std::string> lines;
    for (size_t from = 0; from < text.size();) {
        size_t end = text.find("\r\n", from);
        // An unterminated tail still counts: "a\r\nb" gives "a" and "b", while "a\r\n" gives only
        // "a".
        if (end == std::string::npos) end = text.size();
        lines.insert(text.substr(from, end - from));
        from = end + 2;
    }
    return lines;
}

std::string stressLine(int process, int line) {
    return "node " + std::to_string(process) + " line " + std::to_string(line) + " " +
           std::string((process * 53 + line * 29) % 220, 'a' + process);
}

std::multiset<std::string> stressLines(int processes, int lines) {
    std::multiset<std::string> all;
    for (int p = 0; p < processes; p++)
        for (int i = 0; i < lines; i++) all.insert(stressLine(p, i));
    return all;
}

bool appendInProcesses(const std::string& path, int processes, int lines,
                       void (*append)(const std::string& path, const std::string& line)) {
    return raceInProcesses(processes, [&](int p, RealClockMachine&) {
        for (int i = 0; i < lines; i++) append(path, stressLine(p, i));
    });
}
