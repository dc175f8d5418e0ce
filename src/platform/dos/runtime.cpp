// The runtime's way out: one installed exit routine, which may hand on to
// the one installed before it, and halt, which runs the chain and then lets
// the machine end the process (the host side puts the terminal back there).
#include <cstdlib>

#include "platform/machine/machine.h"
#include "platform/pc.h"

namespace {
struct Runtime {
    ExitRoutine routine;  // the routine to run at the end
    int exitCode;
    bool halting;         // the exit chain is running
};
Runtime rt;
}  // namespace

ExitRoutine setExitRoutine(ExitRoutine routine) {
    ExitRoutine previous = rt.routine;
    rt.routine = routine;
    return previous;
}

int currentExitCode() { return rt.exitCode; }

bool platformHalting() { return rt.halting; }

void platformRuntimeReset() { rt = Runtime{}; }

void halt(int exitCode) {
    rt.exitCode = exitCode;
    rt.halting = true;
    // Each routine runs once: it is taken off before it runs, and whatever
    // it installs runs next.
    while (rt.routine) {
        ExitRoutine r = rt.routine;
        rt.routine = nullptr;
        r();
    }
    machine()->finish(rt.exitCode);
    std::abort();  // finish never returns
}
