// The caller log and the sysop log. Each call opens its log for
// appending, writes at most one line and closes it again; the line reaches
// the disk at the close, as it fits in the device's buffer.
#include "bbs/logs.h"

#include "base/callinfo.h"
#include "base/clock.h"
#include "base/helpers.h"
#include "callcontrol/extension.h"
#include "callcontrol/menufile.h"
#include "doorio/output.h"
#include "bbs/nodefile.h"
#include "platform/pc.h"
#include "sharefile/sharefile.h"

namespace {
SharedTextFile callerLog;
SharedTextFile sysopLog;

// The log's directory followed directly by its name, opened for appending
// (made when missing); false when it cannot be.
bool openLog(SharedTextFile& log, const Text255& path) {
    assignShared(log, path);
    uint16_t result = sharedOpenAppend(log);
    if (result != dosOk) logFileProblem("not written", path, result, true);
    return result == dosOk;
}

// Closes the log. A line the disk did not take (the append is taken back
// whole) is said in the program log and, at the end of the run, on stderr.
void closeLog(SharedTextFile& log, const Text255& path) {
    sharedCloseFile(log);
    if (log.writeFailed) logFileProblem("line lost", path, log.writeError, false, true);
}

const char* dosErrorMeaning(uint16_t code) {
    switch (code) {
    case dosErrFileNotFound: return "file not found";
    case dosErrPathNotFound: return "path not found";
    case dosErrTooManyOpenFiles: return "too many open files";
    case dosErrAccessDenied: return "access denied";
    case dosErrInvalidDrive: return "no such drive";
    case dosErrSharingViolation: return "sharing violation";
    case dosErrDiskFull: return "disk full";
    default: return "failed";
    }
}

// " at ", then the date and the time, each read when the line is made.
Text255 stamp() {
    Text255 text(" at ");
    text += dateText();
    text += ' ';
    text += timeText();
    return text;
}

// The caller-log line of a kind, empty for a kind that has none.
Text255 callerLogLine(uint8_t kind) {
    Text255 line("        ");
    if (kind >= 1 && kind <= menuSlots) {
        line += "EXTENSION ";
        line += slotLetter(kind);
        line += " executed by RORIDAVO";
    } else if (kind == logKindReturn) {
        line += "Returned to MOSSGATE from RORIDAVO";
    } else if (kind == logKindLogOff) {
        line += "Logged off using RORIDAVO";
    } else if (kind == logKindOutOfTime) {
        line += "Out Of Time Log Off Using RORIDAVO";
    } else {
        return Text255();
    }
    line += stamp();
    return line;
}
}  // namespace

Text255 callerLogPath() {
    Text255 path = callInfo.hostPath;
    path += "CALLERS.TMP";
    return path;
}

Text255 sysopLogPath() {
    Text255 path = nodeFile.logPath;
    path += "HEYSYSOP.LOG";
    return path;
}

void writeCallerLog(uint8_t kind) {
    if (!nodeFile.loaded) return;
    if (!openLog(callerLog, callerLogPath())) return;
    Text255 line = callerLogLine(kind);
    if (!line.empty()) writeLine(callerLog, line);
    closeLog(callerLog, callerLogPath());
}

void writeSysopLog() {
    if (!nodeFile.loaded) return;
    if (!openLog(sysopLog, sysopLogPath())) return;
    Text255 line("    RORIDAVO unable to find ");
    line += chosenExtension.menuFileName;
    line += stamp();
    writeLine(sysopLog, line);
    doorWriteLine(Text255("MOSSGATE Menu Extension is not properly installed!"));
    doorWriteLine(Text255("Your Sysop has been notified!"));
    doorWriteLine(Text255("Thank you for your understanding!"));
    closeLog(sysopLog, sysopLogPath());
}

void resetLogs() {
    callerLog = SharedTextFile{};
    sysopLog = SharedTextFile{};
}

void logFileProblem(const char* what, const Text255& path, uint16_t dosError, bool appending, bool warn) {
    Text255 line = path;
    line += ' ';
    line += what;
    if (dosError != dosOk) {
        line += ": DOS error ";
        line += numberText(dosError);
        line += " (";
        line += dosErrorMeaning(dosError);
        line += ')';
    }
    programLogFileProblem(line.c_str(), path.c_str(), appending, warn);
}

void closeLogFiles() {
    sharedCloseFile(callerLog);
    sharedCloseFile(sysopLog);
}
