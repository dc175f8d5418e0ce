// The host's caller log CALLERS.TMP and sysop log HEYSYSOP.LOG. Both logs
// are written only when the host installation is present (the node file was
// read). Each line is appended through the shared text-file device, which
// holds the file locked from the open to the close, so that nodes writing
// the same log at once never lose or tear a line.
#pragma once

#include <cstdint>

#include "base/text.h"

// Caller-log kinds besides the slots 1-24.
constexpr int logKindReturn = 25;     // back to the host with Q
constexpr int logKindLogOff = 26;     // a confirmed Goodbye
constexpr int logKindOutOfTime = 27;  // the time allowance used up

// Kinds 1-24: the entry in that slot was chosen; then the kinds above. Any
// other kind writes nothing.
void writeCallerLog(uint8_t kind);
// CALLERS.TMP in the host directory, and HEYSYSOP.LOG in the node file's
// log directory.
Text255 callerLogPath();
Text255 sysopLogPath();
// The menu definition file is missing: one line for the sysop, and three
// lines to the caller that the installation is broken.
void writeSysopLog();
void closeLogFiles();
// A file the program could not use, for the sysop's program log. It names
// the path, what went wrong ("not loaded", "not written", ...) and the DOS
// error with its meaning (none when dosError is 0). It adds the host's
// side: where the path lands and, for a file appended to, why this user
// may not. With
// warn, also told on stderr at the end of the run (a log line lost).
void logFileProblem(const char* what, const Text255& path, uint16_t dosError, bool appending = false,
                    bool warn = false);
// Both logs unbound, as at program start.
void resetLogs();
