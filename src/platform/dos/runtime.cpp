// The runtime's way out: one installed exit routine, which may hand on to
// the one installed before it, and halt, which runs the chain and then lets
// the machine end the process (the host side puts the terminal back there).
// A signal halts the program the same way, at the next touch point.
#include "platform/dos/runtime.h"

#include <cstdlib>

#include "platform/dos/kept_names.h"
#include "platform/dos/screen.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"

namespace {
struct Runtime {
    ExitRoutine routine;  // the routine to run at the end
    int exitCode;
    bool halting;         // the exit chain is running
};
Runtime rt;

// A signal that comes once some ending has begun only waits: that ending
// finishes with its own exit code.
void haltOnSignal() {
    if (rt.halting) return;
    platformEndingSignal = platformPendingSignal;
    halt(128 + platformEndingSignal);
}
}  // namespace

void dosInstall(ScreenModel* screenStorage) {
    platformSignalHook = haltOnSignal;
    screenInstall(screenStorage);
    keptNamesTurnOff();  // the host machine turns them on; the test machines keep none
}

ExitRoutine setExitRoutine(ExitRoutine routine) {
    ExitRoutine previous = rt.routine;
    rt.routine = routine;
    return previous;
}

int currentExitCode() { return rt.exitCode; }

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
