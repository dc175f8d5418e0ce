// The exit codes of the whole program (the DOS errorlevel) that the host's
// batch file tests.
#pragma once

enum ExitCode : int {
    exitToHost = 0,        // Q, Goodbye, time up, carrier lost, no menu file
    exitSysopReturn = 1,   // Shift+F1, or the local inactivity cut-off
    exitDosBreak = 255,    // a local Ctrl-C noticed by DOS output
};
// The exit code of the menu entry in a slot (1-24): 2, 4, ... 48.
constexpr int exitForSlot(int slot) { return 2 * slot; }
