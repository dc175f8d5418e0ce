// The program's entry and its way out: start-up in its fixed order, the
// shutdown routine that runs once on every ending, and the exit codes the
// host's batch file tests.
#pragma once

#include "callcontrol/text.h"

// Exit codes of the whole program (the DOS errorlevel).
enum ExitCode : int {
    exitToHost = 0,        // Q, Goodbye, time up, carrier lost, no menu file
    exitSysopReturn = 1,   // Shift+F1, or the local inactivity cut-off
    exitDosBreak = 255,    // a local Ctrl-C noticed by DOS output
};
// The exit code of the menu entry in a slot (1-24): 2, 4, ... 48.
constexpr int exitForSlot(int slot) { return 2 * slot; }

struct StartupState {
    Text255 currentDirectory;  // as found at start, always ending in a backslash
    bool goodbyeAllowed;       // the Goodbye command may be offered
};
extern StartupState startup;

// Runs the whole program; every way out is a halt.
void roridavoMain(int argc, char** argv);
// Registered as the exit routine during start-up.
void shutdownRoutine();
// Whether the first argument withholds the Goodbye command ("/NG" in its
// first three characters, any letter case).
bool goodbyeAllowedBy(int argc, char** argv);
