// The host machine's way out, in a child process of its own: a signal
// ends the program with that signal, but one that comes after the program
// began to end by itself waits, and the ending keeps its exit code.
#include "platform/host/host_machine.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/machine/machine.h"
#include "platform/dos/runtime.h"
#include "platform/pc.h"

namespace {

// What the exit chain does before the process ends.
enum Moment { beforeTheEnding, duringTheExitChain, twiceDuringTheExitChain };

Moment moment;

void signalledExitRoutine() {
    raise(SIGTERM);
    platformTouch();  // the chain touches the platform as it closes the port
    if (moment == twiceDuringTheExitChain) raise(SIGTERM);
    conWriteText("closed");
}

// Runs the ending in a child on the host machine, headless; the wait status.
int endInChild() {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("RORIDAVO_CONSOLE", "none", 1);
        platformRuntimeReset();
        platformPendingSignal = platformEndingSignal = 0;
        hostInstall();
        if (moment == beforeTheEnding) {
            raise(SIGTERM);
            platformTouch();
            _exit(99);  // not reached: the touch point halts
        }
        setExitRoutine(signalledExitRoutine);
        halt(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(HostMachineEnding, ASignalEndsTheProgramUnlessItsOwnEndingHasBegun) {
    struct Case {
        Moment moment;
        bool killed;
        int code;  // the exit code, or the signal
    } const cases[] = {
        {beforeTheEnding, true, SIGTERM},
        {duringTheExitChain, false, 4},
        // A second signal while one waits: the program is stuck, so it ends
        // at once with the signal's code.
        {twiceDuringTheExitChain, false, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        moment = c.moment;
        int status = endInChild();
        if (c.killed) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.code);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.code);
        }
    }
}

}  // namespace
